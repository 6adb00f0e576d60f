/*
 * Checks how profile reading judges x values against the even grid spanned by the first and last
 * x, and what it does when a pair lies off it. Small files are written to a temporary folder or
 * taken from fixtures, loaded, and compared with exact warnings, pair numbers and positions. Many
 * cases go through two readers that must agree, with doubles compared bit for bit. The later tests
 * cover x rounded by an instrument export, and the choice between keeping, refusing and resampling
 * uneven x, the last against an independent calculation.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuvek/Error.h"
#include "nuvek/NumberText.h"
#include "nuvek/ProfileDump.h"
#include "nuvek/ProfileReader.h"
#include "profile/XGridCheck.h"
#include "profile/pairs/ScanfProfileReader.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

using test::TempDir;

// Both readers report the same, the fscanf one being the definition.
ReadReport readBoth(const std::string& path) {
    const LoadedProfile fast = loadProfileWithReport(path);
    const LoadedProfile reference = detail::loadProfileWithFscanf(path);
    // EXPECT lets the remaining comparisons run after a mismatch, and ASSERT could not be used in
    // a function that returns a value. The positions are compared by their bits, so a different
    // order of arithmetic in one reader would show.
    EXPECT_EQ(fast.report.unevenSpacing, reference.report.unevenSpacing) << path;
    EXPECT_EQ(fast.report.unevenPair, reference.report.unevenPair) << path;
    EXPECT_TRUE(test::sameBits(fast.report.unevenX, reference.report.unevenX)) << path;
    EXPECT_TRUE(test::sameBits(fast.report.expectedX, reference.report.expectedX)) << path;
    EXPECT_EQ(fast.report.warnings(), reference.report.warnings()) << path;
    return fast.report;
}

// n pairs x = start + i * step written with eight decimals, as the dump writes x.
std::string eightDecimals(std::size_t n, double start, double step) {
    std::string content;
    char line[96];
    for (std::size_t i = 0; i < n; ++i) {
        // Each x comes from its index rather than from a running sum, so rounding errors do not
        // pile up along the file.
        std::snprintf(line, sizeof line, "%.8f %.8f\n", start + static_cast<double>(i) * step,
                      std::sin(static_cast<double>(i)));
        content += line;
    }
    return content;
}

// The grid runs from the first x to the last in n - 1 equal steps, and a pair is off it when it
// lies more than half a step from its position. The first such pair is the one named, counted from
// 1.
TEST(XSpacing, NamesTheFirstPairOffItsGridPosition) {
    struct Case {
        const char* name;
        std::string content;
        std::string warning;  // "" for none
    };
    // In SampleMissing ten pairs span 0 to 10, a step of 1.111. Pair 3 is only 0.222 off, but pair
    // 4 has 4 where 3.333 is expected, 0.667 off against an allowance of 0.556. In
    // EqualEndsUnequalMiddle the step is 0, so no deviation is allowed. In DecreasingUneven the
    // step is -1.5 and its size counts: 2.9 is 1.4 from 1.5, beyond 0.75.
    const std::vector<Case> cases = {
        {"Even", "0 1\n1 1\n2 1\n3 1\n", ""},
        {"SampleMissing", "0 1\n1 1\n2 1\n4 1\n5 1\n6 1\n7 1\n8 1\n9 1\n10 1\n",
         "pair 4 has x = 4, expected 3.3333333333333335"},
        {"LineDuplicated", "0 1\n1 1\n1 1\n2 1\n3 1\n4 1\n5 1\n",
         "pair 3 has x = 1, expected 1.6666666666666667"},
        {"Swapped", "0 1\n2 1\n1 1\n3 1\n", "pair 2 has x = 2, expected 1"},
        // Exactly half a spacing off is still on the grid; just beyond it is not.
        {"HalfASpacing", "0 1\n1.5 1\n2 1\n", ""},
        {"BeyondHalf", "0 1\n1.5000001 1\n2 1\n", "pair 2 has x = 1.5000001, expected 1"},
        {"EqualEndsUnequalMiddle", "7 1\n8 1\n7 1\n", "pair 2 has x = 8, expected 7"},
        {"DecreasingEven", "3 1\n2 1\n1 1\n0 1\n", ""},
        {"DecreasingUneven", "3 1\n2.9 1\n0 1\n", "pair 2 has x = 2.9, expected 1.5"},
        {"InfiniteMiddle", "0 1\ninf 1\n2 1\n", "pair 2 has x = inf, expected 1"},
        // A NaN lies nowhere; the grid ends where a spacing cannot be formed.
        {"NanMiddle", "0 1\nnan 1\n2 1\n", ""},
        {"NanLast", "0 1\n5 1\nnan 1\n", ""},
        {"InfiniteFirst", "-inf 1\n5 1\n6 1\n", ""},
        {"OnePair", "4 1\n", ""},
        {"Empty", "", ""},
        // Only the pairs kept count, and the early-stop warning comes first.
        {"CutShortAndUneven", "0 1\n3.5 1\n4 1\n6 1\nend 9 9\n", "pair 2 has x = 3.5, expected 2"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const ReadReport report = readBoth(dir.write(std::string(c.name) + ".prof", c.content));
        std::vector<std::string> expected;
        // Only CutShortAndUneven stops early: its fifth line begins with a word, which leaves four
        // pairs. The grid then ends at 6 with a step of 2, so pair 2 is expected at 2.
        if (report.stoppedEarly) {
            expected.push_back(
                "profile reading stopped at line 5: kept 4 pairs, ignored the rest of the file");
        }
        if (!c.warning.empty()) {
            expected.push_back("profile x values are not evenly spaced: " + c.warning);
        }
        EXPECT_EQ(report.warnings(), expected) << c.name;
        EXPECT_EQ(report.unevenSpacing, !c.warning.empty()) << c.name;
    }
}

// The ends 0 and 0.3 give a step of 0.1 over four pairs. Pair 2 is on the grid, while pair 3 has
// 0.45 against 0.2, far beyond the allowance of 0.05.
TEST(XSpacing, ReportHoldsThePairItsXAndItsGridPosition) {
    TempDir dir;
    const ReadReport report = readBoth(dir.write("p.prof", "0 1\n0.1 1\n0.45 1\n0.3 1\n"));
    ASSERT_TRUE(report.unevenSpacing);
    EXPECT_EQ(report.unevenPair, 3u);
    EXPECT_TRUE(test::sameBits(report.unevenX, 0.45));
    // The position the dump writes for the sample, printed to the last digit.
    const double step = (0.3 - 0.0) / 3.0;
    // Pair 3 has index 2. The multiplication and the addition must be done as written here, since
    // the result is 0.19999999999999998 and not 0.2, and the bits are compared.
    EXPECT_TRUE(test::sameBits(report.expectedX, 2.0 * step + 0.0));
    EXPECT_EQ(report.warnings(),
              std::vector<std::string>{"profile x values are not evenly spaced: pair 3 has "
                                       "x = 0.45, expected 0.19999999999999998"});
}

// The swap puts each of the two pairs a whole step of 0.5 from its place, twice what is allowed.
// The first of them, index 9000, must be reported as pair 9001 however far into the file it lies.
TEST(XSpacing, FindsThePairFarIntoALongFile) {
    std::string content;
    for (int i = 0; i < 20000; ++i) {
        // Pairs 9001 and 9002 swapped.
        const int at = i == 9000 ? 9001 : i == 9001 ? 9000 : i;
        // Halves are put together from whole numbers, so the text is exact: 9001 becomes 4500.5.
        content += std::to_string(at / 2) + (at % 2 != 0 ? ".5" : "") + " 1\n";
    }
    TempDir dir;
    const ReadReport report = readBoth(dir.write("long.prof", content));
    EXPECT_EQ(report.warnings(),
              std::vector<std::string>{"profile x values are not evenly spaced: pair 9001 has "
                                       "x = 4500.5, expected 4500"});
}

// Eight decimals move an x by at most 5e-9, and the rounded ends shift the grid by at most as much
// again. Even for the smallest step here, 1e-7, that is 1e-8 against an allowed 5e-8. The grids
// vary length, offset and step, among them steps with no finite decimal form.
TEST(XSpacing, EightDecimalsNeverWarn) {
    struct Grid {
        std::size_t n;
        double start;
        double step;
    };
    TempDir dir;
    for (const Grid& g :
         {Grid{2, 0.0, 1e-7}, Grid{3, -1234.56789, 1.0 / 3.0}, Grid{1000, 0.0, 1e-7},
          Grid{5000, 916.3099, 0.01}, Grid{100003, -349.4306, 0.0123456789},
          Grid{20001, 1e5 + 0.123456789, 0.05}, Grid{7, 0.0, 2.5}, Grid{300000, 0.0, 0.7 / 3.0}}) {
        const std::string path = dir.write("p.prof", eightDecimals(g.n, g.start, g.step));
        EXPECT_FALSE(readBoth(path).unevenSpacing) << g.n << " pairs from " << g.start << " by " << g.step;
    }
    // The dump's own x, rebuilt from the start and the spacing, read back.
    for (const auto& entry : std::filesystem::directory_iterator(test::fixture("golden"))) {
        // The folder may hold other kinds of files, and only the profiles are read.
        if (entry.path().extension() != ".prof") {
            continue;
        }
        const LoadedProfile loaded = loadProfileWithReport(entry.path().string());
        EXPECT_FALSE(loaded.report.unevenSpacing) << entry.path();
        const std::string dump = (dir.path() / "dump.prof").string();
        dumpProfile(loaded.profile, dump);
        // The dump is a second rounding of x: the grid is formed from the values read, printed,
        // and formed again from the printed text. Neither pass may raise a warning.
        EXPECT_FALSE(readBoth(dump).unevenSpacing) << "dump of " << entry.path();
    }
}

// firstOffGrid returns an index within the block it is given, or the block's length when no value
// is off. Its third argument is the index of the block's first value in the whole profile, which
// places the block on the common grid.
TEST(XSpacing, PiecesCheckedOnTheirOwnFindTheSamePair) {
    std::vector<double> xs;
    for (int i = 0; i < 1000; ++i) {
        xs.push_back(0.05 * i);
    }
    // Index 700 now holds 35.05 where the grid has 35, a full step off. The last x is untouched,
    // so the grid stays the same.
    xs[700] = xs[701];
    const double start = xs.front();
    const double step = (xs.back() - xs.front()) / 999.0;
    const std::size_t whole = detail::firstOffGrid(xs.data(), xs.size(), 0, start, step);
    ASSERT_LT(whole, xs.size());
    std::size_t found = xs.size();
    // The size of the whole array stands for nothing found, and the loop ends at the first hit.
    // Index 700 falls in the block from 640, which reports 60, and 640 + 60 gives 700 again. The
    // last block starts at 896 and has only 104 values, hence the min.
    for (std::size_t from = 0; from < xs.size() && found == xs.size(); from += 128) {
        const std::size_t count = std::min<std::size_t>(128, xs.size() - from);
        const std::size_t off = detail::firstOffGrid(xs.data() + from, count, from, start, step);
        found = off < count ? from + off : found;
    }
    EXPECT_EQ(found, whole);
    // With a NaN step there is no position to be off from, so the result is the length, as for an
    // even profile.
    EXPECT_EQ(detail::firstOffGrid(xs.data(), xs.size(), 0, start, std::numeric_limits<double>::quiet_NaN()),
              xs.size());
}

// The resampled heights as a plain reading gives them: every pair parsed with
// strtod, each grid position's segment found by a binary search of all x.
std::vector<float> resampledByHand(const std::string& content, double& xStart, double& xStep) {
    // Needs at least two pairs, with x that do not go back: the spacing divides by n - 1 and the
    // binary search relies on sorted x.
    std::vector<double> xs;
    std::vector<float> ys;
    const char* at = content.c_str();
    char* end = nullptr;
    // strtod leaves end at its start when it finds no number, which ends the loop at the end of
    // the text. It also stops at a header or a comma, so the text must hold only numbers separated
    // by white space.
    for (double x = std::strtod(at, &end); end != at; x = std::strtod(at, &end)) {
        at = end;
        xs.push_back(x);
        ys.push_back(static_cast<float>(std::strtod(at, &end)));
        at = end;
    }
    const std::size_t n = xs.size();
    xStart = xs.front();
    xStep = (xs.back() - xs.front()) / static_cast<double>(n - 1);
    std::vector<float> out;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i) * xStep + xStart;
        // The first x at or beyond the grid position ends the segment.
        const auto after = std::lower_bound(xs.begin() + 1, xs.end() - 1, x);
        // The search leaves out the first and last x, so j runs from 0 to n - 2 and j + 1 is
        // always a valid index. A grid position that rounding puts just past the last x still uses
        // the last segment.
        const auto j = static_cast<std::size_t>(after - xs.begin()) - 1;
        const double t = (x - xs[j]) / (xs[j + 1] - xs[j]);
        // Interpolated in double and narrowed to float once at the end. The caller compares bits,
        // so an earlier narrowing could change the last digit.
        out.push_back(static_cast<float>(ys[j] + (static_cast<double>(ys[j + 1]) - ys[j]) * t));
    }
    return out;
}

TEST(XSpacing, TheLastDigitANumberIsWrittenTo) {
    // The result is the power of ten of the last digit written, with trailing zeros counted: -2.50
    // gives -2. An exponent shifts it, so 1.5e-3 ends in tenths of a thousandth, -4. A comma
    // serves as the decimal mark. Text that is not a complete decimal number, such as 1e or a
    // hexadecimal value, has no such digit.
    const std::vector<std::pair<const char*, std::optional<int>>> cases{
        {"0.1", -1},
        {"30", 0},
        {"30.", 0},
        {"1.5e-3", -4},
        {"-2.50", -2},
        {"0,125", -3},
        {"1E+2", 2},
        {"nan", std::nullopt},
        {"0x1p3", std::nullopt},
        {"1e", std::nullopt},
    };
    for (const auto& [text, exponent] : cases) {
        EXPECT_EQ(detail::lastDigitExponent(text), exponent) << text;
    }
}

// A 0.15625 grid written to one decimal lies on the grid the export states
// (93.90625 um over 601 points) within that decimal: no warning, and the
// profile's grid is still its first and last x's. x that leave the stated
// grid (pair 301 holds the x of pair 302) are uneven as ever, and so are the
// same x where the export states no count.
TEST(XSpacing, StylusXOnTheGridTheExportStatesWithinTheirRounding) {
    const std::string rounded = test::fixture("formats/stylus_rounded_x.csv");
    const std::string content = test::readFile(rounded);
    const LoadedProfile loaded = loadProfileWithReport(rounded, ReadOptions{});
    EXPECT_EQ(loaded.report.format, InputFormat::Dektak);
    EXPECT_TRUE(loaded.report.warnings().empty()) << loaded.report.warningText();
    EXPECT_TRUE(test::sameBits(loaded.profile.values, test::stylusHeights(content)));
    EXPECT_TRUE(test::sameBits(loaded.profile.xStart, 0.0));
    // The last x, 600 * 0.15625 = 93.75, is written as 93.8, so the step from the ends is 0.15633
    // and not the stated 0.15625. The profile must keep the former.
    EXPECT_TRUE(test::sameBits(loaded.profile.xStep, 93.8 / 600.0));
    ReadOptions refuse;
    // Refusing turns an uneven grid into an error, so loading without one shows that these x count
    // as even and not merely that a warning was dropped.
    refuse.uneven = UnevenX::Refuse;
    EXPECT_NO_THROW((void)loadProfileWithReport(rounded, refuse));

    const TempDir dir;
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string text = content;
        // The text to replace must occur in the fixture: replace throws std::out_of_range when
        // find returns npos.
        text.replace(text.find(from), from.size(), to);
        return dir.write("edited.csv", text);
    };
    // The length in millimetres, the x in micrometres: the same grid.
    const LoadedProfile inMm =
        loadProfileWithReport(edited("Scan Length,93.906250,um", "Scan Length,0.09390625,mm"), refuse);
    EXPECT_TRUE(inMm.report.warnings().empty()) << inMm.report.warningText();
    // Converted to mm on reading, the stated grid is converted with the x.
    ReadOptions toMm = refuse;
    toMm.units = LengthUnit::Millimetre;
    EXPECT_TRUE(loadProfileWithReport(rounded, toMm).report.warnings().empty());

    struct Uneven {
        std::string path;
        std::size_t pair;
        const char* x;
        const char* expected;
    };
    const TempDir other;
    // The slipped file has 47 at pair 301, where the ends give 46.9 and the stated grid 46.875,
    // too far for one decimal to explain. In the other two the x are the rounded ones from above,
    // judged by their ends alone: pair 361 is expected at 360 * 93.8 / 600 = 56.28 but has 56.2,
    // and 0.08 is just over half a step, 0.078.
    const std::vector<Uneven> cases{
        {test::fixture("formats/stylus_rounded_x_slipped.csv"), 301, "47", "46.9"},
        {other.write("uncounted.csv",
                     [&] {
                         std::string text = content;
                         text.erase(text.find("Sample Count,601,\n"),
                                    std::string("Sample Count,601,\n").size());
                         return text;
                     }()),
         361, "56.2", "56.279999999999994"},
        {other.write("counted_wrong.csv",
                     [&] {
                         std::string text = content;
                         // 16 is the length of the text replaced. The count is now one less than
                         // the pairs in the file, and the outcome must be the same as with no
                         // count at all.
                         text.replace(text.find("Sample Count,601"), 16, "Sample Count,600");
                         return text;
                     }()),
         361, "56.2", "56.279999999999994"},
    };
    for (const Uneven& c : cases) {
        SCOPED_TRACE(c.path);
        const ReadReport report = loadProfileWithReport(c.path, ReadOptions{}).report;
        EXPECT_TRUE(report.unevenSpacing);
        EXPECT_EQ(report.unevenPair, c.pair);
        EXPECT_EQ(shortestDecimal(report.unevenX), c.x);
        EXPECT_EQ(shortestDecimal(report.expectedX), c.expected);
        // The file that only warned above must be refused under the stricter option. Reaching the
        // line after the call means that nothing was thrown.
        try {
            (void)loadProfileWithReport(c.path, refuse);
            ADD_FAILURE() << "read";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), ErrorCode::XNotEven);
        }
    }
}

// x that slip off the grid for a stretch: refused, scored as nuvek scores
// them, or resampled, in every format and on the threaded reader of long files.
TEST(UnevenX, RefusedScoredOrResampledAsAsked) {
    const TempDir dir;
    std::string longSlipped;
    char line[96];
    // Every thousandth pair, first at index 500, is moved by 0.0007 on a grid of 0.001. That is
    // more than half a step but less than a whole one, so x still rises and can be resampled. The
    // last index, 399999, is not moved, which keeps the grid at 0.001.
    for (std::size_t i = 0; i < 400000; ++i) {
        const double x = 0.001 * static_cast<double>(i) + (i % 1000 == 500 ? 0.0007 : 0.0);
        std::snprintf(line, sizeof line, "%.4f %.6f\n", x, std::sin(0.37 * static_cast<double>(i)));
        longSlipped += line;
    }
    const std::string shortFile = test::fixture("uneven/slipped.prof");
    const std::string csv = dir.write(
        "slipped.csv", "x,height\n" + [&] {
            // The same pairs with commas for spaces, under a header line, so the CSV must give the
            // same result as the short profile.
            std::string rows = test::readFile(shortFile);
            std::replace(rows.begin(), rows.end(), ' ', ',');
            return rows;
        }());
    const std::string longFile = dir.write("long.prof", longSlipped);
    for (const std::string& path : {shortFile, csv, longFile}) {
        const std::string content = test::readFile(path);
        ReadOptions options;
        // By default the heights are kept as read and the uneven spacing is only reported. This
        // load also supplies the pair and positions that the checks below compare with.
        const LoadedProfile scored = loadProfileWithReport(path, options);
        EXPECT_TRUE(scored.report.unevenSpacing) << path;
        EXPECT_FALSE(scored.report.resampled) << path;

        options.uneven = UnevenX::Refuse;
        try {
            (void)loadProfileWithReport(path, options);
            ADD_FAILURE() << path << " read";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), ErrorCode::XNotEven) << path;
            EXPECT_EQ(error.options(), std::vector{ErrorOption::Uneven});
            // The error must name the same pair, x and position as the report of the accepted
            // load, in the shortest decimal form.
            EXPECT_NE(std::string(error.what())
                          .find("pair " + std::to_string(scored.report.unevenPair) +
                                " has x = " + shortestDecimal(scored.report.unevenX) + ", the grid's x is " +
                                shortestDecimal(scored.report.expectedX)),
                      std::string::npos)
                << error.what();
        }

        options.uneven = UnevenX::Resample;
        const LoadedProfile resampled = loadProfileWithReport(path, options);
        EXPECT_TRUE(resampled.report.resampled) << path;
        EXPECT_NE(resampled.report.warningText().find("resampled linearly onto the even grid"),
                  std::string::npos);
        double xStart = 0.0;
        double xStep = 0.0;
        // resampledByHand cannot parse the header and commas of the CSV, so its expected values
        // come from the profile it was made from.
        const std::vector<float> expected =
            resampledByHand(path == csv ? test::readFile(shortFile) : content, xStart, xStep);
        EXPECT_TRUE(test::sameBits(resampled.profile.xStart, xStart)) << path;
        EXPECT_TRUE(test::sameBits(resampled.profile.xStep, xStep)) << path;
        // Must stop here on a mismatch, since the loop below indexes both arrays by the expected
        // length.
        ASSERT_EQ(resampled.profile.values.size(), expected.size()) << path;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Counted rather than checked one by one, so a fault in the long file gives one
            // failure and not hundreds of thousands.
            differing += test::sameBits(resampled.profile.values[i], expected[i]) ? 0 : 1;
        }
        EXPECT_EQ(differing, 0u) << path;
        // Only the slipped stretches move: on the grid, a sample is its pair's height.
        EXPECT_EQ(resampled.profile.values[0], scored.profile.values[0]);
        // unevenPair counts from 1, hence the - 1. This sample's x was off the grid, so its
        // interpolated height must differ from the one read, or nothing was resampled.
        EXPECT_NE(resampled.profile.values[scored.report.unevenPair - 1],
                  scored.profile.values[scored.report.unevenPair - 1]);
    }
    // x that go back have no line through them: refused even when resampling.
    ReadOptions resample;
    resample.uneven = UnevenX::Resample;
    // 200 pairs on a step of 0.1, where the third has 0.5 and the fourth goes back to 0.3. The
    // error code is the same as for a plain refusal, so the message is checked as well.
    const std::string back = dir.write(
        "back.prof", "0 1\n0.1 2\n0.5 3\n0.3 4\n0.4 5\n" + [] {
            std::string rest;
            for (int i = 5; i < 200; ++i) {
                rest += std::to_string(0.1 * i) + " 1\n";
            }
            return rest;
        }());
    try {
        (void)loadProfileWithReport(back, resample);
        ADD_FAILURE() << "x that go back resampled";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), ErrorCode::XNotEven);
        EXPECT_NE(std::string(error.what()).find("cannot be resampled"), std::string::npos) << error.what();
    }
    // Even x are left alone by every choice.
    const std::string even = test::fixture("small_surface.prof");
    // With even x, asking to resample must give exactly the heights of a plain load, with no
    // interpolation noise.
    EXPECT_EQ(loadProfileWithReport(even, resample).profile.values, loadProfile(even).values);
}

}  // namespace
}  // namespace nuvek
