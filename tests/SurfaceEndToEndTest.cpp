// nuvek-batch and nuvek-explain on surfaces: --rows, --fill and --summary as
// the built programs print them, on surfaces from the tests' own writer.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/SurfaceSupport.h"
#include "tests/TestSupport.h"

#if defined(NUVEK_BATCH_BINARY)
#include "tests/BatchSupport.h"
#endif

namespace nuvek {
namespace {

constexpr std::size_t kFills[] = {1, 2, 3, 5, 10, 20, 80};

// The scan's shape, written once for all the tests of a program.
const std::string& scanPath() {
    static const test::TempDir dir;
    static const std::string path = [] {
        const std::string p = (dir.path() / "scan.x3p").string();
        test::writeSurface(p, test::maskedScan());
        return p;
    }();
    return path;
}

#if defined(NUVEK_BATCH_BINARY)
constexpr std::size_t kStatus = 1, kScoreExact = 5, kRow = 13, kFilled = 14, kTrimmed = 15;

TEST(BatchSurface, ScorableRowsOfTheScanForEachFillAsCounted) {
    const test::Surface scan = test::maskedScan();
    for (const std::size_t fill : kFills) {
        const test::BatchRun run = test::runBatchTool(
            {"--quiet", "--units", "m", "--rows", "all", "--fill", std::to_string(fill), scanPath()});
        const auto table = test::parseTsv(run.out);
        ASSERT_EQ(table.size(), scan.sizeY + 1) << run.err;
        std::size_t scored = 0;
        for (std::size_t r = 1; r < table.size(); ++r) {
            EXPECT_EQ(table[r][0], scanPath());
            EXPECT_EQ(table[r][kRow], std::to_string(r - 1));
            scored += table[r][kStatus] == "scored" ? 1 : 0;
            if (table[r][kStatus] == "scored") {
                EXPECT_FALSE(table[r][kFilled].empty() || table[r][kTrimmed].empty());
            }
        }
        EXPECT_EQ(scored, test::scorableRows(scan, fill)) << "fill " << fill;
        EXPECT_EQ(run.status, scored == scan.sizeY ? 0 : 1);

        const test::BatchRun summary =
            test::runBatchTool({"--quiet", "--summary", "--units", "m", "--rows", "all", "--fill",
                                std::to_string(fill), scanPath()});
        const auto line = test::parseTsv(summary.out);
        ASSERT_EQ(line.size(), 2u) << summary.out;
        EXPECT_EQ(line[0], (std::vector<std::string>{"path", "rows", "scored", "not_scored", "minimum",
                                                     "median", "maximum", "worst_row"}));
        EXPECT_EQ(line[1][1], std::to_string(scan.sizeY));
        EXPECT_EQ(line[1][2], std::to_string(scored));
        // The worst row: the first of the highest score in the rows' table.
        std::string worst, highest;
        double best = -1.0;
        for (std::size_t r = 1; r < table.size(); ++r) {
            if (table[r][kStatus] == "scored" && std::stod(table[r][kScoreExact]) > best) {
                best = std::stod(table[r][kScoreExact]);
                worst = table[r][kRow];
                highest = table[r][kScoreExact];
            }
        }
        EXPECT_EQ(line[1][7], worst);
        EXPECT_EQ(line[1][6], highest);
    }
}

// Each row of --rows has the bits of --row alone; the path stays the file's,
// and a profile has no row.
TEST(BatchSurface, EachRowAsItsRowAlone) {
    const test::BatchRun rows = test::runBatchTool({"--quiet", "--units", "m", "--rows", "7,0-2", "--fill",
                                                    "20", scanPath(), test::fixture("small_surface.prof")});
    const auto table = test::parseTsv(rows.out);
    ASSERT_EQ(table.size(), 6u) << rows.err;
    EXPECT_EQ(table[5][kRow], "");
    EXPECT_EQ(table[5][0], test::fixture("small_surface.prof"));
    for (std::size_t r = 1; r <= 4; ++r) {
        const test::BatchRun alone = test::runBatchTool(
            {"--quiet", "--units", "m", "--row", table[r][kRow], "--fill", "20", scanPath()});
        const auto one = test::parseTsv(alone.out);
        ASSERT_EQ(one.size(), 2u);
        EXPECT_EQ(one[1], table[r]) << "row " << table[r][kRow];
    }
}

// The record keeps a row each, with its row; --verify scores each row again
// on its own and finds the same bits.
TEST(BatchSurface, TheRecordKeepsTheRowsAndVerifiesThem) {
    const test::TempDir dir;
    const std::string db = (dir.path() / "record.db").string();
    const test::BatchRun run = test::runBatchTool(
        {"--quiet", "--db", db, "--units", "m", "--rows", "0-9", "--fill", "20", scanPath()});
    const auto table = test::parseTsv(run.out);
    ASSERT_EQ(table.size(), 11u) << run.err;
    EXPECT_EQ(table[0].back(), "source");
    const test::BatchRun verify = test::runBatchTool({"--db", db, "--verify"});
    EXPECT_EQ(verify.status, 0) << verify.err;
    std::size_t scored = 0;
    for (std::size_t r = 1; r < table.size(); ++r) {
        scored += table[r][kStatus] == "scored" ? 1 : 0;
    }
    EXPECT_NE(verify.err.find(": " + std::to_string(scored) + " checked, 0 missing"), std::string::npos)
        << verify.err;
    const test::BatchRun history = test::runBatchTool({"--db", db, "--history", scanPath()});
    const auto rows = test::parseTsv(history.out);
    ASSERT_EQ(rows.size(), 11u) << history.err;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r][kRow], std::to_string(r - 1));
        EXPECT_EQ(rows[r][kScoreExact], table[r][kScoreExact]);
    }
}

TEST(BatchSurface, OptionsThatDoNotGoTogether) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--rows", "1", "--row", "1", scanPath()},
          {"--rows", "3-1", scanPath()},
          {"--fill", "-1", scanPath()},
          {"--db", "x.db", "--skip-known", "--rows", "all", scanPath()}}) {
        const test::BatchRun run = test::runBatchTool(args);
        EXPECT_EQ(run.status, 2) << args[0] << " " << run.err;
        EXPECT_EQ(run.out, "");
    }
}
#endif

#if defined(NUVEK_EXPLAIN_BINARY)
TEST(ExplainSurface, ScorableRowsOfTheScanForEachFillAsCounted) {
    const test::Surface scan = test::maskedScan();
    const test::TempDir dir;
    const std::string json = (dir.path() / "rows.json").string();
    for (const std::size_t fill : kFills) {
        const test::RunResult run = test::runProgram(
            NUVEK_EXPLAIN_BINARY,
            {scanPath(), "--units", "m", "--rows", "all", "--fill", std::to_string(fill), "--json", json});
        const std::size_t want = test::scorableRows(scan, fill);
        EXPECT_EQ(run.status, want > 0 ? 0 : 1) << run.err;
        const nlohmann::json doc = nlohmann::json::parse(test::readFile(json));
        ASSERT_EQ(doc["rows"].size(), scan.sizeY);
        EXPECT_EQ(doc["summary"]["scored"], want) << "fill " << fill;
        if (want == 0) {
            EXPECT_TRUE(doc["worst_row"].is_null());
            EXPECT_EQ(run.err, "Exception: no row of " + scanPath() + " could be scored\n");
            continue;
        }
        const std::size_t worst = doc["summary"]["worst_row"];
        EXPECT_EQ(doc["worst_row"]["score"], doc["rows"][worst]["score"]);
        EXPECT_EQ(doc["worst_row"]["score"], doc["summary"]["maximum"]);
        EXPECT_EQ(doc["worst_row"]["read"]["row"], std::to_string(worst));
        EXPECT_NE(doc["worst_row"]["read"]["fill"].get<std::string>().find("interior runs of at most " +
                                                                           std::to_string(fill)),
                  std::string::npos);
    }
}
#endif

}  // namespace
}  // namespace nuvek
