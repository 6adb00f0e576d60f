// nuvek-batch and nuvek-explain on surfaces: --rows, --fill and --summary as
// the built programs print them, on surfaces from the tests' own writer.
#include <cmath>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/SurfaceSupport.h"
#include "tests/TestSupport.h"
#include "tests/X3pWriter.h"

#if defined(NUVEK_BATCH_BINARY)
#include "tests/BatchSupport.h"
#endif
#if defined(__linux__)
#include <sched.h>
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

// One row of a surface of 128 MB, read under an address space of half that
// (of which the program's libraries take some 30 MB and each thread's stack
// 8 MB): neither the archive nor the point data are held whole, with or
// without a checksum of the data, and a wrong checksum is still refused. The
// row has the bits of the same heights written as a profile of their own and
// read through a pipe. The runs see two processors, so that the pool's
// stacks leave room for the reading, and the checksum is computed beside the
// inflation. The limit means nothing to a sanitizer's or an emulator's run.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(NUVEK_TESTS_EMULATED)
TEST(BatchSurface, ARowOfALargeSurfaceInMemoryOfTheRow) {
    const test::TempDir dir;
    constexpr std::uint64_t kSizeX = 4000, kSizeY = 4000, kRow = 2345;
    test::X3pContent surface;
    surface.feature = "SUR";
    surface.sizeX = kSizeX;
    surface.sizeY = kSizeY;
    surface.storedPoints = true;
    test::X3pContent profile = surface;
    profile.feature = "PRF";
    profile.sizeY = 1;
    // Heights of random digits, as a rough scan has them.
    std::mt19937_64 random(35);
    std::normal_distribution<double> roughness(0.0, 2e-7);
    surface.points.reserve(kSizeX * kSizeY * 8);
    for (std::uint64_t r = 0; r < kSizeY; ++r) {
        for (std::uint64_t i = 0; i < kSizeX; ++i) {
            const double z = 5e-6 * std::sin(static_cast<double>(i) / 97.0) + roughness(random);
            test::appendDouble(surface.points, z);
            if (r == kRow) {
                test::appendDouble(profile.points, z);
            }
        }
    }
    const std::string checked = (dir.path() / "checked.x3p").string();
    test::writeX3p(checked, surface);
    surface.dataChecksum = std::string(32, '0');
    const std::string damaged = (dir.path() / "damaged.x3p").string();
    test::writeX3p(damaged, surface);
    surface.pointChecksum = false;
    const std::string unchecked = (dir.path() / "unchecked.x3p").string();
    test::writeX3p(unchecked, surface);
    surface.points.clear();
    surface.points.shrink_to_fit();
    const std::string alone = (dir.path() / "row.x3p").string();
    test::writeX3p(alone, profile);

    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    struct Restore {
        cpu_set_t& saved;
        ~Restore() { sched_setaffinity(0, sizeof saved, &saved); }
    } restore{saved};
    // One run a file: scoring several at once takes address space of its own.
    test::RunSetup limited;
    limited.addressSpace = std::size_t{64} << 20;
    limited.timeLimit = 60;
    const std::vector<std::string> options{"--quiet", "--format", "jsonl", "--units", "um"};
    std::vector<nlohmann::ordered_json> rows;
    for (const std::string& path : {checked, unchecked, damaged}) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--row", std::to_string(kRow), path});
        const test::RunResult run = test::runProgram(NUVEK_BATCH_BINARY, args, limited);
        const std::vector<nlohmann::ordered_json> one = test::parseJsonLines(run.out);
        ASSERT_EQ(one.size(), 1u) << run.err;
        rows.push_back(one[0]);
    }
    EXPECT_EQ(rows[0]["status"], "scored") << rows[0];
    EXPECT_EQ(rows[0]["samples"], kSizeX);
    EXPECT_EQ(rows[0]["row"], kRow);
    EXPECT_EQ(rows[1]["score_exact"], rows[0]["score_exact"]) << rows[1];
    EXPECT_EQ(rows[2]["status"], "refused");
    EXPECT_TRUE(rows[2]["message"].get<std::string>().starts_with(
        "X3P file " + damaged + " has a wrong MD5 checksum for bindata/data.bin: it says " +
        std::string(32, '0') + ", the data give "))
        << rows[2];

    std::vector<std::string> args = options;
    args.emplace_back("-");
    const test::RunResult piped =
        test::runProgram(NUVEK_BATCH_BINARY, args, test::RunSetup::fromPipe(test::readFile(alone)));
    const std::vector<nlohmann::ordered_json> row = test::parseJsonLines(piped.out);
    ASSERT_EQ(row.size(), 1u) << piped.err;
    EXPECT_EQ(row[0]["score_exact"], rows[0]["score_exact"]);
    EXPECT_EQ(row[0]["mean_exact"], rows[0]["mean_exact"]);
}
#endif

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
