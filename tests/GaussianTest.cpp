/*
 * Checks gaussianSmooth and gaussianHalfLength against results worked out by hand or rebuilt from
 * the kernel's definition. The equality checks are exact, so a change in the order or precision of
 * the sums here can break them.
 */
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "core/EngineMath.h"
#include "nuvek/GaussianSmooth.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

// The half-length is 3 * width / step with the fraction cut off: 1.5 gives 1 and 0.9 gives 0.
TEST(Gaussian, HalfLengthIsTruncated) {
    EXPECT_EQ(gaussianHalfLength(0.5, 1.0), 1);
    EXPECT_EQ(gaussianHalfLength(0.3, 0.1), 8);  // 3 * 0.3 / 0.1 lies just below 9
    EXPECT_EQ(gaussianHalfLength(0.5, 0.5), 3);
    EXPECT_EQ(gaussianHalfLength(0.3, 1.0), 0);
    EXPECT_EQ(gaussianHalfLength(50.0, 0.01), 15000);
}

TEST(Gaussian, RejectsWidthsAndSpacingsThatAreNoPositiveNumber) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<float> samples{1, 2, 3};
    for (double width : {0.0, -1.0, nan, inf}) {
        EXPECT_THROW((void)gaussianSmooth(Profile(samples, 1.0, 0.0), width), std::invalid_argument);
    }
    // -0.0 compares equal to zero, but NaN fails every ordered comparison, so a plain step <= 0
    // test would let it through.
    for (double step : {0.0, -0.0, -0.1, nan, inf}) {
        EXPECT_THROW((void)gaussianSmooth(Profile(samples, step, 0.0), 5.0), std::invalid_argument);
    }
    // 3 * 50 / 1e-9 is 1.5e11, past the range of a 32-bit int. The message has to quote that
    // figure, so the exception is caught by hand.
    try {
        (void)gaussianSmooth(Profile(samples, 1e-9, 0.0), 50.0);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("1.5e+11"), std::string::npos) << e.what();
    }
}

// The kernel for width 0.5 at spacing 0.5, built from its definition.
std::vector<float> halfKernel() {
    std::vector<float> raw;
    // With spacing equal to width, the tap d samples away is exp(-d^2), and half-length 3 gives d
    // = 0 to 3.
    for (double q : {0.0, 1.0, 4.0, 9.0}) {
        raw.push_back(static_cast<float>(detail::engineExp(-q)));
    }
    // Side taps count twice since the kernel is symmetric; the returned half starts at the centre.
    const double sum = raw[0] + 2.0 * raw[1] + 2.0 * raw[2] + 2.0 * raw[3];
    std::vector<float> k;
    for (float w : raw) {
        k.push_back(static_cast<float>(w / sum));
    }
    return k;
}

TEST(Gaussian, EdgeWindowsAreDividedByTheWeightsInside) {
    const std::vector<float> k = halfKernel();
    const Profile impulse({0, 0, 0, 1, 0, 0, 0}, 0.5, 0.0);
    const Profile out = gaussianSmooth(impulse, 0.5);
    ASSERT_EQ(out.values.size(), 7u);
    for (int j = 0; j < 7; ++j) {
        double used = 0.0;
        // Clipped to the profile: output 0 uses samples 0 to 3, so its divisor is k[0] + k[1] +
        // k[2] + k[3], about 0.78 instead of 1.
        for (int i = std::max(0, j - 3); i <= std::min(6, j + 3); ++i) {
            used += k[static_cast<std::size_t>(std::abs(j - i))];
        }
        EXPECT_EQ(out.values[j], static_cast<float>(k[std::abs(3 - j)] / used)) << j;
    }
    EXPECT_GT(out.values[0], k[3]);

    const Profile step = gaussianSmooth(Profile({1, 0, 0, 0}, 0.5, 0.0), 0.5);
    // Both windows hold all four samples; each sums its weights in input order.
    const double fromLeft = static_cast<double>(k[0]) + k[1] + k[2] + k[3];
    const double fromRight = static_cast<double>(k[3]) + k[2] + k[1] + k[0];
    EXPECT_EQ(step.values[0], static_cast<float>(k[0] / fromLeft));
    EXPECT_EQ(step.values[3], static_cast<float>(k[3] / fromRight));
}

TEST(Gaussian, NarrowKernelReturnsTheInputExactly) {
    std::mt19937 random(3);
    const std::vector<float> values = test::uniformFloats(257, -1e3f, 1e3f, random);
    // Half-length 0 leaves one tap, whose weight divided by itself is 1.
    const Profile out = gaussianSmooth(Profile(values, 1.0, 4.0), 0.3);
    EXPECT_EQ(out.values, values);
}

TEST(Gaussian, ShortProfilesKeepLengthAndCoordinates) {
    const Profile empty = gaussianSmooth(Profile(std::vector<float>{}, 0.25, -2.0), 5.0);
    EXPECT_TRUE(empty.values.empty());
    EXPECT_EQ(empty.xStep, 0.25);
    EXPECT_EQ(empty.xStart, -2.0);

    EXPECT_EQ(gaussianSmooth(Profile({4.25f}, 0.25, 0.0), 50.0).values, (std::vector<float>{4.25f}));

    // A kernel far longer than the profile: every output averages all samples.
    const Profile constant = gaussianSmooth(Profile(std::vector<float>(10, 3.0f), 1.0, 7.0), 50.0);
    // The half-length is 150, yet the divisor holds just the weights that meet the ten samples, so
    // a constant stays exactly 3.
    EXPECT_EQ(constant.values, std::vector<float>(10, 3.0f));
    EXPECT_EQ(constant.xStart, 7.0);
}

}  // namespace
}  // namespace nuvek
