// nuvek-batch and nuvek-explain on what instruments write: the reading
// options, the batch's format and units columns, the explanation's report of
// what was read, and the refusals, each as the built programs print them.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TestSupport.h"
#include "tests/X3pWriter.h"

#if defined(NUVEK_BATCH_BINARY)
#include "tests/BatchSupport.h"
#endif

namespace nuvek {
namespace {

using test::fixture;

std::string formats(const std::string& name) {
    return fixture("formats/" + name);
}

// small_surface.prof as an X3P profile in metres, on an absolute x axis; the
// writer can get main.xml's checksum wrong, or the archive can be cut short.
std::string surfaceX3p(const test::TempDir& dir, const std::string& name, bool wrongSum = false) {
    std::FILE* file = std::fopen(fixture("small_surface.prof").c_str(), "r");
    test::X3pContent content;
    content.cx = {'A', 'D', 1.0, 0.0};
    double x = 0.0;
    double y = 0.0;
    while (std::fscanf(file, "%lf %lf", &x, &y) == 2) {
        test::appendDouble(content.points, x);
        test::appendDouble(content.points, y);
        ++content.sizeX;
    }
    std::fclose(file);
    if (wrongSum) {
        content.xmlChecksum = std::string(32, 'f');
    }
    const std::string path = (dir.path() / name).string();
    test::writeX3p(path, content);
    return path;
}

#if defined(NUVEK_BATCH_BINARY)
// The rows of a TSV run by path: status, format, units and message.
struct Row {
    std::string status, score, format, units, warning, message;
};
std::vector<Row> rowsOf(const std::string& out) {
    std::vector<Row> rows;
    const auto table = test::parseTsv(out);
    for (std::size_t r = 1; r < table.size(); ++r) {
        const auto& f = table[r];
        rows.push_back({f[1], f[3], f[11], f[12], f[8], f[9]});
    }
    return rows;
}

TEST(BatchFormats, EachFileInItsFormatWithItsUnits) {
    test::TempDir dir;
    const std::string x3p = surfaceX3p(dir, "surface.x3p");
    const std::string wrongSum = surfaceX3p(dir, "wrong.x3p", true);
    const std::string bytes = test::readFile(x3p);
    const std::string cut = dir.write("cut.x3p", bytes.substr(0, bytes.size() / 2));
    const test::BatchRun run = test::runBatchTool(
        {"--quiet", "--units", "mm", formats("surface_um.csv"), formats("stylus_export.csv"), x3p, wrongSum,
         cut, formats("surface_no_units.csv"), formats("surface_unclear.csv"), formats("header_only.txt"),
         formats("garbage.bin")});
    EXPECT_EQ(run.status, 1);
    const std::vector<Row> rows = rowsOf(run.out);
    ASSERT_EQ(rows.size(), 9u);
    // The micrometre file in millimetres is small_surface.prof's numbers: its score.
    EXPECT_EQ(rows[0].status, "scored");
    EXPECT_EQ(rows[0].score, "0.803874");
    EXPECT_EQ(rows[0].format, "text");
    EXPECT_EQ(rows[0].units, "mm");
    EXPECT_EQ(rows[1].format, "dektak");
    EXPECT_EQ(rows[1].units, "mm");
    EXPECT_EQ(rows[1].message,
              "Profile is too short: its x extent 0.02995 is not larger than the edge margin 5");
    EXPECT_EQ(rows[2].status, "scored");  // the surface's numbers in metres, scored in millimetres
    EXPECT_EQ(rows[2].format, "x3p");
    EXPECT_EQ(rows[2].units, "mm");
    EXPECT_EQ(rows[3].message.rfind("X3P file " + wrongSum + " has a wrong MD5 checksum for main.xml", 0),
              0u);
    EXPECT_EQ(rows[4].message.rfind("X3P file " + cut + " is not a complete zip archive", 0), 0u);
    EXPECT_EQ(rows[5].message, "--units mm needs a file that declares its units, and " +
                                   formats("surface_no_units.csv") +
                                   " declares none for its x or its heights");
    EXPECT_NE(rows[6].message.find("choose them with --columns X,Y"), std::string::npos);
    EXPECT_NE(rows[7].message.find("no row of numbers after a header of at most 200 lines"),
              std::string::npos);
    EXPECT_EQ(rows[8].message, "Profile file " + formats("garbage.bin") + " has no rows of numbers");
    for (std::size_t r = 3; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].status, "refused") << r;
    }
}

TEST(BatchFormats, ReadingOptionsBesideTheOutputFormat) {
    // --format twice: once for the input, once for the rows.
    const test::BatchRun run =
        test::runBatchTool({"--quiet", "--format", "text", "--format", "jsonl", "--columns", "2,3",
                            formats("surface_three_columns.txt"), formats("surface_count_wrong.csv")});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<nlohmann::ordered_json> rows = test::parseJsonLines(run.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["format"], "text");
    EXPECT_EQ(rows[0]["score"], 0.803874);
    // The columns apply to every file: this one has two.
    EXPECT_EQ(rows[1]["message"], "Profile file " + formats("surface_count_wrong.csv") +
                                      " has no column \"3\": its columns are 1, 2");

    const test::BatchRun counted =
        test::runBatchTool({"--quiet", "--format", "jsonl", formats("surface_count_wrong.csv")});
    EXPECT_EQ(counted.status, 0);
    const nlohmann::json row = nlohmann::json::parse(counted.out);
    EXPECT_EQ(row["warning"], "the header's count line says 599 rows, but 600 were read");
    EXPECT_EQ(row["units"], "um");

    const test::BatchRun auto3 = test::runBatchTool({"--quiet", formats("surface_three_columns.txt")});
    EXPECT_NE(auto3.out.find("profile x values are not evenly spaced"), std::string::npos);
    EXPECT_NE(auto3.out.find("\txy\t\t\t\t\n"), std::string::npos);
}

TEST(BatchFormats, WrongReadingOptionsAreUsageErrors) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--format", "csvx", "a"},
                                                 {"--units", "inch", "a"},
                                                 {"--columns", "1", "a"},
                                                 {"--row", "-1", "a"},
                                                 {"--delimiter", "|", "a"}}) {
        const test::BatchRun run = test::runBatchTool(args);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(run.err.rfind("nuvek-batch: " + args[0], 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}
#endif

#if defined(NUVEK_EXPLAIN_BINARY)
test::RunResult explain(const std::vector<std::string>& args) {
    return test::runProgram(NUVEK_EXPLAIN_BINARY, args);
}

TEST(ExplainFormats, TheSummaryAndTheJsonSayWhatWasRead) {
    const test::RunResult run = explain({formats("surface_count_wrong.csv"), "--top", "1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "Warning: the header's count line says 599 rows, but 600 were read\n");
    EXPECT_NE(run.out.find("\nread: format text; encoding UTF-8; delimiter comma; header lines 2; columns 2; "
                           "x column 1; height column 2; count line 599; units x um, heights um; "
                           "conversion none, lengths as written\n"),
              std::string::npos)
        << run.out;

    test::TempDir dir;
    const std::string out = (dir.path() / "out.json").string();
    const std::string x3p = surfaceX3p(dir, "surface.x3p");
    ASSERT_EQ(explain({x3p, "--units", "um", "--json", out}).status, 0);
    const nlohmann::json doc = nlohmann::json::parse(test::readFile(out));
    EXPECT_EQ(doc["read"]["format"], "x3p");
    EXPECT_EQ(doc["read"]["conversion"], "to um");
    EXPECT_EQ(doc["read"]["feature_type"], "PRF");
    EXPECT_EQ(doc["read"]["main.xml_checksum"], "MD5 matches");
    EXPECT_EQ(doc["read"]["warnings"], nlohmann::json::array());

    const std::string page = (dir.path() / "page.html").string();
    ASSERT_EQ(explain({formats("stylus_export.csv"), "--html", page}).status, 0);
    EXPECT_NE(test::readFile(page).find("Read: format dektak; "), std::string::npos);
}

TEST(ExplainFormats, RefusalsOfTheReaders) {
    test::TempDir dir;
    const std::string x3p = surfaceX3p(dir, "surface.x3p");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases{
        {{x3p},
         "Exception: Profile file " + x3p +
             " is an X3P file, whose lengths are in metres: choose the unit to score in with --units "
             "(--units mm, for example)\n"},
        {{formats("surface_no_units.csv"), "--units", "nm"},
         "Exception: --units nm needs a file that declares its units, and " +
             formats("surface_no_units.csv") + " declares none for its x or its heights\n"},
        {{formats("surface_header.csv"), "--format", "x3p", "--units", "mm"},
         "Exception: X3P file " + formats("surface_header.csv") +
             " is not a complete zip archive (Not a zip archive)\n"},
        {{formats("surface_header.csv"), "--columns", "x,depth"},
         "Exception: Profile file " + formats("surface_header.csv") +
             " has no column \"depth\": its columns are 1 \"x (um)\", 2 \"height (um)\"\n"},
    };
    for (const Case& c : cases) {
        const test::RunResult run = explain(c.args);
        EXPECT_EQ(run.status, 1) << c.args[0];
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    const test::RunResult usage = explain({formats("surface_header.csv"), "--units", "furlong"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err.rfind("nuvek-explain: --units", 0), 0u) << usage.err;
}
#endif

}  // namespace
}  // namespace nuvek
