#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace nuvek {
namespace {

using test::fixture;
using test::runTool;

const std::string kUsage = "Usage: nuvek profilefilepath [--threshold]\n";

struct CliCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.name;
}

class CliCases : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliCases, PrintExactlyThisAndExit) {
    const CliCase& c = GetParam();
    const test::RunResult run = runTool(c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
}

std::string refused(const std::string& message) {
    return "Exception: " + message + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliCases,
    ::testing::Values(
        CliCase{"NoArguments", {}, kUsage, "", 255},
        CliCase{"ThreeArguments", {"a.prof", "--threshold", "x"}, kUsage, "", 255},
        CliCase{"Version", {"--version"}, "NUVEK version 1.0.4\n", "", 0},
        CliCase{"VersionWithSecondArgumentIsAPath",
                {"--version", "--threshold"},
                "",
                refused("Could not open profile file: --version"),
                255},
        CliCase{"OtherCapitalsAreAPath",
                {"--Version"},
                "",
                refused("Could not open profile file: --Version"),
                255},
        CliCase{"ThresholdAloneIsAPath",
                {"--threshold"},
                "",
                refused("Could not open profile file: --threshold"),
                255},
        CliCase{"EmptyPath", {""}, "", refused("Could not open profile file: "), 255},
        CliCase{"MissingFile",
                {"no/such/file.prof"},
                "",
                refused("Could not open profile file: no/such/file.prof"),
                255},
        CliCase{"DirectoryAsPath",
                {fixture("golden")},
                "",
                refused("Could not read profile file: " + fixture("golden")),
                255},
        CliCase{"SinglePair",
                {fixture("single_pair.prof")},
                "",
                refused("Profile needs at least 2 samples, found 1"),
                255},
        CliCase{"EqualX",
                {fixture("equal_x.prof")},
                "",
                refused("Profile x spacing must be a positive number, found 0"),
                255},
        CliCase{"DecreasingX",
                {fixture("decreasing_x.prof")},
                "",
                refused("Profile x spacing must be a positive number, found -0.1"),
                255},
        CliCase{"ExtentExactlyTheMargin",
                {fixture("extent_exactly_margin.prof")},
                "",
                refused("Profile is too short: its x extent 5 is not larger than the edge margin 5"),
                255},
        CliCase{"ExtentJustAboveTheMargin",
                {fixture("extent_just_above_margin.prof"), "--threshold"},
                "",
                refused("Profile is too short: its x extent 5 is not larger than the edge margin 5"),
                255},
        CliCase{"HeightBeyondSinglePrecision",
                {fixture("height_beyond_float.prof")},
                "",
                refused("Profile height at pair 77 is not a finite number"),
                255},
        CliCase{"NanHeight",
                {fixture("height_nan.prof")},
                "",
                refused("Profile height at pair 10 is not a finite number"),
                255},
        CliCase{"InfiniteHeight",
                {fixture("height_inf.prof")},
                "",
                refused("Profile height at pair 600 is not a finite number"),
                255}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cli, ResultLineHasTwoTabsOrThreeWhenThresholded) {
    const std::string path = fixture("small_surface.prof");
    const test::RunResult plain = runTool({path});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    ASSERT_EQ(plain.out.rfind(path + "\t", 0), 0u) << plain.out;
    EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\t'), 2);
    EXPECT_EQ(plain.out.back(), '\n');

    const test::RunResult thresholded = runTool({path, "--threshold"});
    EXPECT_EQ(thresholded.status, 0);
    EXPECT_EQ(std::count(thresholded.out.begin(), thresholded.out.end(), '\t'), 3);
    EXPECT_TRUE(thresholded.out.ends_with("\tthresholded\n")) << thresholded.out;

    // Another second argument is ignored without notice.
    for (const std::string other : {"--Threshold", "--thresh", "-t"}) {
        const test::RunResult ignored = runTool({path, other});
        EXPECT_EQ(ignored.out, plain.out) << other;
        EXPECT_EQ(ignored.err, "");
        EXPECT_EQ(ignored.status, 0);
    }
}

TEST(Cli, EarlyStopWarnsAndScoresThePairsBefore) {
    const test::RunResult run = runTool({fixture("stops_at_word.prof")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "Warning: profile reading stopped at line 302: kept 300 pairs, ignored the rest of the file\n");
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\t'), 2);
}

TEST(Cli, Utf8PathsArePassedThrough) {
    test::TempDir dir;
    const std::string original = test::readFile(fixture("small_surface.prof"));
    const std::string path = dir.write(
        "m\xc3\xa9sure \xe2\x84\x96"
        "1.prof",
        original);
    const test::RunResult run = runTool({path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.substr(0, path.size() + 1), path + "\t");
    EXPECT_EQ(run.out.substr(path.size()),
              runTool({fixture("small_surface.prof")}).out.substr(fixture("small_surface.prof").size()));
}

}  // namespace
}  // namespace nuvek
