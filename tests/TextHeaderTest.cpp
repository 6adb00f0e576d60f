// What a text header decides: which column is x and which the heights, in
// which unit each, which count line counts; and the files and options that
// must be refused. Each case is small_surface.prof's numbers written under
// another header, with the profile expected computed here from its digits.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuvek/Error.h"
#include "nuvek/ProfileReader.h"
#include "tests/ReadRefusal.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

using test::fixture;
using test::sameBits;
using test::TempDir;

struct Pair {
    std::string x, y;
};

std::vector<Pair> surfacePairs() {
    std::vector<Pair> pairs;
    const std::string text = test::readFile(fixture("small_surface.prof"));
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        const std::size_t space = line.find(' ');
        if (space != std::string::npos) {
            pairs.push_back({line.substr(0, space), line.substr(space + 1)});
        }
    }
    return pairs;
}

// The rows, each field list joined by `separator`, with `extra` fields after the pair.
std::string rows(const std::vector<Pair>& pairs, const std::string& separator,
                 const std::string& extra = "") {
    std::string text;
    for (const Pair& p : pairs) {
        text += p.x + separator + p.y + extra + "\n";
    }
    return text;
}

// The profile of these digits with x times `xScale` and heights times `yScale`.
Profile expected(const std::vector<Pair>& pairs, double xScale, double yScale) {
    Profile profile;
    for (const Pair& p : pairs) {
        const double y = std::strtod(p.y.c_str(), nullptr);
        profile.values.push_back(static_cast<float>(yScale == 1.0 ? y : y * yScale));
    }
    const double first = std::strtod(pairs.front().x.c_str(), nullptr) * xScale;
    const double last = std::strtod(pairs.back().x.c_str(), nullptr) * xScale;
    profile.xStart = first;
    profile.xStep = (last - first) / static_cast<double>(pairs.size() - 1);
    return profile;
}

ReadOptions inUnit(LengthUnit unit) {
    ReadOptions options;
    options.units = unit;
    return options;
}

struct UnitCase {
    const char* name;
    std::string header;
    double xScale, yScale;  // to micrometres
};

// x and heights in different units, from the names or from a units line; of
// two units lines or two count lines, the one nearest the rows wins.
TEST(TextHeader, EachColumnInItsOwnUnit) {
    const std::vector<Pair> pairs = surfacePairs();
    const std::vector<UnitCase> cases{
        {"names", "x (mm),height (um)\n", 1000.0, 1.0},
        {"names, heights in mm", "x (um),height (mm)\n", 1.0, 1000.0},
        {"units line", "mm um\n600\n", 1000.0, 1.0},
        {"units line, the other way", "um mm\n600\n", 1.0, 1000.0},
        {"two units lines", "um um\nmm um\n600\n", 1000.0, 1.0},
        {"two count lines", "7\nx (mm),height (um)\n600\n", 1000.0, 1.0},
        {"plural unit words", "x (millimeters),height (micrometres)\n", 1000.0, 1.0},
        {"plural nanometres", "x (micrometers),height (nanometres)\n", 1.0, 0.001},
    };
    TempDir dir;
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("units.csv", c.header + rows(pairs, ","));
        const LoadedProfile loaded = loadProfileWithReport(path, inUnit(LengthUnit::Micrometre));
        const Profile want = expected(pairs, c.xScale, c.yScale);
        EXPECT_TRUE(sameBits(loaded.profile.values, want.values));
        EXPECT_TRUE(sameBits(loaded.profile.xStart, want.xStart));
        EXPECT_TRUE(sameBits(loaded.profile.xStep, want.xStep));
        EXPECT_TRUE(loaded.report.warnings().empty()) << loaded.report.warningText();
    }
}

struct FileCase {
    const char* name;
    std::string content;
    std::size_t xColumn, yColumn;
};

// Files that instruments write and that are read: x and heights beside an
// intensity, a header of exactly the longest length, a "Scan Data" line
// with trailing delimiters.
TEST(TextHeader, GoodFilesAreRead) {
    const std::vector<Pair> pairs = surfacePairs();
    std::string longHeader;
    for (int i = 0; i < 200; ++i) {
        longHeader += "parameter " + std::to_string(i) + "\n";
    }
    const std::vector<FileCase> cases{
        {"lateral, height, intensity", "Lateral (um),Height (um),Intensity\n" + rows(pairs, ",", ",17"), 1,
         2},
        {"x, z, intensity", "x (um),z (um),intensity\n" + rows(pairs, ",", ",17"), 1, 2},
        {"a header of 200 lines", longHeader + rows(pairs, ","), 1, 2},
        {"scan data with trailing delimiters", "Scan Length,30,um\nScan Data,,\n" + rows(pairs, ","), 1, 2},
    };
    TempDir dir;
    const Profile want = expected(pairs, 1.0, 1.0);
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadedProfile loaded = loadProfileWithReport(dir.write("good.csv", c.content), ReadOptions{});
        EXPECT_TRUE(sameBits(loaded.profile.values, want.values));
        EXPECT_TRUE(sameBits(loaded.profile.xStep, want.xStep));
        ASSERT_TRUE(loaded.report.xColumn && loaded.report.yColumn);
        EXPECT_EQ(loaded.report.xColumn->number, c.xColumn);
        EXPECT_EQ(loaded.report.yColumn->number, c.yColumn);
    }
}

struct BadCase {
    const char* name;
    std::string content;
    ReadOptions options;
    ErrorCode code;
};

ReadOptions asXy(LengthUnit unit) {
    ReadOptions options = inUnit(unit);
    options.format = InputFormat::Xy;
    return options;
}

// Files and options that must be refused rather than read some way.
TEST(TextHeader, BadFilesAndOptionsAreRefused) {
    const std::vector<Pair> pairs = surfacePairs();
    std::string counted = "x,b,c\n";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        counted += std::to_string(i) + "," + pairs[i].x + "," + pairs[i].y + "\n";
    }
    std::string commas;
    for (const Pair& p : pairs) {
        commas += p.x + " " + p.y + "\n";
    }
    for (char& c : commas) {
        c = c == '.' ? ',' : c;
    }
    const std::vector<BadCase> cases{
        {"two height-like columns", "x,y,z\n" + rows(pairs, ",", ",1"), {}, ErrorCode::ColumnsUnclear},
        {"a column named x that counts rows", counted, {}, ErrorCode::ColumnsUnclear},
        {"a decimal comma between white space", "x y\n" + commas, {}, ErrorCode::NoData},
        {"--units without a height unit", "x (um),height\n" + rows(pairs, ","),
         inUnit(LengthUnit::Millimetre), ErrorCode::UnitsUndeclared},
        {"--units with --format xy", rows(pairs, " "), asXy(LengthUnit::Millimetre),
         ErrorCode::UnitsUndeclared},
    };
    TempDir dir;
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::readRefusal(dir.write("bad.csv", c.content), c.options).code(), c.code);
    }
}

}  // namespace
}  // namespace nuvek
