/*
 * Checks the scoring arithmetic piece by piece, then the complete score and the profiles it
 * refuses. The first tests call the padding, weighting and ranking helpers directly with small
 * inputs whose results can be worked out by hand. The later ones build profiles in memory, pass
 * them through analyse or computeScore and compare results exactly rather than within a tolerance,
 * so a change in rounding or in the order of operations can fail them. Refused profiles form a
 * parameterised table, run through one shared test body.
 */
#include <cmath>
#include <limits>
#include <list>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuvek/Analysis.h"
#include "nuvek/Error.h"
#include "nuvek/Score.h"
#include "score/Ranking.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

TEST(Score, PaddedLengthIsThePowerOfTwoNotBelow1Point4N) {
    // The pairs sit on both sides of a switch to the next power: 365 * 1.4 = 511 still fits 512,
    // while 366 * 1.4 = 512.4 needs 1024. Zero samples still give 2. The last result, 2^31, does
    // not fit a signed 32-bit integer, hence the 64-bit type.
    const std::vector<std::pair<std::size_t, std::int64_t>> table{{0, 2},
                                                                  {1, 2},
                                                                  {2, 4},
                                                                  {3, 8},
                                                                  {5, 8},
                                                                  {6, 16},
                                                                  {11, 16},
                                                                  {12, 32},
                                                                  {22, 32},
                                                                  {23, 64},
                                                                  {365, 512},
                                                                  {366, 1024},
                                                                  {731, 1024},
                                                                  {732, 2048},
                                                                  {766958445, std::int64_t{1} << 30},
                                                                  {766958446, std::int64_t{1} << 31}};
    for (const auto& [n, padded] : table) {
        EXPECT_EQ(paddedLength(n), padded) << n;
    }
}

TEST(Score, WeightedSumHalvesTheWeightPerRank) {
    EXPECT_EQ(detail::weightedMagnitudeSum({1.0f}, false), 1.0);
    EXPECT_EQ(detail::weightedMagnitudeSum({1.0f, 1.0f}, false), 1.5);
    // An empty list must give positive zero; a plain == would also accept -0.0.
    EXPECT_TRUE(test::sameBits(detail::weightedMagnitudeSum({}, false), 0.0));

    // Heights 0.3, -0.1 (band 1), 0.2 (band 2), -0.04, 0.06 (band 3), as magnitudes.
    const std::list<float> worked{0.04f, 0.06f, 0.2f, 0.3f, 0.1f};
    // The input is unsorted, so the helper has to rank it first: 0.3 + 0.1 + 0.025 + 0.0075 =
    // 0.4325. The fifth magnitude adds 0.04 / 16 = 0.0025, but only when the flag is false, since
    // 0.04 lies under the threshold.
    const double four = 0.3f + 0.2f / 2.0 + 0.1f / 4.0 + 0.06f / 8.0;
    EXPECT_EQ(detail::weightedMagnitudeSum(worked, false), four + 0.04f / 16.0);
    EXPECT_EQ(detail::weightedMagnitudeSum(worked, true), four);
}

TEST(Score, ThresholdStopsBelowTheDouble0Point05) {
    const float nearest = 0.05f;  // just above the double 0.05
    // The adjacent float downwards, about 0.049999997, so the two inputs enclose the threshold as
    // tightly as float allows. A lone magnitude has weight 1, which makes the expected sum the
    // value itself.
    const float below = std::nextafter(nearest, 0.0f);
    EXPECT_EQ(detail::weightedMagnitudeSum({nearest}, true), static_cast<double>(nearest));
    EXPECT_TRUE(test::sameBits(detail::weightedMagnitudeSum({below}, true), 0.0));
    EXPECT_EQ(detail::weightedMagnitudeSum({below}, false), static_cast<double>(below));
}

// Adds three waves, with wavelengths of about 44, 3.7 and 0.69 in x, so that smoothing at
// different scales leaves different remainders. The x extent is (n - 1) * step: 79.9 for 800
// samples at 0.1.
Profile wavyProfile(std::size_t n, double step) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i) * step;
        v[i] =
            static_cast<float>(0.3 * std::sin(x / 7.0) + 0.05 * std::sin(x * 1.7) + 0.01 * std::cos(x * 9.1));
    }
    return Profile(v, step, 0.0);
}

TEST(Score, BandsAreFinerMinusCoarserSmoothing) {
    const Analysis a = analyse(wavyProfile(800, 0.1), AnalysisOptions{});
    const auto& s50 = a.smoothed[0].values;
    const auto& s5 = a.smoothed[1].values;
    const auto& s05 = a.smoothed[2].values;
    // Stops the test before the loop indexes a band of another length.
    ASSERT_EQ(a.bands[2].values.size(), 800u);
    bool band2Differs = false;
    for (std::size_t i = 0; i < 800; ++i) {
        // The subtraction is done in double and rounded to float once; the expected value must
        // follow the same steps to be equal exactly.
        EXPECT_EQ(a.bands[1].values[i], static_cast<float>(static_cast<double>(s5[i]) - s50[i]));
        EXPECT_EQ(a.bands[2].values[i], static_cast<float>(static_cast<double>(s05[i]) - s5[i]));
        // Guards against a test that proves nothing: subtracting band 1 instead of the coarser
        // smoothing must give another value for at least one sample, or the check above could not
        // tell the two formulas apart.
        band2Differs |=
            a.bands[2].values[i] != static_cast<float>(static_cast<double>(s05[i]) - a.bands[1].values[i]);
    }
    EXPECT_TRUE(band2Differs);
}

// The vector ranking must leave equal magnitudes where the list's stable sort
// and reversal leave them, so that an explanation names the extremum counted.
TEST(Score, RankingKeepsTheListOrderOfTies) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> level(0, 5);
    std::vector<detail::RankKey> keys;
    std::list<std::pair<float, std::int32_t>> reference;
    for (std::int32_t i = 0; i < 500; ++i) {
        // Only six levels for 500 keys, so ties are plentiful, and multiples of 0.25 are exact in
        // float.
        const float m = 0.25f * static_cast<float>(level(random));
        // The third field varies among equal magnitudes and must not influence their order, as the
        // reference knows nothing of it.
        keys.push_back({m, i, 1 + i % 3});
        reference.emplace_back(m, i);
    }
    detail::rankLargestFirst(keys);
    reference.sort([](const auto& a, const auto& b) { return a.first < b.first; });
    // Reversing an ascending stable sort puts the later of two equals first: equal magnitudes at
    // indices 3 and 7 come out as 7, then 3. A stable descending sort would give 3, then 7.
    reference.reverse();
    std::size_t k = 0;
    for (const auto& [m, i] : reference) {
        ASSERT_EQ(keys[k].index, i) << "rank " << k;
        ASSERT_EQ(keys[k].magnitude, m);
        ++k;
    }
}

TEST(Score, ComputeScoreRefusesANullMean) {
    EXPECT_THROW((void)computeScore(wavyProfile(400, 0.05), AnalysisOptions{}, nullptr),
                 std::invalid_argument);
}

TEST(Score, MeanIsThatOfTheLoadedSamples) {
    Profile p = wavyProfile(400, 0.05);
    // Raises the mean by 100 / 400 = 0.25, so a mean taken after dropping or smoothing the first
    // sample would show.
    p.values[0] += 100.0f;
    double mean = 0.0;
    (void)computeScore(p, AnalysisOptions{}, &mean);
    EXPECT_TRUE(test::sameBits(mean, profileMean(p)));
}

TEST(Score, ConstantProfileScoresZero) {
    double mean = 0.0;
    EXPECT_TRUE(test::sameBits(
        computeScore(Profile(std::vector<float>(300, 1.5f), 0.1, 0.0), AnalysisOptions{}, &mean), 0.0));
    // 1.5 and its sum over 300 samples, 450, are exact in binary, so the mean has no rounding
    // error.
    EXPECT_TRUE(test::sameBits(mean, 1.5));
}

struct Refusal {
    // Becomes the suffix of the test's name, so it must be unique in the table and made of
    // characters GoogleTest accepts there.
    const char* name;
    Profile profile;
    std::string message;
    ErrorCode code;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Refusal;
// otherwise failures would print the raw bytes of the case.
void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, AreThrownAsErrorsWithTheirCode) {
    const Refusal& r = GetParam();
    double mean = 0.0;
    try {
        (void)computeScore(r.profile, AnalysisOptions{}, &mean);
        // Reached only if nothing was thrown; without it a profile that was scored would skip the
        // checks in the handler.
        FAIL() << "no refusal";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), r.message.c_str());
        EXPECT_EQ(error.code(), r.code);
        EXPECT_EQ(error.path(), "");
    }
    // The analysis has to refuse the same profile when called directly, too.
    EXPECT_THROW((void)analyse(r.profile, AnalysisOptions{}), Error);
}

Profile evenlySpaced(std::size_t n, double first, double last) {
    // Needs n of at least 2, because n - 1 is the divisor and is unsigned. The rounded step can
    // carry the extent slightly past the one asked for: 148 samples over 5 are reported as
    // 5.000000000000001.
    return Profile(std::vector<float>(n, 1.0f), (last - first) / static_cast<double>(n - 1), first);
}

// An extent of 20 is well over the margin of 5, so the height is what gets refused, not the
// length. The index counts from 0 but the message from 1: index 41 is reported as pair 42.
Profile withHeight(std::size_t n, std::size_t at, float height) {
    Profile p = evenlySpaced(n, 0.0, 20.0);
    p.values[at] = height;
    return p;
}

const double kNan = std::numeric_limits<double>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Several cases break more than one rule and so fix the order of the checks: a single sample with
// NaN spacing is reported as too few samples, and three samples at zero spacing as bad spacing,
// not as too short.
INSTANTIATE_TEST_SUITE_P(
    Score, Refusals,
    ::testing::Values(
        Refusal{"Empty", Profile(), "Profile needs at least 2 samples, found 0", ErrorCode::TooFewSamples},
        Refusal{"OneSample", Profile({1.0f}, kNan, 0.0), "Profile needs at least 2 samples, found 1",
                ErrorCode::TooFewSamples},
        Refusal{"ZeroSpacing", Profile({1, 2, 3}, 0.0, 0.0),
                "Profile x spacing must be a positive number, found 0", ErrorCode::BadSpacing},
        Refusal{"NegativeSpacing", Profile({1, 2, 3}, -0.5, 0.0),
                "Profile x spacing must be a positive number, found -0.5", ErrorCode::BadSpacing},
        Refusal{"NanSpacing", Profile({1, 2}, std::fabs(kNan), 0.0),
                "Profile x spacing must be a positive number, found nan", ErrorCode::BadSpacing},
        Refusal{"ExtentExactlyTheMargin", evenlySpaced(30, 0.0, 5.0),
                "Profile is too short: its x extent 5 is not larger than the edge margin 5",
                ErrorCode::TooShort},
        Refusal{"ExtentJustAboveButScanPastTheEnd", evenlySpaced(148, 0.0, 5.0),
                "Profile is too short: its x extent 5.000000000000001 is not larger than the edge margin 5",
                ErrorCode::TooShort},
        // Numbers are printed as the shortest decimal that reads back the same.
        Refusal{"ExtentShownToTheLastDigit", Profile({1, 2, 3}, 2.4000000001, 0.0),
                "Profile is too short: its x extent 4.8000000002 is not larger than the edge margin 5",
                ErrorCode::TooShort},
        Refusal{"SpacingShownToTheLastDigit", Profile({1, 2, 3}, -0.1 - 0.2, 0.0),
                "Profile x spacing must be a positive number, found -0.30000000000000004",
                ErrorCode::BadSpacing},
        Refusal{"InfiniteSpacing", Profile({1, 2, 3}, -std::numeric_limits<double>::infinity(), 0.0),
                "Profile x spacing must be a positive number, found -inf", ErrorCode::BadSpacing},
        Refusal{"InfiniteHeight", withHeight(300, 41, -kInf),
                "Profile height at pair 42 is not a finite number", ErrorCode::HeightNotFinite},
        Refusal{"NanHeight", withHeight(300, 0, std::nanf("")),
                "Profile height at pair 1 is not a finite number", ErrorCode::HeightNotFinite},
        Refusal{"HugeHeights", Profile(std::vector<float>(300, 3e38f), 0.1, 0.0),
                "Profile heights are too large to analyse", ErrorCode::TooLarge},
        Refusal{"BandOverflow", withHeight(300, 150, 3.4e38f), "Profile heights are too large to analyse",
                ErrorCode::TooLarge}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nuvek
