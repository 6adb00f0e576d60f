/*
 * Pins down which samples findExtrema reports and in what order. Rows of ExtremaCase feed a
 * parameterised test that compares both output lists exactly, so order and duplicates count. Two
 * separate tests cover lists that already hold entries and inputs for which the scan must throw.
 */
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "nuvek/Reference.h"

namespace nuvek {
namespace {

struct ExtremaCase {
    // Also becomes the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<float> band;
    double xStep;
    bool excludeEdges;
    double edgeMargin;
    // Maxima must be positive and minima negative: in {5, 1, 2, 1, 5} the dips to 1 are not
    // listed.
    std::vector<float> values;
    // Parallel to values: entry k is the position in band of value k.
    std::vector<std::int32_t> indices;
};

void PrintTo(const ExtremaCase& c, std::ostream* os) {
    *os << c.name;
}

class ExtremaCases : public ::testing::TestWithParam<ExtremaCase> {};

TEST_P(ExtremaCases, AppendsMaximaThenMinima) {
    const ExtremaCase& c = GetParam();
    AnalysisOptions options;
    options.excludeEdges = c.excludeEdges;
    options.edgeMargin = c.edgeMargin;
    std::list<float> values;
    std::list<std::int32_t> indices;
    findExtrema(options, Profile(c.band, c.xStep, 0.0), values, indices);
    EXPECT_EQ(std::vector<float>(values.begin(), values.end()), c.values);
    EXPECT_EQ(std::vector<std::int32_t>(indices.begin(), indices.end()), c.indices);
}

// Ordered comparisons with NaN are false, so in {1, NaN, 3, 1} the 3 is no maximum although it
// exceeds its right neighbour.
const float kNan = std::numeric_limits<float>::quiet_NaN();

// n zero samples with a single 1 at `peak`.
std::vector<float> peakAt(std::size_t n, std::size_t peak) {
    std::vector<float> v(n, 0.0f);
    // Unchecked access: peak must be below n.
    v[peak] = 1.0f;
    return v;
}

// A margin divided by the step gives a sample position: 2.0 / 0.75 puts the bounds of ten samples
// near 2.67 and 9 - 2.67 = 6.33. Sample 6 is then both upper end and interior, hence listed twice.
// Margin 3.5 over seven samples crosses the bounds at 3.5 and 2.5; sample 3 is compared only with
// the next one and sample 2 only with the one before, so the 1 counts despite the 4 beside it.
INSTANTIATE_TEST_SUITE_P(
    Extrema, ExtremaCases,
    ::testing::Values(
        ExtremaCase{"FlatTopCountsOnceAtItsLastSample",
                    {1, 0.5f, 2, 2, -1, -1, -3, 0.5f, 0.25f},
                    1.0,
                    false,
                    0.0,
                    {1, 2, 0.5f, -3},
                    {0, 3, 7, 6}},
        ExtremaCase{"EndMaximaComeFirst", {5, 1, 2, 1, 5}, 1.0, false, 0.0, {5, 5, 2}, {0, 4, 2}},
        ExtremaCase{"FallingStaircase", {3, 2, 2, 1}, 1.0, false, 0.0, {3, 2}, {0, 2}},
        ExtremaCase{"RisingStaircaseOfNegatives", {-3, -2, -2, -1}, 1.0, false, 0.0, {-3, -2}, {0, 2}},
        ExtremaCase{"EndEqualToNeighbourIsNone", {2, 2, 1, 1}, 1.0, false, 0.0, {2}, {1}},
        ExtremaCase{"ZeroAndNanAreNone", {0, -1, kNan, -1, 0, 1, 0}, 1.0, false, 0.0, {1}, {5}},
        ExtremaCase{"NanNeighbourBlocks", {1, kNan, 3, 1, kNan, 2, 1}, 1.0, false, 0.0, {}, {}},
        ExtremaCase{
            "FractionalBoundsAppendTwice", {0, 0, 0, 0, 0, 1, 3, 1, 0, 0}, 0.75, true, 2.0, {3, 3}, {6, 6}},
        ExtremaCase{"BoundsThatMeetAppendTwice", {0, 1, 0, 2, 0, 1, 0}, 1.0, true, 3.0, {2, 2}, {3, 3}},
        ExtremaCase{"CrossedBoundsTestOnlyTheEnds", {0, 0, 1, 4, 2, 0, 0}, 1.0, true, 3.5, {4, 1}, {3, 2}},
        ExtremaCase{"ZeroMarginScansEverything", {5, 1, 2, 1, 5}, 1.0, true, 0.0, {5, 5, 2}, {0, 4, 2}},
        // lo is the double below 16: lo + 1 rounds to 17, so sample 16 is
        // neither the lower end (15) nor in the interior (from 17).
        ExtremaCase{
            "LowerBoundJustBelowAPowerOfTwo", peakAt(65, 16), 1.0, true, std::nextafter(16.0, 0.0), {}, {}},
        // hi = 64 - lo rounds to 48 exactly: sample 48 is the upper end and,
        // hi being whole, not in the interior too, so it is appended once.
        ExtremaCase{"UpperBoundRoundedToAWholePosition",
                    peakAt(65, 48),
                    1.0,
                    true,
                    std::nextafter(16.0, 0.0),
                    {1},
                    {48}},
        ExtremaCase{"MonotonicYieldsItsEnds", {-2, -1, 0, 1, 2}, 1.0, false, 0.0, {2, -2}, {4, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Extrema, KeepsEntriesAlreadyInTheLists) {
    std::list<float> values{9.0f};
    std::list<std::int32_t> indices{42};
    AnalysisOptions options;
    // The default margin would put the lower bound at 5, past the last index, 4.
    options.excludeEdges = false;
    findExtrema(options, Profile({5, 1, 2, 1, 5}, 1.0, 0.0), values, indices);
    EXPECT_EQ(std::vector<float>(values.begin(), values.end()), (std::vector<float>{9, 5, 5, 2}));
    EXPECT_EQ(std::vector<std::int32_t>(indices.begin(), indices.end()),
              (std::vector<std::int32_t>{42, 0, 4, 2}));
}

TEST(Extrema, RejectsScanRangesOutsideTheBand) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    AnalysisOptions margin;  // 5.0 x units
    AnalysisOptions none;
    none.excludeEdges = false;
    struct Bad {
        AnalysisOptions options;
        std::vector<float> band;
        double xStep;
    };
    // Without a margin, fewer than two samples are refused. Six samples with margin 5 put the
    // lower bound on the last sample, which has no next one. The 30-sample band is long enough for
    // the margin at step 1, so there the zero step alone is at fault.
    for (const Bad& b : {Bad{none, {}, 1.0}, Bad{none, {1}, 1.0}, Bad{margin, {1, 2, 3, 4, 5, 6}, 1.0},
                         Bad{margin, std::vector<float>(30, 1.0f), 0.0}, Bad{margin, {1, 2, 3}, -1.0},
                         Bad{margin, {1, 2, 3}, nan}}) {
        std::list<float> values;
        std::list<std::int32_t> indices;
        EXPECT_THROW(findExtrema(b.options, Profile(b.band, b.xStep, 0.0), values, indices),
                     std::invalid_argument);
        // The throw must come before any value is appended.
        EXPECT_TRUE(values.empty());
    }
}

}  // namespace
}  // namespace nuvek
