#if defined(__linux__)
#include <sched.h>
#endif

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuvek/Error.h"
#include "nuvek/ProfileReader.h"
#include "profile/pairs/ChunkedReader.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

using test::TempDir;

struct ReaderCase {
    const char* name;
    std::string content;
    std::vector<float> values;
    double xStart;
    double xStep;
    long long stopLine;  // 0: read to the end without a warning
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

class ReaderFormats : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderFormats, ReadsValuesCoordinatesAndStopPoint) {
    const ReaderCase& c = GetParam();
    TempDir dir;
    const auto [p, report] = loadProfileWithReport(dir.write("p.prof", c.content));
    EXPECT_EQ(p.values, c.values);
    EXPECT_EQ(p.xStart, c.xStart);
    EXPECT_DOUBLE_EQ(p.xStep, c.xStep);
    EXPECT_EQ(report.stoppedEarly, c.stopLine != 0);
    EXPECT_EQ(report.stopLine, c.stopLine);
    EXPECT_EQ(report.pairsKept, c.values.size());
}

std::string tenPairs(int from) {
    std::string s;
    for (int i = from; i < from + 10; ++i) {
        s += std::to_string(i) + " " + std::to_string(i * 2) + "\n";
    }
    return s;
}

std::vector<float> tenValues() {
    std::vector<float> v;
    for (int i = 0; i < 10; ++i) {
        v.push_back(static_cast<float>(i * 2));
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Reader, ReaderFormats,
    ::testing::Values(
        ReaderCase{"PairPerLine", "0 1\n0.5 2\n1.0 3\n", {1, 2, 3}, 0.0, 0.5, 0},
        ReaderCase{"OneLine", "0 1 0.5 2 1.0 3", {1, 2, 3}, 0.0, 0.5, 0},
        ReaderCase{"NumberPerLine", "0\n1\n0.5\n2\n1.0\n3\n", {1, 2, 3}, 0.0, 0.5, 0},
        ReaderCase{"CrlfAndTabs", "0\t1\r\n0.5\t2\r\n1.0\t3\r\n", {1, 2, 3}, 0.0, 0.5, 0},
        ReaderCase{"ExponentForm", "1e-3 1e-3\n2E0 -2.5E+1\n", {1e-3f, -25.0f}, 1e-3, 2.0 - 1e-3, 0},
        ReaderCase{"UnevenX", "0 1\n0.1 2\n5 3\n1 4\n", {1, 2, 3, 4}, 0.0, 1.0 / 3.0, 0},
        ReaderCase{"DecreasingX", "4 1\n2 2\n0 3\n", {1, 2, 3}, 4.0, -2.0, 0},
        ReaderCase{"TrailingBlankLines", "0 1\n1 2\n\n  \n", {1, 2}, 0.0, 1.0, 0},
        ReaderCase{"HeaderLine", "x y\n0 1\n1 2\n", {}, 0.0, -0.0, 1},
        ReaderCase{"WordAfterTenPairs", tenPairs(0) + "\nend\n" + tenPairs(10), tenValues(), 0.0, 1.0, 12},
        ReaderCase{"LoneLastNumber", "0 1\n1 2\n\n3\n", {1, 2}, 0.0, 1.0, 4},
        ReaderCase{"StrayCharacterInPair", "0 1\n1 2\n2 #3\n", {1, 2}, 0.0, 1.0, 3},
        ReaderCase{"SinglePrecisionY", "0 0.1\n1 0.2\n", {0.1f, 0.2f}, 0.0, 1.0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reader, ZeroPairsGiveNegativeZeroStep) {
    TempDir dir;
    for (const std::string content : {"", " \n\t\n"}) {
        const auto [p, report] = loadProfileWithReport(dir.write("p.prof", content));
        EXPECT_TRUE(p.values.empty());
        EXPECT_EQ(p.xStart, 0.0);
        EXPECT_EQ(p.xStep, 0.0);
        EXPECT_TRUE(std::signbit(p.xStep));
        EXPECT_FALSE(report.stoppedEarly);
    }
}

TEST(Reader, OnePairGivesNanStep) {
    TempDir dir;
    const Profile p = loadProfile(dir.write("p.prof", "3.5 7\n"));
    EXPECT_EQ(p.values, (std::vector<float>{7}));
    EXPECT_EQ(p.xStart, 3.5);
    EXPECT_TRUE(std::isnan(p.xStep));
}

TEST(Reader, ReadsLongFilesWhole) {
    TempDir dir;
    std::string content;
    for (int i = 0; i < 25000; ++i) {
        content += std::to_string(i) + " " + std::to_string(i % 97) + "\n";
    }
    const Profile p = loadProfile(dir.write("long.prof", content));
    ASSERT_EQ(p.values.size(), 25000u);
    EXPECT_EQ(p.values[24999], static_cast<float>(24999 % 97));
    EXPECT_EQ(p.xStep, 1.0);
}

TEST(Reader, OpenAndReadFailuresThrowErrorsNamingThePath) {
    TempDir dir;
    const std::string missing = (dir.path() / "missing.prof").string();
    const std::string folder = dir.path().string();
    const struct {
        std::string path;
        ErrorCode code;
        std::string message;
    } cases[] = {{missing, ErrorCode::CannotOpen, "Could not open profile file: " + missing},
                 {folder, ErrorCode::CannotRead, "Could not read profile file: " + folder}};
    for (const auto& c : cases) {
        try {
            (void)loadProfile(c.path);
            FAIL() << "no exception for " << c.path;
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.path(), c.path);
            EXPECT_STREQ(error.what(), c.message.c_str());
        }
    }
}

TEST(Reader, ReportCarriesTheEarlyStopWarning) {
    TempDir dir;
    const auto whole = loadProfileWithReport(dir.write("whole.prof", "0 1\n1 2\n"));
    EXPECT_TRUE(whole.report.warnings().empty());
    const auto cut = loadProfileWithReport(dir.write("cut.prof", "0 1\n1 2\n\nend\n2 3\n"));
    EXPECT_EQ(cut.report.warnings(),
              std::vector<std::string>{
                  "profile reading stopped at line 4: kept 2 pairs, ignored the rest of the file"});
}

#if defined(__linux__)
// "All the threads the process may use" follows the affinity mask, as under
// taskset or a batch system's allocation, not the processors online.
TEST(Reader, ThreadsFollowTheProcessorsTheProcessMayRunOn) {
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    EXPECT_EQ(usableProcessors(), static_cast<unsigned>(CPU_COUNT(&original)));
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &original)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(usableProcessors(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
}
#endif

}  // namespace
}  // namespace nuvek
