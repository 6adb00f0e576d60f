#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BatchSupport.h"
#include "TestSupport.h"
#include "nuvek/Error.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/Score.h"

namespace nuvek {
namespace {

namespace fs = std::filesystem;
using test::fixture;
using test::runBatchTool;

const std::vector<std::string> kColumns = {"path",       "status",      "mean",       "score",
                                           "mean_exact", "score_exact", "samples",    "x_step",
                                           "warning",    "message",     "thresholded"};

std::string exact(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// What the row for a file must hold: the numbers from the library, the
// six-digit texts, warning and message from the `nuvek` run on the same file.
struct Expected {
    std::string path;
    std::string status;
    std::string mean6, score6;
    std::optional<double> mean, score, xStep;
    std::optional<std::size_t> samples;
    std::string warning, message;
    bool thresholded = false;

    [[nodiscard]] std::vector<std::string> fields() const {
        return {path,
                status,
                mean6,
                score6,
                mean ? exact(*mean) : "",
                score ? exact(*score) : "",
                samples ? std::to_string(*samples) : "",
                xStep ? exact(*xStep) : "",
                warning,
                message,
                thresholded ? "yes" : "no"};
    }
};

Expected expectFor(const std::string& path, bool thresholded) {
    Expected e;
    e.path = path;
    e.thresholded = thresholded;
    std::vector<std::string> warnings;
    try {
        const LoadedProfile loaded = loadProfileWithReport(path);
        e.samples = loaded.profile.values.size();
        e.xStep = loaded.profile.xStep;
        warnings = loaded.report.warnings();
        AnalysisOptions options;
        options.thresholded = thresholded;
        try {
            const ScoreResult result = score(loaded.profile, options);
            e.mean = result.mean;
            e.score = result.score;
            e.status = "scored";
        } catch (const Error&) {
            e.status = "refused";
        }
    } catch (const Error& error) {
        EXPECT_TRUE(error.code() == ErrorCode::CannotOpen || error.code() == ErrorCode::CannotRead);
        e.status = "unreadable";
    }
    std::vector<std::string> args{path};
    if (thresholded) {
        args.emplace_back("--threshold");
    }
    const test::RunResult line = test::runTool(args);
    for (const std::string& w : warnings) {
        e.warning += (e.warning.empty() ? "" : "; ") + w;
        EXPECT_NE(line.err.find("Warning: " + w + "\n"), std::string::npos) << line.err;
    }
    if (e.status == "scored") {
        EXPECT_EQ(line.status, 0) << path;
        const std::size_t tab1 = line.out.find('\t', path.size());
        const std::size_t tab2 = line.out.find('\t', tab1 + 1);
        const std::size_t end = line.out.find_first_of("\t\n", tab2 + 1);
        e.mean6 = line.out.substr(tab1 + 1, tab2 - tab1 - 1);
        e.score6 = line.out.substr(tab2 + 1, end - tab2 - 1);
    } else {
        EXPECT_EQ(line.status, 255) << path;
        const std::string prefix = "Exception: ";
        const std::size_t start = line.err.rfind(prefix);
        EXPECT_NE(start, std::string::npos) << line.err;
        e.message = line.err.substr(start + prefix.size(), line.err.size() - start - prefix.size() - 1);
    }
    return e;
}

// Every field as text, then the exact numbers read back bit for bit.
void expectTableRow(const std::vector<std::string>& row, const Expected& e) {
    ASSERT_EQ(row.size(), kColumns.size()) << e.path;
    const std::vector<std::string> want = e.fields();
    for (std::size_t c = 0; c < want.size(); ++c) {
        EXPECT_EQ(row[c], want[c]) << e.path << ", column " << kColumns[c];
    }
    if (e.mean) {
        EXPECT_TRUE(test::sameBits(std::strtod(row[4].c_str(), nullptr), *e.mean)) << e.path;
        EXPECT_TRUE(test::sameBits(std::strtod(row[5].c_str(), nullptr), *e.score)) << e.path;
    }
}

void expectNumber(const nlohmann::ordered_json& value, const std::optional<double>& want,
                  const std::string& what) {
    if (want && std::isfinite(*want)) {
        ASSERT_TRUE(value.is_number()) << what << ": " << value;
        EXPECT_TRUE(test::sameBits(value.get<double>(), *want)) << what << ": " << value;
    } else {
        EXPECT_TRUE(value.is_null()) << what << ": " << value;
    }
}

void expectJsonRow(const nlohmann::ordered_json& row, const Expected& e) {
    ASSERT_TRUE(row.is_object());
    std::vector<std::string> keys;
    for (const auto& item : row.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, kColumns);
    EXPECT_EQ(row["path"], e.path);
    EXPECT_EQ(row["status"], e.status);
    auto printed = [](const std::string& text) {
        return text.empty() ? std::nullopt : std::optional<double>(std::strtod(text.c_str(), nullptr));
    };
    expectNumber(row["mean"], printed(e.mean6), e.path + " mean");
    expectNumber(row["score"], printed(e.score6), e.path + " score");
    expectNumber(row["mean_exact"], e.mean, e.path + " mean_exact");
    expectNumber(row["score_exact"], e.score, e.path + " score_exact");
    if (e.samples) {
        EXPECT_EQ(row["samples"], *e.samples) << e.path;
    } else {
        EXPECT_TRUE(row["samples"].is_null()) << e.path;
    }
    expectNumber(row["x_step"], e.xStep, e.path + " x_step");
    EXPECT_EQ(row["warning"], e.warning);
    EXPECT_EQ(row["message"], e.message);
    EXPECT_EQ(row["thresholded"], e.thresholded ? "yes" : "no");
}

// The fixture folder searched recursively, then a missing file, then a file
// list naming a folder (one input, not searched) and a file again.
struct MixedBatch {
    std::string folder = fixture("batch");
    std::string missing = fixture("batch/absent.prof");
    std::string listedFolder = fixture("batch/folder");
    std::string listedFile = fixture("batch/good.prof");

    [[nodiscard]] std::vector<std::string> inputs() const {
        std::vector<std::string> all;
        for (const char* name :
             {"cut_short.prof", "folder/inside.prof", "good.prof", "nested/deeper.prof", "refused_nan.prof",
              "refused_too_short.prof", "uneven_cut.prof", "with space.prof"}) {
            all.push_back(folder + "/" + name);
        }
        all.insert(all.end(), {missing, listedFolder, listedFile});
        return all;
    }
    [[nodiscard]] std::string list() const { return listedFolder + "\n\n" + listedFile + "\n"; }
};

struct FormatCase {
    std::string format;
    std::string jobs;  // "" for the default
    bool thresholded;
};

class BatchFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(BatchFormats, EveryColumnOfEveryRowAsNuvekAndTheLibraryGiveIt) {
    const FormatCase& c = GetParam();
    const MixedBatch batch;
    std::vector<std::string> args{"--format",    c.format,       "--quiet", batch.folder,
                                  batch.missing, "--files-from", "-"};
    if (!c.jobs.empty()) {
        args.insert(args.end(), {"--jobs", c.jobs});
    }
    if (c.thresholded) {
        args.emplace_back("--threshold");
    }
    const test::BatchRun run = runBatchTool(args, batch.list());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");

    std::vector<Expected> expected;
    for (const std::string& path : batch.inputs()) {
        expected.push_back(expectFor(path, c.thresholded));
    }
    if (c.format == "jsonl") {
        std::vector<nlohmann::ordered_json> rows;
        std::size_t start = 0;
        for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
            rows.push_back(nlohmann::ordered_json::parse(run.out.substr(start, end - start)));
        }
        EXPECT_EQ(start, run.out.size()) << "the last line is not whole";
        ASSERT_EQ(rows.size(), expected.size()) << run.out;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            expectJsonRow(rows[r], expected[r]);
        }
        return;
    }
    const auto table = c.format == "csv" ? test::parseCsv(run.out) : test::parseTsv(run.out);
    ASSERT_EQ(table.size(), expected.size() + 1) << run.out;
    EXPECT_EQ(table[0], kColumns);
    for (std::size_t r = 0; r < expected.size(); ++r) {
        expectTableRow(table[r + 1], expected[r]);
    }
}

// No --jobs: as many workers as the processors this process may run on.
const std::string kAllProcessors;

INSTANTIATE_TEST_SUITE_P(
    Batch, BatchFormats,
    ::testing::Values(FormatCase{"tsv", "1", false}, FormatCase{"tsv", kAllProcessors, false},
                      FormatCase{"csv", "1", false}, FormatCase{"csv", kAllProcessors, true},
                      FormatCase{"jsonl", "1", true}, FormatCase{"jsonl", kAllProcessors, false}),
    [](const auto& info) {
        return info.param.format + "_jobs" + (info.param.jobs == "1" ? "One" : "All") +
               (info.param.thresholded ? "_thresholded" : "");
    });

TEST(Batch, FieldsWithTabsNewlinesCommasAndQuotesStayInTheirColumn) {
    const test::TempDir dir;
    const std::string content = test::readFile(fixture("batch/good.prof"));
    const std::vector<std::string> names = {"a\ttab.prof", "b\nnewline.prof", "c,comma \"quoted\".prof",
                                            "d\\back\rslash.prof"};
    for (const std::string& name : names) {
        dir.write(name, content);
    }
    const std::string folder = dir.path().string();
    for (const std::string format : {"tsv", "csv", "jsonl"}) {
        const test::BatchRun run = runBatchTool({"--format", format, folder});
        ASSERT_EQ(run.status, 0) << format << run.err;
        std::vector<std::string> paths;
        if (format == std::string("jsonl")) {
            std::size_t start = 0;
            for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
                paths.push_back(nlohmann::ordered_json::parse(run.out.substr(start, end - start))["path"]);
            }
        } else {
            const auto table =
                format == std::string("csv") ? test::parseCsv(run.out) : test::parseTsv(run.out);
            for (std::size_t r = 1; r < table.size(); ++r) {
                EXPECT_EQ(table[r].size(), kColumns.size()) << format;
                paths.push_back(table[r][0]);
                EXPECT_EQ(table[r][1], "scored");
            }
        }
        ASSERT_EQ(paths.size(), names.size()) << format << "\n" << run.out;
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(paths[i], folder + "/" + names[i]) << format;
        }
    }
    // TSV: one line a row, the escapes visible as such.
    const test::BatchRun tsv = runBatchTool({folder});
    EXPECT_NE(tsv.out.find("/a\\ttab.prof\tscored\t"), std::string::npos) << tsv.out;
    EXPECT_NE(tsv.out.find("/b\\nnewline.prof\tscored\t"), std::string::npos);
    EXPECT_NE(tsv.out.find("/d\\\\back\\rslash.prof\tscored\t"), std::string::npos);
}

// `ls *.prof | xargs nuvek` met a folder named like a profile; a search goes into it.
TEST(Batch, AFolderNamedLikeAProfileIsSearchedNotScored) {
    const test::TempDir dir;
    fs::create_directory(dir.path() / "run 7.prof");
    dir.write("run 7.prof/part.prof", test::readFile(fixture("batch/good.prof")));
    dir.write("a.prof", test::readFile(fixture("batch/good.prof")));
    const test::BatchRun run = runBatchTool({dir.path().string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto table = test::parseTsv(run.out);
    ASSERT_EQ(table.size(), 3u) << run.out;
    EXPECT_EQ(table[1][0], (dir.path() / "a.prof").string());
    EXPECT_EQ(table[2][0], (dir.path() / "run 7.prof/part.prof").string());
}

TEST(Batch, JsonLinesReplacesBytesThatAreNotUtf8) {
    const test::TempDir dir;
    const std::string path = dir.write("caf\xe9.prof", test::readFile(fixture("batch/good.prof")));
    const test::BatchRun run = runBatchTool({"--format", "jsonl", path});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto row = nlohmann::ordered_json::parse(run.out);
    EXPECT_EQ(row["path"], (dir.path() / "caf\xef\xbf\xbd.prof").string());
    EXPECT_EQ(row["status"], "scored");
    const auto table = test::parseTsv(runBatchTool({path}).out);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1][0], path) << "TSV keeps the bytes";
}

struct StatusCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string errStart;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchStatuses : public ::testing::TestWithParam<StatusCase> {};

TEST_P(BatchStatuses, EndWithThisStatusAndMessage) {
    const StatusCase& c = GetParam();
    const test::BatchRun run = runBatchTool(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err.substr(0, c.errStart.size()), c.errStart) << run.err;
    if (c.status == 2) {
        EXPECT_EQ(run.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Batch, BatchStatuses,
    ::testing::Values(
        StatusCase{"AllScored", {fixture("batch/good.prof"), fixture("batch/nested")}, 0, ""},
        StatusCase{"EmptyFolderGivesTheHeaderOnly", {fixture("batch/nested"), "--pattern", "*.none"}, 0, ""},
        StatusCase{"OneMissing",
                   {fixture("batch/good.prof"), fixture("batch/absent.prof")},
                   1,
                   "nuvek-batch: 1 of 2 inputs not scored\n"},
        StatusCase{"QuietSaysNothing", {"--quiet", fixture("batch/refused_nan.prof")}, 1, ""},
        StatusCase{"NoInputs", {}, 2, "nuvek-batch: no inputs"},
        StatusCase{
            "UnknownFormat", {"--format", "xml", fixture("batch/good.prof")}, 2, "nuvek-batch: --format"},
        StatusCase{"ZeroJobs", {"--jobs", "0", fixture("batch/good.prof")}, 2, "nuvek-batch: --jobs"},
        StatusCase{
            "JobsNotANumber", {"--jobs", "many", fixture("batch/good.prof")}, 2, "nuvek-batch: --jobs"},
        StatusCase{"UnknownOption", {"--fast", fixture("batch/good.prof")}, 2, "nuvek-batch: "},
        StatusCase{"FileListThatIsAFolder",
                   {"--files-from", fixture("batch/nested")},
                   2,
                   "nuvek-batch: --files-from: " + fixture("batch/nested") +
                       " is a folder, not a list of paths; give the folder as a PATH\n"
                       "Try 'nuvek-batch --help' for more information.\n"},
        StatusCase{"NameStartingWithADash",
                   {"-lead.prof"},
                   2,
                   "nuvek-batch: The following argument was not expected: -lead.prof\n"},
        StatusCase{"MissingFileList",
                   {"--files-from", fixture("batch/absent.list")},
                   2,
                   "nuvek-batch: cannot read the file list "},
        StatusCase{"OutputFolderMissing",
                   {"--output", "/nonexistent-folder/x.tsv", fixture("batch/good.prof")},
                   2,
                   "nuvek-batch: cannot create a temporary file beside /nonexistent-folder/x.tsv"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Batch, PatternChoosesTheFilesOfAFolder) {
    const test::BatchRun run = runBatchTool({"--pattern", "*.txt", fixture("batch")});
    const auto table = test::parseTsv(run.out);
    ASSERT_EQ(table.size(), 2u) << run.out;
    EXPECT_EQ(table[1][0], fixture("batch") + "/notes.txt");
    EXPECT_EQ(table[1][1], "refused");
    EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace nuvek
