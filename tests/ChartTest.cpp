// The control charts' rules and limits on small series made by hand, where
// the answer can be read off the numbers.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch/chart/ChartCommand.h"
#include "batch/chart/ControlChart.h"

namespace nuvek::batch::chart {
namespace {

// Feeds short series to the chart functions and compares their flags, limits and groupings with
// values worked out by hand. The rule checks give the centre and sigma directly. The limit checks
// let the chart derive both from a baseline and then judge the points with them. Subgroup charts
// take index lists into one shared vector of values, and the series check splits tagged
// measurements before they are charted. The four constants are bits of one flag byte, so a point
// that completes several patterns carries them ORed together.
constexpr std::uint8_t R1 = kBeyondThreeSigma, R2 = kTwoOfThree, R3 = kFourOfFive, R4 = kEightOnOneSide;

struct RuleCase {
    const char* name;
    // Must have as many entries as `flags`: the two are matched point by point.
    std::vector<double> values;  // against centre 0 and sigma 1
    std::vector<std::uint8_t> flags;
};

// A flag needs the judged point itself to lie beyond the limit. In {2.5, 2.1, 0.3} the last window
// of three still holds two points beyond 2 sigma, yet 0.3 stays unflagged and the flag sits on
// 2.1. Both points must also lie on the same side, and a pattern may complete before its window is
// full, as four points beyond 1 sigma do without a fifth.
TEST(ChartRules, EachRuleFlagsThePointThatCompletesItsPattern) {
    const std::vector<RuleCase> cases = {
        {"beyond 3 sigma above and below", {0.5, 3.1, 0.2, -3.2}, {0, R1, 0, R1}},
        {"exactly 3 sigma is not beyond", {3.0, -3.0}, {0, 0}},
        {"2 of 3 beyond 2 sigma, one between", {2.5, 0.0, 2.1}, {0, 0, R2}},
        {"the first two points beyond 2 sigma", {2.5, 2.1, 0.3}, {0, R2, 0}},
        {"2 of 3 beyond 2 sigma on opposite sides", {2.5, 0.0, -2.1}, {0, 0, 0}},
        {"2 beyond 2 sigma four points apart", {2.5, 0.0, 0.0, 2.1}, {0, 0, 0, 0}},
        {"exactly 2 sigma is not beyond", {2.0, 2.0, 2.0}, {0, 0, 0}},
        {"4 of 5 beyond 1 sigma", {-1.5, -1.2, -0.5, -1.1, -1.3}, {0, 0, 0, 0, R3}},
        {"3 of 5 beyond 1 sigma", {1.5, 1.2, 0.5, 0.1, 1.3}, {0, 0, 0, 0, 0}},
        {"the first four beyond 1 sigma", {1.5, 1.2, 1.1, 1.3}, {0, 0, 0, R3}},
        {"8 in a row above", {0.1, 0.2, 0.1, 0.3, 0.1, 0.2, 0.1, 0.4, 0.1}, {0, 0, 0, 0, 0, 0, 0, R4, R4}},
        {"7 below then a point on the centre line",
         {-0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1, 0.0, -0.1},
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"7 above, one below, 1 above",
         {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, -0.1, 0.1},
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a run ending beyond every limit",
         {0.5, 0.5, 0.5, 1.5, 0.5, 1.5, 2.5, 3.5},
         {0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(R1 | R2 | R3 | R4)}},
    };
    for (const RuleCase& c : cases) {
        EXPECT_EQ(westernElectricFlags(c.values, 0.0, 1.0), c.flags) << c.name;
    }
    // Another centre and sigma: the same pattern scaled.
    EXPECT_EQ(
        westernElectricFlags(std::vector<double>{10.0, 10.0 + 2.5 * 0.2, 10.0, 10.0 + 2.1 * 0.2}, 10.0, 0.2),
        (std::vector<std::uint8_t>{0, 0, 0, R2}));
    // The bits become rule numbers in ascending order, separated by a blank; no bits give an empty
    // text.
    EXPECT_EQ(ruleNumbers(R1 | R3), "1 3");
    EXPECT_EQ(ruleNumbers(0), "");
}

TEST(ChartLimits, ComeFromTheBaselineAndJudgeEveryPoint) {
    // Baseline: 11, 9, 11, 9, ... mean 10, every moving range 2.
    std::vector<double> values;
    values.reserve(21);
    for (int i = 0; i < 20; ++i) {
        values.push_back(i % 2 == 0 ? 11.0 : 9.0);
    }
    values.push_back(30.0);  // after the baseline: flagged, and no part of the limits
    // Sigma is the mean moving range over 1.128, here 2 / 1.128 or about 1.773, which puts the
    // upper limit near 15.32. With the last argument, 16, as the upper bound for Cpu, the result
    // is (16 - 10) / (3 * 1.773), about 1.128.
    const auto chart = individualsChart(values, 20, 16.0);
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->baseline, 20u);
    EXPECT_DOUBLE_EQ(chart->individuals.centre, 10.0);
    EXPECT_DOUBLE_EQ(chart->sigma, 2.0 / 1.128);
    EXPECT_DOUBLE_EQ(chart->individuals.upper, 10.0 + 3.0 * 2.0 / 1.128);
    EXPECT_DOUBLE_EQ(chart->individuals.lower, 10.0 - 3.0 * 2.0 / 1.128);
    EXPECT_DOUBLE_EQ(chart->movingRange.centre, 2.0);
    EXPECT_DOUBLE_EQ(chart->movingRange.upper, 3.267 * 2.0);
    EXPECT_EQ(chart->movingRange.lower, 0.0);
    // 21 points have 20 moving ranges, one fewer than points; the last is |30 - 9| = 21, although
    // it lies outside the baseline.
    ASSERT_EQ(chart->movingRanges.size(), 20u);
    EXPECT_EQ(chart->movingRanges.back(), 21.0);
    // The value 30 breaks rule 1 alone: the points before it lie 1 from the centre, less than one
    // sigma, and alternate sides, so no other pattern completes.
    EXPECT_EQ(chart->flags.back(), R1);
    ASSERT_TRUE(chart->cpu);
    EXPECT_DOUBLE_EQ(*chart->cpu, 6.0 / (3.0 * 2.0 / 1.128));

    // A baseline longer than the series takes all of it; fewer than 2 points give no chart.
    EXPECT_EQ(individualsChart(std::vector<double>{1.0, 2.0, 4.0}, 20, std::nullopt)->baseline, 3u);
    EXPECT_FALSE(individualsChart(std::vector<double>{1.0}, 20, std::nullopt));
    EXPECT_FALSE(individualsChart(std::vector<double>{}, 20, std::nullopt));
    // Equal scores: sigma 0, no Cpu rather than an infinite one.
    const auto flat = individualsChart(std::vector<double>{5.0, 5.0, 5.0}, 20, 6.0);
    ASSERT_TRUE(flat);
    EXPECT_FALSE(flat->cpu);
    // The limits collapse onto the centre here, and a point equal to a limit is not beyond it.
    EXPECT_EQ(flat->flags, (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST(ChartSubgroups, ChartTheMostCommonSizeWithItsConstants) {
    // Three subgroups of 3 and one of 2: the one of 2 is left out.
    const std::vector<double> values = {1.0, 2.0, 3.0, 2.0, 2.0, 5.0, 3.0, 4.0, 2.0, 7.0, 9.0};
    // The numbers are indices into `values`, so group b is 2, 2, 5 with mean 3 and range 3.
    const std::vector<Subgroup> groups = {
        {"a", {0, 1, 2}}, {"b", {3, 4, 5}}, {"c", {6, 7, 8}}, {"d", {9, 10}}};
    const auto chart = xBarRChart(values, groups, 20);
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->size, 3u);
    EXPECT_EQ(chart->leftOut, 1u);
    ASSERT_EQ(chart->points.size(), 3u);
    EXPECT_DOUBLE_EQ(chart->points[1].mean, 3.0);
    EXPECT_DOUBLE_EQ(chart->points[1].range, 3.0);
    // Means 2, 3, 3; ranges 2, 3, 2.
    EXPECT_DOUBLE_EQ(chart->mean.centre, 8.0 / 3.0);
    EXPECT_DOUBLE_EQ(chart->range.centre, 7.0 / 3.0);
    // The centres are averages over the three charted subgroups. With the constants for size 3 the
    // limits are 2.667 + 1.023 * 2.333, about 5.05, for the mean and 2.574 * 2.333, about 6.01,
    // for the range.
    EXPECT_DOUBLE_EQ(chart->mean.upper, 8.0 / 3.0 + 1.023 * 7.0 / 3.0);
    EXPECT_DOUBLE_EQ(chart->range.upper, 2.574 * 7.0 / 3.0);
    EXPECT_EQ(chart->range.lower, 0.0);

    EXPECT_EQ(subgroupConstants(5)->a2, 0.577);
    EXPECT_EQ(subgroupConstants(10)->d3, 0.223);
    EXPECT_FALSE(subgroupConstants(1));
    EXPECT_FALSE(subgroupConstants(26));
    // Subgroups of one measurement have no range to chart.
    EXPECT_FALSE(xBarRChart(values, {{"a", {0}}, {"b", {1}}}, 20));
}

TEST(ChartSeries, OneSeriesATagValueAndOptionsText) {
    const auto no = std::make_shared<const std::string>("threshold=no");
    const auto yes = std::make_shared<const std::string>("threshold=yes");
    const auto s1 = std::make_shared<const Tags>(Tags{{"station", "S1"}});
    std::vector<Measurement> all = {
        {1.0, "a", "2026-01-01T00:00:00Z", s1, no},
        {2.0, "b", "2026-01-02T00:00:00Z", std::make_shared<const Tags>(Tags{{"station", "S2"}}), no},
        {3.0, "c", "2026-01-03T00:00:00Z", nullptr, no},
        {4.0, "d", "2026-01-04T00:00:00Z", s1, yes},
        {5.0, "e", "2026-01-05T00:00:00Z", s1, no},
    };
    ChartSettings settings;
    settings.by = "station";
    std::size_t withoutTag = 0;
    // The key is the tag value together with the options text, so S1 splits in two when its
    // threshold differs, and a and e share a series although d lies between them. Measurement c
    // has no tags and is counted instead of charted.
    const std::vector<ChartedSeries> series = chartSeries(all, settings, withoutTag);
    EXPECT_EQ(withoutTag, 1u);
    ASSERT_EQ(series.size(), 3u);
    EXPECT_EQ(series[0].name, "S1");
    EXPECT_EQ(series[0].options, "threshold=no");
    EXPECT_EQ(series[0].scores, (std::vector<double>{1.0, 5.0}));
    EXPECT_EQ(series[1].options, "threshold=yes");
    EXPECT_EQ(series[2].name, "S2");
    EXPECT_FALSE(series[2].individuals);  // one point
}

// Missing times and seconds are filled with zeros, a blank may stand for the T, and a final Z is
// dropped. An offset such as +02:00 is refused, not converted.
TEST(ChartTimes, SinceAndUntilTakeUtcDatesAndTimes) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"2026-05-04", "2026-05-04T00:00:00"},
        {"2026-05-04T07:30", "2026-05-04T07:30:00"},
        {"2026-05-04 07:30:15Z", "2026-05-04T07:30:15"},
        {"2026-13-04", std::nullopt},
        {"2026-05-04T24:00", std::nullopt},
        {"2026-05-04T07:30:15+02:00", std::nullopt},
        {"04.05.2026", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, canonical] : cases) {
        EXPECT_EQ(canonicalTime(text), canonical) << text;
    }
}

}  // namespace
}  // namespace nuvek::batch::chart
