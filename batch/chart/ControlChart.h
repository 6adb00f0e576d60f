#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Shewhart control charts of a series of scores in measurement order: the
// individuals and moving-range charts, the X-bar and R charts of subgroups,
// the Western Electric rules and the one-sided capability. Pure functions of
// their numbers, so that an independent computation can check each.
namespace nuvek::batch::chart {

// d2 of a moving range of two points: sigma is estimated as the mean moving
// range over d2.
inline constexpr double kD2 = 1.128;
// D4 of a range of two points: the moving-range chart's upper limit over its centre.
inline constexpr double kMovingRangeD4 = 3.267;
inline constexpr std::size_t kDefaultBaseline = 20;

// The Western Electric rules, one bit each, as a point's flags hold them.
enum Rule : std::uint8_t {
    kBeyondThreeSigma = 1,  // the point beyond 3 sigma
    kTwoOfThree = 2,        // 2 of the last 3 beyond 2 sigma on one side, this one among them
    kFourOfFive = 4,        // 4 of the last 5 beyond 1 sigma on one side, this one among them
    kEightOnOneSide = 8,    // the last 8 on one side of the centre line
};
inline constexpr int kRuleCount = 4;

// The rule numbers (1 to 4) a point's flags hold, as "1 3"; "" for none.
[[nodiscard]] std::string ruleNumbers(std::uint8_t flags);

// The flags of every point against a centre line and sigma. A point flagged
// by a rule of several points completes the pattern: the window ends at it
// (and holds the points there are near the start, so that the first two
// points beyond 2 sigma are flagged). "Beyond" is strictly beyond; a point
// on the centre line is on neither side and ends a run.
[[nodiscard]] std::vector<std::uint8_t> westernElectricFlags(std::span<const double> values, double centre,
                                                             double sigma);

struct Limits {
    double centre = 0.0, lower = 0.0, upper = 0.0;
};

// The individuals and moving-range charts. The limits come from the first
// `baseline` points (all of them where there are fewer); every point is
// judged against them.
struct IndividualsChart {
    std::size_t baseline = 0;
    double sigma = 0.0;  // mean moving range of the baseline over d2
    Limits individuals;  // baseline mean, +- 3 sigma
    Limits movingRange;  // mean moving range, 0 and D4 times it
    // |x[i] - x[i - 1]|, for i from 1: movingRanges[i - 1] belongs to point i.
    std::vector<double> movingRanges;
    std::vector<std::uint8_t> flags;  // one a point
    std::optional<double> cpu;        // with an upper tolerance limit and sigma > 0
};

// nullopt for fewer than 2 points (or a baseline of fewer than 2): no
// moving range to estimate sigma from.
[[nodiscard]] std::optional<IndividualsChart> individualsChart(std::span<const double> values,
                                                               std::size_t baseline,
                                                               std::optional<double> upperLimit);

// (L - mean) / (3 sigma); nullopt where sigma is not above 0.
[[nodiscard]] std::optional<double> upperCapability(double limit, double mean, double sigma);

// The X-bar and R constants of a subgroup size, from the tables of
// Shewhart charts; nullopt outside 2 to 25.
struct SubgroupConstants {
    double a2 = 0.0, d3 = 0.0, d4 = 0.0;
};
[[nodiscard]] std::optional<SubgroupConstants> subgroupConstants(std::size_t size);
inline constexpr std::size_t kLargestSubgroup = 25;

// One subgroup: the members' places in the series, in measurement order.
struct Subgroup {
    std::string key;
    std::vector<std::size_t> members;
};

struct SubgroupPoint {
    std::size_t subgroup = 0;  // its place among the subgroups given
    double mean = 0.0, range = 0.0;
};

// The X-bar and R charts of the subgroups of the most common size (the
// larger on a tie), in the order given; subgroups of other sizes are left
// out, counted. Limits from the first `baseline` subgroups charted.
struct XBarRChart {
    std::size_t size = 0;  // members of each subgroup charted
    std::size_t baseline = 0;
    std::size_t leftOut = 0;  // subgroups of another size
    SubgroupConstants constants;
    std::vector<SubgroupPoint> points;
    Limits mean;                          // grand mean, +- A2 times the mean range
    Limits range;                         // mean range, D3 and D4 times it
    std::vector<std::uint8_t> meanFlags;  // the rules on the means, sigma of a mean = A2 R / 3
    std::vector<bool> rangeBeyond;        // a range outside its limits
};

// nullopt where no size from 2 to 25 has a subgroup.
[[nodiscard]] std::optional<XBarRChart> xBarRChart(std::span<const double> values,
                                                   const std::vector<Subgroup>& subgroups,
                                                   std::size_t baseline);

using Tags = std::map<std::string, std::string>;

// One scored measurement as the record holds it.
struct Measurement {
    double score = 0.0;
    std::string path;
    std::string measured;  // UTC, ISO 8601
    // Its tags: one map shared by the measurements that have the same (a
    // run's, a folder's), null for none.
    std::shared_ptr<const Tags> tags;
    // How it was read and analysed, as the record's runs keep it: one text
    // shared by the many measurements of a run.
    std::shared_ptr<const std::string> options;

    // The value of the tag `key`, null where it has none.
    [[nodiscard]] const std::string* tag(const std::string& key) const;
};

struct ChartSettings {
    std::optional<std::string> by;        // one series a value of this tag
    std::optional<std::string> subgroup;  // X-bar and R charts of the measurements sharing this tag's value
    std::size_t baseline = kDefaultBaseline;
    std::optional<double> limit;  // the upper tolerance limit of the score
};

// One series and its charts.
struct ChartedSeries {
    std::string name;     // the value of the --by tag; "" without --by
    std::string options;  // the options its scores were made with
    std::vector<Measurement> measurements;
    std::vector<double> scores;
    std::optional<IndividualsChart> individuals;
    std::vector<Subgroup> subgroups;  // with --subgroup, in the order of their first measurement
    std::size_t withoutSubgroupTag = 0;
    std::optional<XBarRChart> xBarR;
};

// The series of the measurements (in measurement order): one, or one a
// value of the --by tag in the order of the values; measurements without
// that tag are left out and counted in `withoutByTag`. Scores made with
// other options (a threshold, other units) are not comparable: each options
// text has series of its own.
[[nodiscard]] std::vector<ChartedSeries> chartSeries(std::vector<Measurement> measurements,
                                                     const ChartSettings& settings,
                                                     std::size_t& withoutByTag);

}  // namespace nuvek::batch::chart
