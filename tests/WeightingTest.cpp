/*
 * Pins the weighting curve at fixed points, then compares small transforms with results worked out
 * by hand. The expected values show a profile's mean coming through untouched while the rest is
 * scaled bin by bin, bin k of n lying at k / (n * step) cycles per unit. Invalid lengths must
 * throw, and the last test demands equal samples on several thread counts.
 */
#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "nuvek/SpectralWeighting.h"

namespace nuvek {
namespace {

TEST(Weighting, CurveFixedPoints) {
    EXPECT_EQ(spectralWeight(0.0), 0.0);
    EXPECT_EQ(spectralWeight(0.074), 0.617);
    for (double f : {0.25, 0.3, 0.4, 0.5}) {
        EXPECT_EQ(spectralWeight(f), 1.0) << f;
    }
    for (double f : {0.5000000001, 1.0, 3.0}) {
        EXPECT_EQ(spectralWeight(f), 0.0) << f;
    }
    EXPECT_GT(spectralWeight(0.1), 0.617);
    EXPECT_LT(spectralWeight(0.05), 0.617);
    EXPECT_TRUE(std::isnan(spectralWeight(-0.1)));  // neither clamped nor cut
}

// ASSERT_EQ leaves only this helper, not the calling test, but it does so before the loop could
// index past the samples.
void expectValues(const Profile& p, std::initializer_list<double> want) {
    ASSERT_EQ(p.values.size(), want.size());
    std::size_t i = 0;
    for (double w : want) {
        EXPECT_NEAR(p.values[i], w, 1e-6) << "sample " << i;
        ++i;
    }
}

TEST(Weighting, UpperBinsAreWeightedByTheirOwnFrequency) {
    // Weights (0, 1, 1, 0): a mirrored weighting would give (1, 0, 0, 0) back.
    const Profile result = applySpectralWeighting(Profile({1, 0, 0, 0}, 1.0, 3.0));
    expectValues(result, {0.75, 0, 0.25, 0});
    EXPECT_EQ(result.xStart, 3.0);
    EXPECT_EQ(result.xStep, 1.0);

    const double w8 = spectralWeight(0.125);
    // At step 2 the bins lie at 0, 0.125, 0.25 and 0.375, so w8 scales bin 1 alone: sample 0 is
    // (w8 + 1 + 1) / 4 plus the mean of 1/4.
    expectValues(applySpectralWeighting(Profile({1, 0, 0, 0}, 2.0, 0.0)), {(3 + w8) / 4, 0, (1 - w8) / 4, 0});
}

TEST(Weighting, CutAtHalfACyclePerUnitKeepsThatBin) {
    // The bins lie at 0, 0.5, 1 and 1.5, so only bin 1 survives: it adds -0.5, -0.5, 0.5, 0.5 to
    // the mean of 2.5.
    expectValues(applySpectralWeighting(Profile({1, 2, 3, 4}, 0.5, 0.0)), {2, 2, 3, 3});
}

TEST(Weighting, ConstantComesBackUnchanged) {
    const Profile constant(std::vector<float>(64, 2.5f), 0.05, 1.0);
    EXPECT_EQ(applySpectralWeighting(constant).values, constant.values);
}

TEST(Weighting, SpacingThatIsNoNumberSpreadsNan) {
    const Profile result =
        applySpectralWeighting(Profile({1, 2, 3, 4}, std::numeric_limits<double>::quiet_NaN(), 0.0));
    for (float v : result.values) {
        EXPECT_TRUE(std::isnan(v));
    }
}

TEST(Weighting, RejectsLengthsThatAreNoPowerOfTwo) {
    EXPECT_THROW((void)applySpectralWeighting(Profile({1, 2, 3}, 1.0, 0.0)), std::invalid_argument);
    // One is a power of two, yet it is refused as well.
    EXPECT_THROW((void)applySpectralWeighting(Profile({1}, 1.0, 0.0)), std::invalid_argument);
    EXPECT_THROW((void)applySpectralWeighting(Profile()), std::invalid_argument);
}

}  // namespace
}  // namespace nuvek

namespace nuvek {
namespace {

TEST(Weighting, ThreadCountDoesNotChangeABit) {
    std::vector<float> v(1 << 16);
    for (std::size_t i = 0; i < v.size(); ++i) {
        v[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i)) +
                                  0.01 * std::cos(0.7 * static_cast<double>(i)));
    }
    const Profile p(v, 0.05, 0.0);
    const Profile one = applySpectralWeighting(p, 1);
    // Neither 3 nor 7 divides the 65536 samples evenly.
    for (unsigned threads : {2u, 3u, 7u}) {
        EXPECT_EQ(applySpectralWeighting(p, threads).values, one.values) << threads;
    }
}

}  // namespace
}  // namespace nuvek
