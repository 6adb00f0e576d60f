/*
 * Runs the batch tool on real files and compares its output with two references: the library
 * called in this process, and the single-file tool run on the same path. expectFor gathers both
 * into an Expected, and expectTableRow or expectJsonRow holds a parsed row against it. The other
 * tests check single properties: escaped paths, missing numbers, exit statuses with their
 * messages, and which files of a folder a pattern selects. Rows are compared by position, so
 * expected inputs must be listed in the order in which the tool writes its rows.
 */
#include <unistd.h>

#include <cctype>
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

#include "nuvek/Error.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/Score.h"
#include "tests/BatchSupport.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

namespace fs = std::filesystem;
using test::fixture;
using test::runBatchTool;

// The header of the table formats and, in the same order, the keys of a JSON row. Positions
// matter: tests index parsed rows by number, such as 1 for status, 4 and 5 for the exact numbers,
// 6 for samples and 10 for thresholded. A column inserted earlier shifts these, and
// Expected::fields() has to follow the same order.
const std::vector<std::string> kColumns = {
    "path",    "status",  "mean",        "score",  "mean_exact", "score_exact", "samples", "x_step",
    "warning", "message", "thresholded", "format", "units",      "row",         "filled",  "trimmed"};

std::string exact(double v) {
    // Seventeen significant digits are enough to read any finite double back unchanged. A long
    // case such as -1.2345678901234567e-308 has 24 characters, so it fits with its terminating
    // zero.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// What the row for a file must hold: the numbers from the library, the
// six-digit texts, warning and message from the `nuvek` run on the same file.
struct Expected {
    std::string path;
    std::string status;
    // Kept as text so that the table columns can be compared character by character; expectJsonRow
    // turns them into numbers.
    std::string mean6, score6;
    // No value means an empty field in a table and null in JSON. expectFor sets mean and score
    // together, which expectTableRow relies on when it tests only mean before reading both.
    std::optional<double> mean, score, xStep;
    std::optional<std::size_t> samples;
    std::string warning, message;
    bool thresholded = false;

    // Texts for the first 13 of the 16 columns, in the order of kColumns and ending with units.
    // The last three, row, filled and trimmed, have no entry, so a new column placed before them
    // needs one at the same position here.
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
                thresholded ? "yes" : "no",
                format(),
                ""};
    }
    // Every fixture here is x y pairs: read as xy where nuvek scores them, and
    // otherwise as the text they also are.
    std::string readAs;
    // samples is set once the file has loaded, so a refused file still has a format while one that
    // cannot be opened has none.
    [[nodiscard]] std::string format() const { return samples ? readAs : ""; }
};

// Works out the expected row in two steps. The library gives the status, exact numbers, spacing,
// format and warnings; then the single-file tool, run with the same threshold setting, gives the
// printed numbers or the error message. The status from the first step decides how the output of
// the second is read, so both must agree on whether the file can be scored.
Expected expectFor(const std::string& path, bool thresholded) {
    Expected e;
    e.path = path;
    e.thresholded = thresholded;
    std::vector<std::string> warnings;
    try {
        const LoadedProfile loaded = loadProfileWithReport(path);
        e.samples = loaded.profile.values.size();
        // A spacing needs two samples. With 0 or 1 the field stays without a value, whatever xStep
        // the loaded profile carries.
        if (*e.samples >= 2) {
            e.xStep = loaded.profile.xStep;
        }
        warnings = loaded.report.warnings();
        // This second load, with default-constructed ReadOptions, supplies only the format name;
        // the values and warnings come from the first.
        e.readAs = formatName(loadProfileWithReport(path, ReadOptions{}).report.format);
        AnalysisOptions options;
        options.thresholded = thresholded;
        // The inner try keeps a refusal apart from a failed load. An Error from score leaves
        // samples, spacing and warnings in place, so a refused row still has to show them; an
        // Error from loading goes to the outer handler and makes the file unreadable.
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
    // Warnings share one field in the batch row, so a and b become "a; b", whereas the single-file
    // tool must print each after its own "Warning: " and end it with a newline.
    for (const std::string& w : warnings) {
        e.warning += (e.warning.empty() ? "" : "; ") + w;
        EXPECT_NE(line.err.find("Warning: " + w + "\n"), std::string::npos) << line.err;
    }
    if (e.status == "scored") {
        EXPECT_EQ(line.status, 0) << path;
        // The search starts after the path, so a tab inside the path is not taken for a separator.
        // For "a.prof\t1.5\t2.5\n" the path has 6 characters, tab1 is 6, tab2 is 10 and end is 14,
        // which gives mean6 "1.5" and score6 "2.5".
        const std::size_t tab1 = line.out.find('\t', path.size());
        const std::size_t tab2 = line.out.find('\t', tab1 + 1);
        const std::size_t end = line.out.find_first_of("\t\n", tab2 + 1);
        e.mean6 = line.out.substr(tab1 + 1, tab2 - tab1 - 1);
        e.score6 = line.out.substr(tab2 + 1, end - tab2 - 1);
    } else {
        EXPECT_EQ(line.status, 255) << path;
        const std::string prefix = "Exception: ";
        // Searching from the back skips any warnings printed earlier. The message runs from behind
        // the prefix to the end of stderr, less the one character that is its final newline.
        const std::size_t start = line.err.rfind(prefix);
        EXPECT_NE(start, std::string::npos) << line.err;
        e.message = line.err.substr(start + prefix.size(), line.err.size() - start - prefix.size() - 1);
    }
    return e;
}

// Every field as text, then the exact numbers read back bit for bit.
void expectTableRow(const std::vector<std::string>& row, const Expected& e) {
    // A failed ASSERT leaves only this function, which keeps the column indexes below within the
    // row; the caller goes on to the next row.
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

// JSON has no notation for infinity or NaN, so a number that exists but is not finite must be
// null, just as a missing one must. A finite 0.5 has to arrive as a JSON number, not as the string
// "0.5".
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
    // ordered_json keeps members in the order of the text, so comparing the collected keys with
    // kColumns checks their order as well as their presence.
    std::vector<std::string> keys;
    for (const auto& item : row.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, kColumns);
    EXPECT_EQ(row["path"], e.path);
    EXPECT_EQ(row["status"], e.status);
    // The members mean and score must equal the shorter printed text read as a number, not the
    // exact value: if the tool printed 1.23457, the double nearest to that decimal is wanted. An
    // empty text, as for a file that was not scored, asks for null.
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
    ASSERT_TRUE(row["thresholded"].is_boolean()) << row["thresholded"];
    EXPECT_EQ(row["thresholded"].get<bool>(), e.thresholded);
    EXPECT_EQ(row["format"], e.format());
    EXPECT_EQ(row["units"], "");
}

// The fixture folder searched recursively, then a missing file, then a file
// list naming a folder (one input, not searched) and a file again.
struct MixedBatch {
    std::string folder = fixture("batch");
    std::string missing = fixture("batch/absent.prof");
    std::string listedFolder = fixture("batch/folder");
    std::string listedFile = fixture("batch/good.prof");

    // The order in which rows must come: the 8 files found by the search, sorted by path, then the
    // 3 other inputs, 11 in all. good.prof occurs twice, once found and once listed, and each
    // occurrence has its own row. Likewise the listed folder has a row besides that of
    // folder/inside.prof.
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
    // The blank line between the two paths must not yield a row; inputs() has no entry for it.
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
    // The folder and the missing file are given as arguments, while the other two inputs come from
    // the list that --files-from - reads. Their rows must follow in this order whatever the number
    // of jobs.
    std::vector<std::string> args{"--format",    c.format,       "--quiet", batch.folder,
                                  batch.missing, "--files-from", "-"};
    if (!c.jobs.empty()) {
        args.insert(args.end(), {"--jobs", c.jobs});
    }
    if (c.thresholded) {
        args.emplace_back("--threshold");
    }
    const test::BatchRun run = runBatchTool(args, batch.list());
    // Some inputs cannot be scored, hence status 1 even though the other rows are good; --quiet
    // keeps stderr empty all the same.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");

    std::vector<Expected> expected;
    // expectFor runs the single-file tool once per input, so each case starts it 11 times.
    for (const std::string& path : batch.inputs()) {
        expected.push_back(expectFor(path, c.thresholded));
    }
    if (c.format == "jsonl") {
        const std::vector<nlohmann::ordered_json> rows = test::parseJsonLines(run.out);
        // A last line without its newline would suggest a row cut off while being written.
        EXPECT_TRUE(run.out.empty() || run.out.back() == '\n') << "the last line is not whole";
        ASSERT_EQ(rows.size(), expected.size()) << run.out;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            expectJsonRow(rows[r], expected[r]);
        }
        return;
    }
    const auto table = c.format == "csv" ? test::parseCsv(run.out) : test::parseTsv(run.out);
    // One row more than the inputs, for the header: 12 for 11 inputs. JSON lines have no header,
    // so the count above has no such addition.
    ASSERT_EQ(table.size(), expected.size() + 1) << run.out;
    EXPECT_EQ(table[0], kColumns);
    for (std::size_t r = 0; r < expected.size(); ++r) {
        expectTableRow(table[r + 1], expected[r]);
    }
}

// No --jobs: as many workers as the processors this process may run on.
const std::string kAllProcessors;

// Each format runs with one job and with the default number, and the same expectations apply to
// both. Test names may hold only letters, digits and underscores, so they are put together from
// the parameters: csv with the default jobs and the threshold becomes csv_jobsAll_thresholded.
INSTANTIATE_TEST_SUITE_P(
    Batch, BatchFormats,
    ::testing::Values(FormatCase{"tsv", "1", false}, FormatCase{"tsv", kAllProcessors, false},
                      FormatCase{"csv", "1", false}, FormatCase{"csv", kAllProcessors, true},
                      FormatCase{"jsonl", "1", true}, FormatCase{"jsonl", kAllProcessors, false}),
    [](const auto& info) {
        return info.param.format + "_jobs" + (info.param.jobs == "1" ? "One" : "All") +
               (info.param.thresholded ? "_thresholded" : "");
    });

// Paths with characters that separate, quote or escape fields must parse back unchanged from all
// three formats. The first letters a to d make the sorted row order the same as the order of
// names, so that paths[i] can be compared with names[i].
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
            for (const nlohmann::ordered_json& row : test::parseJsonLines(run.out)) {
                paths.push_back(row["path"]);
            }
        } else {
            const auto table =
                format == std::string("csv") ? test::parseCsv(run.out) : test::parseTsv(run.out);
            // Row 0 is the header. A separator let through from a path would split its field or
            // row, so the number of fields is checked before the path is used.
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
    // In these literals \\t stands for a backslash and a t, the two characters that replace a tab.
    // A backslash of the path is doubled, which lets a reader tell an escaped tab from a path that
    // really contains a backslash followed by t.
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
    // The header and two files. The folder's own name matches *.prof, yet it must have no row;
    // only the file inside it does.
    ASSERT_EQ(table.size(), 3u) << run.out;
    EXPECT_EQ(table[1][0], (dir.path() / "a.prof").string());
    EXPECT_EQ(table[2][0], (dir.path() / "run 7.prof/part.prof").string());
}

// Byte E9 opens a three-byte sequence in UTF-8, but a dot follows it here, so the name is not
// valid UTF-8. JSON text has to be, so the byte must become U+FFFD, written as EF BF BD. The price
// is that the JSON path no longer names the file, while the TSV path does.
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

// An empty file and a single pair are read but have no spacing; no format
// writes a number for it (an empty file once gave -0, a single pair -nan).
TEST(Batch, NumbersThatDoNotExistAreNullOrEmptyAndBooleansAreJson) {
    const test::TempDir dir;
    const std::string empty = dir.write("empty.prof", "");
    const std::string single = dir.write("single.prof", "0.5 1.25\n");
    const std::string good = fixture("batch/good.prof");
    for (const bool thresholded : {false, true}) {
        std::vector<std::string> args{"--quiet", "--format", "jsonl", empty, single, good};
        if (thresholded) {
            args.emplace_back("--threshold");
        }
        const test::BatchRun run = runBatchTool(args);
        ASSERT_EQ(run.status, 1) << run.err;
        std::vector<nlohmann::ordered_json> rows = test::parseJsonLines(run.out);
        ASSERT_EQ(rows.size(), 3u) << run.out;
        EXPECT_EQ(rows[0]["samples"], 0);
        EXPECT_EQ(rows[1]["samples"], 1);
        // Rows 0 and 1 are the files without a spacing. Their sample counts are real numbers, 0
        // and 1, and only the five values that cannot be worked out must be null.
        for (std::size_t r = 0; r < 2; ++r) {
            for (const char* key : {"mean", "score", "mean_exact", "score_exact", "x_step"}) {
                EXPECT_TRUE(rows[r][key].is_null()) << r << ' ' << key << ": " << rows[r][key];
            }
        }
        EXPECT_TRUE(rows[2]["x_step"].is_number());
        for (const auto& row : rows) {
            // Wrapping the bool in a JSON value makes the comparison strict about type: neither
            // the string "yes" nor the number 1 equals true.
            EXPECT_EQ(row["thresholded"], nlohmann::ordered_json(thresholded)) << row;
        }
    }
    for (const std::string format : {"tsv", "csv"}) {
        const test::BatchRun run = runBatchTool({"--quiet", "--format", format, empty, single});
        const auto table = format == "csv" ? test::parseCsv(run.out) : test::parseTsv(run.out);
        ASSERT_EQ(table.size(), 3u) << run.out;
        // Row 1 is the empty file and row 2 the single pair, so samples, column 6, must be r - 1,
        // that is 0 and 1. It is the one column from 2 to 7 that holds text.
        for (std::size_t r = 1; r < 3; ++r) {
            EXPECT_EQ(table[r][6], std::to_string(r - 1)) << format;
            for (std::size_t c = 2; c < 8; ++c) {
                if (c != 6) {
                    EXPECT_EQ(table[r][c], "") << format << " row " << r << ", column " << kColumns[c];
                }
            }
            EXPECT_EQ(table[r][10], "no") << format;
        }
    }
}

// One command line and the way it must end. name also becomes part of the test's name, so it is
// limited to letters, digits and underscores.
struct StatusCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string errStart;
};

// GoogleTest finds this overload through the namespace of the argument and prints the parameter
// with it, so a failure shows the short name.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchStatuses : public ::testing::TestWithParam<StatusCase> {};

TEST_P(BatchStatuses, EndWithThisStatusAndMessage) {
    const StatusCase& c = GetParam();
    const test::BatchRun run = runBatchTool(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Only the beginning is compared, so a case can leave out the part of a message that it does
    // not fix: "nuvek-batch: --jobs" accepts any explanation after the option.
    EXPECT_EQ(run.err.substr(0, c.errStart.size()), c.errStart) << run.err;
    // Status 2 stands for a run that could not start, so not even a header may reach standard
    // output.
    if (c.status == 2) {
        EXPECT_EQ(run.out, "");
    }
}

// The statuses form three groups. 0: nothing was left unscored, which includes an empty file list.
// 1: the run took place, but an input was not scored or a folder had no match. 2: the options, the
// file list or the output target could not be used. An empty list and no inputs at all therefore
// differ: 0 for the first, 2 for the second.
INSTANTIATE_TEST_SUITE_P(
    Batch, BatchStatuses,
    ::testing::Values(
        StatusCase{"AllScored", {fixture("batch/good.prof"), fixture("batch/nested")}, 0, ""},
        StatusCase{"FolderWithoutMatchSaysSo",
                   {fixture("batch/nested"), "--pattern", "*.none"},
                   1,
                   "nuvek-batch: no file in " + fixture("batch/nested") +
                       " has a name matching --pattern \"*.none\"\n"},
        StatusCase{
            "FolderWithoutMatchSaysSoQuietToo",
            {"--quiet", fixture("batch/good.prof"), fixture("batch/nested"), "--pattern", "lot01/*.prof"},
            1,
            "nuvek-batch: no file in " + fixture("batch/nested") +
                " has a path below it matching --pattern \"lot01/*.prof\"\n"},
        StatusCase{"EmptyFileListIsNoError", {"--files-from", "/dev/null"}, 0, ""},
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
        StatusCase{"SkipKnownWithoutARecord",
                   {"--skip-known", fixture("batch/good.prof")},
                   2,
                   "nuvek-batch: --skip-known requires --db"},
        StatusCase{"VerifyWithInputs",
                   {"--db", "record.db", "--verify", fixture("batch/good.prof")},
                   2,
                   "nuvek-batch: --verify takes no PATH or --files-from"},
        StatusCase{"HistoryAndVerifyAtOnce",
                   {"--db", "record.db", "--verify", "--history", fixture("batch/good.prof")},
                   2,
                   "nuvek-batch: --verify excludes --history"},
        StatusCase{"EmptyRecordTarget",
                   {"--db", "", fixture("batch/good.prof")},
                   2,
                   "nuvek-batch: --db: TARGET is empty"},
        StatusCase{"OutputFolderMissing",
                   {"--output", "/nonexistent-folder/x.tsv", fixture("batch/good.prof")},
                   2,
                   "nuvek-batch: cannot create a temporary file beside /nonexistent-folder/x.tsv"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Batch, PatternChoosesTheFilesOfAFolder) {
    // The pattern takes the place of the default *.prof, so of the whole fixture folder only
    // notes.txt is left. Matching says nothing about content: the file is tried, refused and
    // reported in a row, which makes the status 1.
    const test::BatchRun run = runBatchTool({"--pattern", "*.txt", fixture("batch")});
    const auto table = test::parseTsv(run.out);
    ASSERT_EQ(table.size(), 2u) << run.out;
    EXPECT_EQ(table[1][0], fixture("batch") + "/notes.txt");
    EXPECT_EQ(table[1][1], "refused");
    EXPECT_EQ(run.status, 1);
}

// A folder of a.txt and b.TXT under the default pattern gave the header only
// and status 0, without a word: now it says which folder and pattern.
TEST(Batch, AFolderWithoutMatchIsNamedWithThePattern) {
    const test::TempDir dir;
    dir.write("a.txt", test::readFile(fixture("batch/good.prof")));
    dir.write("b.TXT", test::readFile(fixture("batch/good.prof")));
    // The message has to repeat the folder as given, with its trailing slash. The header is
    // written even without a match, so the output parses to exactly one row.
    const std::string folder = dir.path().string() + "/";
    const test::BatchRun run = runBatchTool({folder});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "nuvek-batch: no file in " + folder + " has a name matching --pattern \"*.prof\"\n");
    EXPECT_EQ(test::parseTsv(run.out), std::vector<std::vector<std::string>>{kColumns});
}

struct PatternCase {
    const char* pattern;
    std::vector<std::string> found;  // below the folder, in row order
};

// Lets GoogleTest show the pattern itself when a case fails.
void PrintTo(const PatternCase& c, std::ostream* os) {
    *os << c.pattern;
}

class BatchPatterns : public ::testing::TestWithParam<PatternCase> {};

// Without a '/' the pattern is matched against the file name at any depth;
// with one, against the path below the folder, where ** spans folders.
TEST_P(BatchPatterns, ChooseTheFilesOfAFolder) {
    const PatternCase& c = GetParam();
    const test::TempDir dir;
    const std::string content = test::readFile(fixture("batch/good.prof"));
    for (const char* file : {"lots/top.prof", "lots/lot01/a.prof", "lots/lot01/b.PROF",
                             "lots/lot01/deep/d.prof", "lots/lot02/c.prof", "lots/lot02/notes.txt"}) {
        fs::create_directories((dir.path() / file).parent_path());
        dir.write(file, content);
    }
    const std::string folder = (dir.path() / "lots").string();
    const test::BatchRun run = runBatchTool({"--pattern", c.pattern, folder});
    std::vector<std::string> found;
    const auto table = test::parseTsv(run.out);
    for (std::size_t r = 1; r < table.size(); ++r) {
        // rfind from position 0 can match only at the very start, which makes it a test for the
        // prefix. It has to hold before the prefix is cut off, leaving a name such as
        // lot01/a.prof.
        ASSERT_EQ(table[r][0].rfind(folder + "/", 0), 0u) << table[r][0];
        found.push_back(table[r][0].substr(folder.size() + 1));
    }
    EXPECT_EQ(found, c.found);
    // Finding nothing must give status 1 and a message; finding something must give status 0 and
    // silence.
    EXPECT_EQ(run.status, c.found.empty() ? 1 : 0) << run.err;
    EXPECT_EQ(run.err.empty(), !c.found.empty()) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Batch, BatchPatterns,
    ::testing::Values(
        PatternCase{"*.prof", {"lot01/a.prof", "lot01/deep/d.prof", "lot02/c.prof", "top.prof"}},
        PatternCase{"*.PROF", {"lot01/b.PROF"}}, PatternCase{"lot01/*.prof", {"lot01/a.prof"}},
        PatternCase{"lot0?/*.prof", {"lot01/a.prof", "lot02/c.prof"}},
        PatternCase{"*/*.prof", {"lot01/a.prof", "lot02/c.prof"}},
        PatternCase{"**/*.prof", {"lot01/a.prof", "lot01/deep/d.prof", "lot02/c.prof", "top.prof"}},
        PatternCase{"lot01/**", {"lot01/a.prof", "lot01/b.PROF", "lot01/deep/d.prof"}},
        PatternCase{"**/deep/*", {"lot01/deep/d.prof"}}, PatternCase{"lot03/*.prof", {}},
        PatternCase{"*.none", {}}),
    [](const auto& info) {
        std::string name;
        for (const char* p = info.param.pattern; *p != '\0'; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p))
                        ? *p
                        : (*p == '/' ? 'S' : (*p == '*' ? 'A' : (*p == '.' ? 'D' : 'Q')));
        }
        return name;
    });

}  // namespace
}  // namespace nuvek
