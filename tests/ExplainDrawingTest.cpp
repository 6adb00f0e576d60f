#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "explain/Drawing.h"
#include "explain/LabelPlacer.h"
#include "nuvek/NumberText.h"
#include "tests/TestSupport.h"

namespace nuvek::explain {
namespace {

float lowestOf(const std::vector<ColumnRange>& columns) {
    float low = columns.front().low;
    for (const ColumnRange& c : columns) {
        low = std::min(low, c.low);
    }
    return low;
}

float highestOf(const std::vector<ColumnRange>& columns) {
    float high = columns.front().high;
    for (const ColumnRange& c : columns) {
        high = std::max(high, c.high);
    }
    return high;
}

TEST(ColumnReduction, KeepsTheGlobalExtremesAndASingleSpike) {
    std::mt19937 random(12);
    for (const std::size_t n : {1001u, 100000u, 1234567u}) {
        std::vector<float> values = test::uniformFloats(n, -1.0f, 1.0f, random);
        values[n / 3] = 40.0f;   // one sample high above everything
        values[n - 1] = -25.0f;  // and one deep at the very end
        const std::vector<ColumnRange> columns = reduceToColumns(values, 906);
        ASSERT_EQ(columns.size(), 906u);
        EXPECT_EQ(highestOf(columns), 40.0f);
        EXPECT_EQ(lowestOf(columns), -25.0f);
        EXPECT_EQ(columns.back().low, -25.0f);
        // Every column covers its own run: ranges come from the data, in order.
        for (std::size_t c = 1; c < columns.size(); ++c) {
            EXPECT_LT(columns[c - 1].first, columns[c].first);
            EXPECT_LE(columns[c].low, columns[c].high);
        }
    }
}

TEST(ColumnReduction, KeepsWhichOfLowAndHighComesFirst) {
    const std::vector<float> rising{0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<float> falling{7, 6, 5, 4, 3, 2, 1, 0};
    EXPECT_TRUE(reduceToColumns(rising, 2)[0].lowFirst);
    EXPECT_FALSE(reduceToColumns(falling, 2)[0].lowFirst);
    const std::vector<ColumnRange> halves = reduceToColumns(rising, 2);
    EXPECT_EQ(halves[0].low, 0.0f);
    EXPECT_EQ(halves[0].high, 3.0f);
    EXPECT_EQ(halves[1].low, 4.0f);
    EXPECT_EQ(halves[1].high, 7.0f);
}

TEST(ColumnReduction, ShortSignalsKeepEverySample) {
    const std::vector<float> values{3, -1, 4, -1, 5};
    const std::vector<ColumnRange> columns = reduceToColumns(values, 900);
    ASSERT_EQ(columns.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(columns[i].low, values[i]);
        EXPECT_EQ(columns[i].high, values[i]);
        EXPECT_EQ(columns[i].first, i);
    }
    EXPECT_TRUE(reduceToColumns({}, 900).empty());
}

// A step of 1, 2 or 5 times a power of ten.
bool isRoundStep(double step) {
    const double exponent = std::floor(std::log10(step));
    const double mantissa = step / std::pow(10.0, exponent);
    return std::any_of(std::begin({1.0, 2.0, 5.0, 10.0}), std::end({1.0, 2.0, 5.0, 10.0}),
                       [&](double m) { return std::fabs(mantissa - m) < 1e-9; });
}

struct AxisCase {
    double low, high;
    int maxTicks;
};

class RoundAxes : public ::testing::TestWithParam<AxisCase> {};

TEST_P(RoundAxes, RoundTicksCoverTheRange) {
    const AxisCase c = GetParam();
    const Axis axis = roundAxis(c.low, c.high, c.maxTicks);
    const std::vector<double> ticks = axis.ticks();
    EXPECT_TRUE(isRoundStep(axis.step)) << axis.step;
    EXPECT_LE(axis.low, c.low);
    EXPECT_GE(axis.high, c.high);
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_LE(ticks.size(), static_cast<std::size_t>(c.maxTicks));
    EXPECT_DOUBLE_EQ(ticks.front(), axis.low);
    EXPECT_DOUBLE_EQ(ticks.back(), axis.high);
    for (const double tick : ticks) {
        // Each tick is a whole multiple of the step and its label says exactly that number.
        const double multiple = tick / axis.step;
        EXPECT_NEAR(multiple, std::round(multiple), 1e-9);
        EXPECT_NEAR(std::strtod(axis.label(tick).c_str(), nullptr), tick, axis.step * 1e-9);
        EXPECT_EQ(axis.label(tick).find("e"), std::string::npos);
    }
    // Not needlessly coarse: a good part of the ticks allowed are used.
    EXPECT_GE(ticks.size() * 3, static_cast<std::size_t>(c.maxTicks));
}

INSTANTIATE_TEST_SUITE_P(Ticks, RoundAxes,
                         ::testing::Values(AxisCase{0.0, 199.95, 12}, AxisCase{-0.137, 0.151, 6},
                                           AxisCase{-0.0049, 0.0101, 5}, AxisCase{0.0, 1.0, 11},
                                           AxisCase{1e5, 1e5 + 1.5, 8}, AxisCase{-3e-7, 2e-7, 4},
                                           AxisCase{17.0, 17.0, 5}, AxisCase{0.0, 0.0, 5},
                                           AxisCase{-1234.5, -1000.25, 7}));

TEST(RoundAxes, KnownChoices) {
    const Axis x = roundAxis(0.0, 199.95, 12);
    EXPECT_EQ(x.step, 20.0);
    EXPECT_EQ(x.low, 0.0);
    EXPECT_EQ(x.high, 200.0);
    EXPECT_EQ(x.label(200.0), "200");
    const Axis y = roundAxis(-0.137, 0.151, 6);
    EXPECT_DOUBLE_EQ(y.step, 0.1);
    EXPECT_EQ(y.label(-0.2), "-0.2");
    EXPECT_EQ(y.label(1e-17), "0");  // never "-0.0" or "0.0"
}

TEST(RoundAxes, LabelsKeepApartOnTheirAxis) {
    // Long labels on a short axis: fewer ticks, never touching.
    for (const auto& [low, high, length] : std::vector<std::array<double, 3>>{{100000.0, 100001.5, 906.0},
                                                                              {0.0, 199.95, 906.0},
                                                                              {-0.000123, 0.000456, 300.0},
                                                                              {0.0, 1e6, 200.0}}) {
        const double charWidth = 6.4;
        const double gap = 18.0;
        const Axis axis = roundAxisForLabels(low, high, length, charWidth, gap);
        const double spacing = axis.step * length / (axis.high - axis.low);
        for (const double tick : axis.ticks()) {
            EXPECT_GE(spacing, static_cast<double>(axis.label(tick).size()) * charWidth + gap)
                << low << ".." << high << " tick " << axis.label(tick);
        }
        EXPECT_LE(axis.low, low);
        EXPECT_GE(axis.high, high);
    }
}

// Whether any point of the drawn line comes within `clearance` of the box.
bool touchesLine(const Box& box, const std::vector<Point>& line, double clearance) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        for (int s = 0; s <= 50; ++s) {
            const double t = s / 50.0;
            const double x = line[i].x + t * (line[i + 1].x - line[i].x);
            const double y = line[i].y + t * (line[i + 1].y - line[i].y);
            if (x > box.x0 - clearance && x < box.x1 + clearance && y > box.y0 - clearance &&
                y < box.y1 + clearance) {
                return true;
            }
        }
    }
    return false;
}

// Labels for markers on a dense, noisy band and on a slow wave: none covers
// the line, a marker or another label, and each stays within reach of its
// marker; one that cannot sit beside its marker gets a leader line.
TEST(LabelPlacement, LabelsKeepClearOfTheSignalTheMarkersAndEachOther) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const Box area{78.0, 30.0, 986.0, 148.0};
    struct Case {
        const char* name;
        double amplitude;  // of the noise, in drawing units
        bool leaders;      // whether the crowding forces leader lines
    };
    for (const Case c : {Case{"dense", 38.0, true}, Case{"slow", 0.0, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<Point> line;
        for (double x = area.x0; x <= area.x1; x += 0.5) {
            line.push_back({x, 89.0 + 25.0 * std::sin((x - area.x0) / 60.0) + c.amplitude * noise(random)});
        }
        LabelPlacer placer(area, line);
        std::vector<Point> markers;
        for (std::size_t i = 40; i < line.size(); i += line.size() / 12) {
            markers.push_back(line[i]);
            placer.block({line[i].x - 5.0, line[i].y - 5.0, line[i].x + 5.0, line[i].y + 5.0});
        }
        // Two markers side by side, as a flat top found twice gives them.
        markers.push_back({markers[3].x + 2.0, markers[3].y});
        std::vector<Box> placed;
        bool anyLeader = false;
        for (const Point& m : markers) {
            const LabelPlace place = placer.place(m.x, m.y, 16.4, 12.0);
            EXPECT_TRUE(place.box.inside(area));
            EXPECT_FALSE(touchesLine(place.box, line, 1.0))
                << "label at " << place.box.x0 << "," << place.box.y0;
            for (const Point& other : markers) {
                EXPECT_FALSE(
                    place.box.overlaps({other.x - 4.5, other.y - 4.5, other.x + 4.5, other.y + 4.5}));
            }
            for (const Box& before : placed) {
                EXPECT_FALSE(place.box.overlaps(before));
            }
            EXPECT_LT(
                std::hypot((place.box.x0 + place.box.x1) / 2 - m.x, (place.box.y0 + place.box.y1) / 2 - m.y),
                200.0);
            anyLeader = anyLeader || place.leader;
            placed.push_back(place.box);
        }
        EXPECT_EQ(anyLeader, c.leaders);
    }
}

// Ranges no profile of ordinary numbers gives, but one whose x rebuilt as
// x_start + i * x_step runs past the largest double does, and ranges too
// narrow or too wide for round ticks: each gets a finite axis, quickly, with
// ticks inside it that its labels tell apart.
TEST(RoundAxes, AnyRangeGetsAFiniteAxisWithTicksInsideIt) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kMax = std::numeric_limits<double>::max();
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    constexpr double kTiny = std::numeric_limits<double>::denorm_min();
    const std::vector<std::array<double, 2>> ranges{
        {0.0, kInf},   {-kInf, kInf},   {0.0, kMax},
        {-kMax, kMax}, {kMax, kMax},    {-kMax, 0.0},
        {kInf, kInf},  {-kInf, -kInf},  {kNan, kNan},
        {kNan, 1.0},   {1.0, kNan},     {kTiny, kTiny},
        {0.0, kTiny},  {-kTiny, kTiny}, {1e300, std::nextafter(1e300, kInf)},
        {-0.5, 0.5},   {99.5, 100.5},   {4.5e305, 1.79e308}};
    for (const auto& [low, high] : ranges) {
        for (const int maxTicks : {2, 3, 6, 12}) {
            SCOPED_TRACE(shortestDecimal(low) + " .. " + shortestDecimal(high) + ", at most " +
                         std::to_string(maxTicks));
            const Axis axis = roundAxis(low, high, maxTicks);
            ASSERT_TRUE(std::isfinite(axis.low) && std::isfinite(axis.high)) << axis.low << " " << axis.high;
            ASSERT_LT(axis.low, axis.high);
            const std::vector<double> ticks = axis.ticks();
            ASSERT_GE(ticks.size(), 2u);
            EXPECT_LE(ticks.size(), static_cast<std::size_t>(maxTicks));
            for (std::size_t t = 0; t < ticks.size(); ++t) {
                EXPECT_TRUE(std::isfinite(ticks[t]));
                EXPECT_GE(axis.fractionOf(ticks[t]), 0.0);
                EXPECT_LE(axis.fractionOf(ticks[t]), 1.0);
                EXPECT_LE(axis.label(ticks[t]).size(), 24u) << axis.label(ticks[t]);
                if (t > 0) {
                    EXPECT_NE(axis.label(ticks[t]), axis.label(ticks[t - 1]));
                }
            }
            // Finite data stays on the axis; an infinite end sits at its edge.
            for (const double v : {low, high}) {
                if (!std::isnan(v)) {
                    EXPECT_GE(axis.fractionOf(v), 0.0) << v;
                    EXPECT_LE(axis.fractionOf(v), 1.0) << v;
                }
            }
            EXPECT_GT(axis.tickSpacing(906.0), 0.0);
            const Axis labelled = roundAxisForLabels(low, high, 906.0, 6.4, 18.0);
            EXPECT_TRUE(std::isfinite(labelled.low) && std::isfinite(labelled.high));
            EXPECT_GE(labelled.ticks().size(), 2u);
        }
    }
}

// The x axis of a profile out to the largest double: round ticks up to the
// last that is a double, and the axis ends with the data.
TEST(RoundAxes, AnAxisToTheLargestDoubleEndsThere) {
    const Axis axis = roundAxis(0.0, std::numeric_limits<double>::infinity(), 12);
    EXPECT_EQ(axis.low, 0.0);
    EXPECT_EQ(axis.high, std::numeric_limits<double>::max());
    EXPECT_EQ(axis.step, 2e307);
    EXPECT_EQ(axis.ticks().size(), 9u);
    EXPECT_EQ(axis.label(axis.ticks().back()), "1.6e+308");
    EXPECT_EQ(axis.label(axis.ticks()[1]), "2.0e+307");
}

TEST(EscapeText, ShowsMarkupCharactersAsWritten) {
    EXPECT_EQ(escapeText("a<b & \"c\" 'd'>"), "a&lt;b &amp; &quot;c&quot; &#39;d&#39;&gt;");
    EXPECT_EQ(escapeText("&amp;"), "&amp;amp;");  // escaped once more, not taken for an entity
    EXPECT_EQ(escapeText("plain/path_1.prof"), "plain/path_1.prof");
    EXPECT_EQ(escapeText("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");  // UTF-8 passes untouched
}

// File names are bytes; the page is declared UTF-8. What is not UTF-8
// becomes U+FFFD, as in the JSON report.
TEST(EscapeText, ReplacesBytesThatAreNotUtf8) {
    const std::string replacement = "\xef\xbf\xbd";
    EXPECT_EQ(escapeText("caf\xe9.prof"), "caf" + replacement + ".prof");
    EXPECT_EQ(escapeText("part\xff\xfe<1>.prof"), "part" + replacement + replacement + "&lt;1&gt;.prof");
    EXPECT_EQ(escapeText("cut \xc3"), "cut " + replacement);  // a sequence cut short at the end
    EXPECT_EQ(escapeText("\xe2\x82\xac 5"), "\xe2\x82\xac 5");
}

TEST(NumberText, ExactReadsBackAndReadableMatchesTheResultLine) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::uint64_t> bits;
    for (int i = 0; i < 10000; ++i) {
        double value = 0.0;
        const std::uint64_t pattern = bits(random);
        std::memcpy(&value, &pattern, sizeof value);
        if (!std::isfinite(value)) {
            continue;
        }
        EXPECT_TRUE(test::sameBits(std::strtod(shortestDecimal(value).c_str(), nullptr), value))
            << shortestDecimal(value);
    }
    EXPECT_EQ(readable(1.551490123), "1.55149");
    EXPECT_EQ(readable(2.2342742745724325e-07), "2.23427e-07");
    EXPECT_EQ(coordinate(12.345), "12.3");
}

}  // namespace
}  // namespace nuvek::explain
