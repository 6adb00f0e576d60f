#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "nuvek/GaussianSmooth.h"

namespace nuvek {
namespace {

const char* levelName(SimdLevel level) {
    switch (level) {
    case SimdLevel::Sse2:
        return "SSE2";
    case SimdLevel::Avx2:
        return "AVX2";
    case SimdLevel::Avx512:
        return "AVX-512";
    }
    return "?";
}

Profile randomProfile(std::size_t n, double step, std::mt19937& random) {
    std::normal_distribution<float> height(0.0f, 1.0f);
    std::vector<float> v(n);
    float drift = 0.0f;
    for (float& x : v) {
        drift += 0.05f * height(random);
        x = drift + 0.1f * height(random);
    }
    return Profile(std::move(v), step, -1.5);
}

void expectSameAsReference(const Profile& p, double width) {
    const std::vector<float> reference = gaussianSmoothReference(p, width).values;
    for (SimdLevel level : supportedSimdLevels()) {
        for (unsigned threads : {1u, 2u, 3u, 7u}) {
            const Profile fast = gaussianSmooth(p, width, ExecutionOptions{threads, level});
            ASSERT_TRUE(test::sameBits(fast.values, reference))
                << levelName(level) << ", " << threads << " threads, n " << p.values.size() << ", step "
                << p.xStep << ", width " << width;
            ASSERT_EQ(fast.xStep, p.xStep);
            ASSERT_EQ(fast.xStart, p.xStart);
        }
    }
}

TEST(GaussianFast, SameBitsAsTheDirectLoop) {
    std::mt19937 random(2024);
    // Lengths around the block sizes, shorter and longer than the kernels.
    for (std::size_t n : {1u, 2u, 3u, 7u, 8u, 31u, 63u, 64u, 65u, 129u, 500u, 1000u, 2345u}) {
        for (double step : {0.01, 0.05, 0.3, 1.0, 2.5}) {
            const Profile p = randomProfile(n, step, random);
            for (double width : {0.5, 5.0, 50.0, 0.07}) {
                expectSameAsReference(p, width);
            }
        }
    }
}

TEST(GaussianFast, SameBitsOnALongProfileWithAWideKernel) {
    std::mt19937 random(99);
    expectSameAsReference(randomProfile(40000, 0.05, random), 50.0);
}

TEST(GaussianFast, NonFiniteSamplesBehaveAsInTheDirectLoop) {
    std::mt19937 random(5);
    Profile p = randomProfile(300, 0.1, random);
    p.values[17] = std::numeric_limits<float>::infinity();
    p.values[250] = std::numeric_limits<float>::quiet_NaN();
    expectSameAsReference(p, 0.5);
}

TEST(GaussianFast, EverySupportedLevelIsListedAndSse2IsAlwaysThere) {
    const std::vector<SimdLevel> levels = supportedSimdLevels();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.front(), SimdLevel::Sse2);
    for (SimdLevel level : levels) {
        std::cout << "[ info     ] runs " << levelName(level) << "\n";
    }
}

}  // namespace
}  // namespace nuvek
