/*
 * Sorts measurements into series and computes the control charts of each. chartSeries groups by
 * tag value and options text, then hands each group to charted, which lines up a score with every
 * measurement and builds the individuals chart and, where a subgroup tag is set, the X-bar and R
 * charts. Both kinds of chart take centre and limits from their baseline alone, then pass all
 * their points to westernElectricFlags. Subgroups refer to measurements by position, so scores and
 * measurements must stay in the same order. Nothing is kept between calls.
 */
#include "batch/chart/ControlChart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace nuvek::batch::chart {
namespace {

// Left to right, as the tests' own computation sums.
double meanOf(std::span<const double> values) {
    // An empty span would divide zero by zero; individualsChart rules that out by requiring two
    // baseline points, hence at least one range.
    double sum = 0.0;
    for (const double v : values) {
        sum += v;
    }
    return sum / static_cast<double>(values.size());
}

// Which side of the centre beyond `k` sigma: +1 above, -1 below, 0 neither.
int sideBeyond(double value, double centre, double sigma, double k) {
    // Both comparisons are strict, so a point exactly on a limit counts as inside. With sigma 0
    // the band shrinks to the centre line and any value off it is beyond for every k.
    if (value > centre + k * sigma) {
        return 1;
    }
    if (value < centre - k * sigma) {
        return -1;
    }
    return 0;
}

// Whether at least `needed` of the `window` points ending at `last` lie
// beyond k sigma on the side of the last one, the last one among them. Near
// the start the window holds the points there are: two points beyond 2
// sigma are 2 of 3 whatever the third.
bool beyondInWindow(std::span<const double> values, std::size_t last, std::size_t window, std::size_t needed,
                    double centre, double sigma, double k) {
    const int side = sideBeyond(values[last], centre, sigma, k);
    if (side == 0) {
        return false;
    }
    std::size_t count = 0;
    // The comparison comes before the subtraction because the index is unsigned and would wrap.
    // For a window of 3, last = 4 starts at 2, while last = 1 starts at 0.
    for (std::size_t i = last + 1 >= window ? last + 1 - window : 0; i <= last; ++i) {
        // Points beyond on the opposite side don't count: +2.5 then -2.5 sigma gives 1, not 2.
        count += sideBeyond(values[i], centre, sigma, k) == side ? 1 : 0;
    }
    return count >= needed;
}

constexpr std::size_t kRunLength = 8;

}  // namespace

std::string ruleNumbers(std::uint8_t flags) {
    std::string text;
    for (int rule = 0; rule < kRuleCount; ++rule) {
        // Bit number `rule` must match the order of the Rule values: flags 5 has bits 0 and 2 set
        // and gives "1 3".
        if ((flags & (1u << rule)) != 0) {
            if (!text.empty()) {
                text += ' ';
            }
            text += static_cast<char>('1' + rule);
        }
    }
    return text;
}

std::vector<std::uint8_t> westernElectricFlags(std::span<const double> values, double centre, double sigma) {
    std::vector<std::uint8_t> flags(values.size(), 0);
    std::size_t run = 0;
    int runSide = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint8_t f = 0;
        if (sideBeyond(values[i], centre, sigma, 3.0) != 0) {
            f |= kBeyondThreeSigma;
        }
        if (beyondInWindow(values, i, 3, 2, centre, sigma, 2.0)) {
            f |= kTwoOfThree;
        }
        if (beyondInWindow(values, i, 5, 4, centre, sigma, 1.0)) {
            f |= kFourOfFive;
        }
        const int side = values[i] > centre ? 1 : (values[i] < centre ? -1 : 0);
        // Sides +, +, 0, +, - give runs of 1, 2, 0, 1, 1: a change of side starts again at 1 with
        // the current point, a point on the centre at 0.
        run = side != 0 && side == runSide ? run + 1 : (side != 0 ? 1 : 0);
        runSide = side;
        // The run isn't reset once it reaches 8, so the ninth and later points on that side are
        // flagged too.
        if (run >= kRunLength) {
            f |= kEightOnOneSide;
        }
        flags[i] = f;
    }
    return flags;
}

std::optional<double> upperCapability(double limit, double mean, double sigma) {
    // Written as a negation so that a NaN sigma is turned away along with zero and negative ones.
    if (!(sigma > 0.0)) {
        return std::nullopt;
    }
    // Limit 10, mean 7 and sigma 1 give 1.0; a mean above the limit gives a negative result.
    return (limit - mean) / (3.0 * sigma);
}

std::optional<IndividualsChart> individualsChart(std::span<const double> values, std::size_t baseline,
                                                 std::optional<double> upperLimit) {
    const std::size_t used = std::min(baseline, values.size());
    if (used < 2) {
        return std::nullopt;
    }
    IndividualsChart chart;
    chart.baseline = used;
    chart.movingRanges.reserve(values.size() - 1);
    for (std::size_t i = 1; i < values.size(); ++i) {
        chart.movingRanges.push_back(std::fabs(values[i] - values[i - 1]));
    }
    // The first `used` points have used - 1 ranges between them. The next range reaches a point
    // outside the baseline and must not affect sigma.
    const double meanRange = meanOf(std::span(chart.movingRanges).first(used - 1));
    // Baseline values 10, 12, 11 have ranges 2 and 1, mean 1.5, so sigma is about 1.33 and the
    // limits are 11 +- 3.99.
    chart.sigma = meanRange / kD2;
    const double centre = meanOf(values.first(used));
    chart.individuals = {centre, centre - 3.0 * chart.sigma, centre + 3.0 * chart.sigma};
    chart.movingRange = {meanRange, 0.0, kMovingRangeD4 * meanRange};
    chart.flags = westernElectricFlags(values, centre, chart.sigma);
    if (upperLimit) {
        chart.cpu = upperCapability(*upperLimit, centre, chart.sigma);
    }
    return chart;
}

std::optional<SubgroupConstants> subgroupConstants(std::size_t size) {
    // A2, D3 and D4 for subgroups of 2 to 25, as the standard tables give them.
    static constexpr std::array<SubgroupConstants, kLargestSubgroup - 1> kTable{{
        {1.880, 0.000, 3.267}, {1.023, 0.000, 2.574}, {0.729, 0.000, 2.282}, {0.577, 0.000, 2.114},
        {0.483, 0.000, 2.004}, {0.419, 0.076, 1.924}, {0.373, 0.136, 1.864}, {0.337, 0.184, 1.816},
        {0.308, 0.223, 1.777}, {0.285, 0.256, 1.744}, {0.266, 0.283, 1.717}, {0.249, 0.307, 1.693},
        {0.235, 0.328, 1.672}, {0.223, 0.347, 1.653}, {0.212, 0.363, 1.637}, {0.203, 0.378, 1.622},
        {0.194, 0.391, 1.608}, {0.187, 0.403, 1.597}, {0.180, 0.415, 1.585}, {0.173, 0.425, 1.575},
        {0.167, 0.434, 1.566}, {0.162, 0.443, 1.557}, {0.157, 0.451, 1.548}, {0.153, 0.459, 1.541},
    }};
    if (size < 2 || size > kLargestSubgroup) {
        return std::nullopt;
    }
    // The table starts at size 2, so size 5 reads entry 3, whose A2 is 0.577.
    return kTable[size - 2];
}

std::optional<XBarRChart> xBarRChart(std::span<const double> values, const std::vector<Subgroup>& subgroups,
                                     std::size_t baseline) {
    std::map<std::size_t, std::size_t> sizes;
    for (const Subgroup& s : subgroups) {
        // Sizes without constants are never candidates, however common, which is why the constants
        // of the chosen size can be dereferenced below.
        if (subgroupConstants(s.members.size())) {
            ++sizes[s.members.size()];
        }
    }
    if (sizes.empty()) {
        return std::nullopt;
    }
    XBarRChart chart;
    std::size_t most = 0;
    for (const auto& [size, count] : sizes) {
        if (count >= most) {  // ascending sizes: the larger wins a tie
            most = count;
            chart.size = size;
        }
    }
    chart.constants = *subgroupConstants(chart.size);
    for (std::size_t g = 0; g < subgroups.size(); ++g) {
        const std::vector<std::size_t>& members = subgroups[g].members;
        if (members.size() != chart.size) {
            ++chart.leftOut;
            continue;
        }
        double sum = 0.0;
        double low = values[members.front()];
        double high = low;
        for (const std::size_t m : members) {
            sum += values[m];
            low = std::min(low, values[m]);
            high = std::max(high, values[m]);
        }
        // The subgroup's own place is stored because left-out subgroups make it differ from the
        // position in `points`.
        chart.points.push_back({g, sum / static_cast<double>(chart.size), high - low});
    }
    // A baseline of 0 is raised to 1, and the chosen size has at least one subgroup, so the
    // divisions below never see zero.
    chart.baseline = std::min(std::max<std::size_t>(baseline, 1), chart.points.size());
    double meanSum = 0.0;
    double rangeSum = 0.0;
    for (std::size_t i = 0; i < chart.baseline; ++i) {
        meanSum += chart.points[i].mean;
        rangeSum += chart.points[i].range;
    }
    const double grand = meanSum / static_cast<double>(chart.baseline);
    const double meanRange = rangeSum / static_cast<double>(chart.baseline);
    const SubgroupConstants& k = chart.constants;
    chart.mean = {grand, grand - k.a2 * meanRange, grand + k.a2 * meanRange};
    chart.range = {meanRange, k.d3 * meanRange, k.d4 * meanRange};
    std::vector<double> means;
    means.reserve(chart.points.size());
    for (const SubgroupPoint& p : chart.points) {
        means.push_back(p.mean);
        chart.rangeBeyond.push_back(p.range > chart.range.upper || p.range < chart.range.lower);
    }
    // A2 times the mean range is the three-sigma distance, so a third of it is passed. With A2
    // 0.577 and mean range 3, the distance is 1.731 and sigma 0.577.
    chart.meanFlags = westernElectricFlags(means, grand, k.a2 * meanRange / 3.0);
    return chart;
}

const std::string* Measurement::tag(const std::string& key) const {
    if (!tags) {
        return nullptr;
    }
    const auto found = tags->find(key);
    return found != tags->end() ? &found->second : nullptr;
}

namespace {

std::vector<Subgroup> subgroupsOf(const std::vector<Measurement>& measurements, const std::string& tag,
                                  std::size_t& withoutTag) {
    std::vector<Subgroup> subgroups;
    std::map<std::string, std::size_t> byKey;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        const std::string* value = measurements[i].tag(tag);
        if (value == nullptr) {
            ++withoutTag;
            continue;
        }
        // The size before the push is the new subgroup's index; a known key keeps its old one.
        // Tags A, B, A give A members 0 and 2, and B member 1, so members needn't be adjacent.
        const auto [at, added] = byKey.try_emplace(*value, subgroups.size());
        if (added) {
            subgroups.push_back({*value, {}});
        }
        subgroups[at->second].members.push_back(i);
    }
    return subgroups;
}

ChartedSeries charted(std::string name, std::string options, std::vector<Measurement> measurements,
                      const ChartSettings& settings) {
    ChartedSeries series;
    series.name = std::move(name);
    series.options = std::move(options);
    series.measurements = std::move(measurements);
    series.scores.reserve(series.measurements.size());
    // Reads the series' own vector, since the parameter has been moved from.
    for (const Measurement& m : series.measurements) {
        series.scores.push_back(m.score);
    }
    series.individuals = individualsChart(series.scores, settings.baseline, settings.limit);
    if (settings.subgroup) {
        series.subgroups = subgroupsOf(series.measurements, *settings.subgroup, series.withoutSubgroupTag);
        series.xBarR = xBarRChart(series.scores, series.subgroups, settings.baseline);
    }
    return series;
}

}  // namespace

std::vector<ChartedSeries> chartSeries(std::vector<Measurement> measurements, const ChartSettings& settings,
                                       std::size_t& withoutByTag) {
    withoutByTag = 0;
    // By tag value, then by options text; a key is copied only when it is new.
    std::map<std::string, std::map<std::string, std::vector<Measurement>>> byKey;
    const std::string none;
    for (Measurement& m : measurements) {
        const std::string* value = &none;
        if (settings.by) {
            value = m.tag(*settings.by);
            if (value == nullptr) {
                ++withoutByTag;
                continue;
            }
        }
        auto series = byKey.find(*value);
        if (series == byKey.end()) {
            series = byKey.emplace(*value, std::map<std::string, std::vector<Measurement>>()).first;
        }
        const std::string& options = m.options ? *m.options : none;
        auto members = series->second.find(options);
        if (members == series->second.end()) {
            members = series->second.emplace(options, std::vector<Measurement>()).first;
        }
        // Appending keeps measurement order within each series, which the moving ranges and runs
        // depend on. The move comes last because `value` and `options` are read through `m`.
        members->second.push_back(std::move(m));
    }
    std::vector<ChartedSeries> all;
    for (auto& [value, byOptions] : byKey) {
        for (auto& [options, members] : byOptions) {
            // Map keys are const and get copied, while the measurements are moved. One tag value
            // with two options texts yields two neighbouring series of the same name.
            all.push_back(charted(value, options, std::move(members), settings));
        }
    }
    return all;
}

}  // namespace nuvek::batch::chart
