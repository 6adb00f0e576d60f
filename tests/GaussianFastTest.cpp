#include <malloc.h>

#include <algorithm>
#include <iostream>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/GaussianForms.h"
#include "nuvek/GaussianSmooth.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

using test::levelName;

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
    const std::vector<float> reference = detail::gaussianSmoothReference(p, width).values;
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

// A window of -0 samples sums to +0 in the direct loop, whose sums start at
// +0; lanes whose sums started at -0 would give -0 there.
TEST(GaussianFast, SignedZerosBehaveAsInTheDirectLoop) {
    std::mt19937 random(18);
    for (std::size_t n : {5u, 64u, 700u, 3000u}) {
        Profile p = randomProfile(n, 0.05, random);
        std::vector<float> negative(n, -0.0f);
        std::vector<float> positive(n, 0.0f);
        std::vector<float> mixed(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Runs of each sign and single flips, between ordinary samples.
            const std::size_t part = 4 * i / n;
            mixed[i] = part == 0   ? -0.0f
                       : part == 1 ? (i % 3 == 0 ? 0.0f : -0.0f)
                       : part == 2 ? 0.0f
                                   : p.values[i];
        }
        std::vector<float> runs = p.values;
        for (std::size_t i = n / 8; i < n / 2; ++i) {
            runs[i] = -0.0f;
        }
        for (std::size_t i = n / 2; i < 3 * n / 4; ++i) {
            runs[i] = 0.0f;
        }
        for (const std::vector<float>& v : {negative, positive, mixed, runs}) {
            for (double width : {0.5, 5.0, 50.0}) {
                expectSameAsReference(Profile(v, 0.05, -1.5), width);
                expectSameAsReference(Profile(v, 1.0, 0.0), width);
            }
        }
    }
}

// What the build holds for its processor: the portable lanes everywhere, then
// SSE2 (always) and what else an x86-64 processor runs, or NEON on aarch64.
TEST(GaussianFast, SupportedLevelsAreThoseOfTheBuildAndTheProcessor) {
    const std::vector<SimdLevel> levels = supportedSimdLevels();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.front(), SimdLevel::Portable);
    const std::string lanes = NUVEK_LANES;
    if (lanes == "x86") {
        ASSERT_GE(levels.size(), 2u);
        EXPECT_EQ(levels[1], SimdLevel::Sse2);
        for (std::size_t i = 2; i < levels.size(); ++i) {
            EXPECT_TRUE(levels[i] == SimdLevel::Avx2 || levels[i] == SimdLevel::Avx512)
                << levelName(levels[i]);
        }
    } else if (lanes == "neon") {
        EXPECT_EQ(levels, (std::vector<SimdLevel>{SimdLevel::Portable, SimdLevel::Neon}));
    } else {
        EXPECT_EQ(levels, std::vector<SimdLevel>{SimdLevel::Portable});
    }
    for (SimdLevel level : levels) {
        std::cout << "[ info     ] runs " << levelName(level) << "\n";
    }
}

TEST(GaussianFast, RefusesALaneSetThisBuildOrProcessorLacks) {
    const std::vector<SimdLevel> levels = supportedSimdLevels();
    const Profile p({1.0f, 2.0f, 3.0f}, 1.0, 0.0);
    for (SimdLevel level :
         {SimdLevel::Portable, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512, SimdLevel::Neon}) {
        const bool runs = std::find(levels.begin(), levels.end(), level) != levels.end();
        if (runs) {
            EXPECT_NO_THROW((void)gaussianSmooth(p, 1.0, ExecutionOptions{1, level})) << levelName(level);
        } else {
            EXPECT_THROW((void)gaussianSmooth(p, 1.0, ExecutionOptions{1, level}), std::invalid_argument)
                << levelName(level);
        }
    }
}

// Both vectorised forms, every lane set and several thread counts, against the
// direct loop.
void expectBothFormsAsReference(const Profile& p, double width) {
    const std::vector<float> reference = detail::gaussianSmoothReference(p, width).values;
    for (detail::GaussianForm form : {detail::GaussianForm::Fastest, detail::GaussianForm::Direct}) {
        for (SimdLevel level : supportedSimdLevels()) {
            for (unsigned threads : {1u, 2u, 3u, 7u}) {
                const Profile fast =
                    detail::gaussianSmoothWith(p, width, ExecutionOptions{threads, level}, form);
                ASSERT_TRUE(test::sameBits(fast.values, reference))
                    << (form == detail::GaussianForm::Direct ? "direct, " : "fastest, ") << levelName(level)
                    << ", " << threads << " threads, n " << p.values.size() << ", step " << p.xStep
                    << ", width " << width;
            }
        }
    }
}

// A width whose half-length at this spacing is `reach` taps.
double widthForReach(int reach, double step) {
    return (reach + 0.5) * step / 3.0;
}

// The interleaved rows come in blocks of 3, 7 or 15, chunks of eight blocks,
// two to eight lanes, and tap segments of about a hundred to a few hundred:
// lengths and half-lengths on either side of those sizes.
TEST(GaussianFast, InterleavedRowsAroundBlockChunkAndSegmentSizes) {
    std::mt19937 random(77);
    for (std::size_t n :
         {95u, 96u, 97u, 111u, 112u, 113u, 223u, 224u, 225u, 239u, 240u, 241u, 959u, 960u, 961u, 1921u}) {
        const Profile p = randomProfile(n, 0.1, random);
        for (int reach : {0, 1, 2, 3, 6, 7, 14, 52, 53, 104, 105, 106, 174, 175, 176, 500}) {
            const double width = widthForReach(reach, p.xStep);
            ASSERT_EQ(gaussianHalfLength(width, p.xStep), reach);
            expectBothFormsAsReference(p, width);
        }
    }
}

// Every output's window is cut on both sides, and the taps beyond the
// profile's length never meet a sample.
TEST(GaussianFast, KernelLongerThanTheProfile) {
    std::mt19937 random(31);
    for (std::size_t n : {1u, 2u, 3u, 5u, 8u, 28u, 100u, 1000u}) {
        const Profile p = randomProfile(n, 0.05, random);
        for (int reach : {static_cast<int>(n) - 1, static_cast<int>(n), 2 * static_cast<int>(n) + 3, 5000}) {
            if (reach >= 0) {
                expectBothFormsAsReference(p, widthForReach(reach, p.xStep));
            }
        }
    }
}

TEST(GaussianFast, BothFormsOnTheBandWidthsAndManySpacings) {
    std::mt19937 random(8);
    for (std::size_t n : {1u, 7u, 64u, 500u, 2345u}) {
        for (double step : {0.01, 0.05, 0.3, 1.0, 2.5}) {
            const Profile p = randomProfile(n, step, random);
            for (double width : {0.5, 5.0, 50.0, 0.07}) {
                expectBothFormsAsReference(p, width);
            }
        }
    }
}

// The interleaved form takes a cut window's weight as a difference of prefix
// sums, which holds while the taps add up to at most 2^53 units of the
// smallest tap's last place. That covers the band widths at any spacing of
// 0.002 or more; a kernel of 300,000 taps (width 50 at 0.001), met by as many
// samples, takes the direct form.
TEST(GaussianFast, CutWindowWeightsAreExactForTheBandWidths) {
    for (double width : {50.0, 5.0, 0.5}) {
        for (double step : {0.002, 0.01, 0.05, 0.1, 1.0}) {
            EXPECT_TRUE(detail::cutWindowWeightsAreExact(width, step, 10'000'000)) << width << " at " << step;
        }
    }
    EXPECT_FALSE(detail::cutWindowWeightsAreExact(50.0, 0.001, 400'000));
    EXPECT_FALSE(detail::cutWindowWeightsAreExact(50.0, 0.0005, 400'000));
    // Only the taps that can meet a sample count: near the centre they are all alike.
    EXPECT_TRUE(detail::cutWindowWeightsAreExact(50.0, 0.0005, 1000));
}

// Every heap block is poisoned while this lives (the GNU C library's
// M_PERTURB): a new one holds zeros, a freed one NaNs, so that a value no
// thread wrote never passes as the right one an earlier block left behind.
class PoisonedHeap {
public:
    PoisonedHeap() { setPerturb(0xff); }
    ~PoisonedHeap() { setPerturb(0); }
    PoisonedHeap(const PoisonedHeap&) = delete;
    PoisonedHeap& operator=(const PoisonedHeap&) = delete;

private:
    static void setPerturb(int byte) {
#if defined(__GLIBC__)
        mallopt(M_PERTURB, byte);
#else
        (void)byte;  // the sanitizer build poisons the large buffers on any system
#endif
    }
};

// The interleaved rows are laid out by all threads together, each its share
// of them: a share that leaves rows out shows only in a buffer that does not
// already hold them (3 of 529 outputs with 3 threads, for one such fault).
// Threaded runs first, on a poisoned heap, in every lane set, for kernels
// whose taps end on a block or just past one.
TEST(GaussianFast, EveryThreadCountLaysOutEveryRowOfAFreshBuffer) {
    const PoisonedHeap poisoned;
    std::mt19937 random(529);
    for (std::size_t n : {529u, 530u, 531u, 532u, 1000u, 2345u}) {
        const Profile p = randomProfile(n, 0.1, random);
        for (int reach = 0; reach <= 60; ++reach) {
            const double width = widthForReach(reach, p.xStep);
            for (SimdLevel level : supportedSimdLevels()) {
                std::vector<std::vector<float>> threaded;
                for (unsigned threads : {3u, 2u, 5u, 7u}) {
                    threaded.push_back(gaussianSmooth(p, width, ExecutionOptions{threads, level}).values);
                }
                const std::vector<float> reference = detail::gaussianSmoothReference(p, width).values;
                for (std::size_t t = 0; t < threaded.size(); ++t) {
                    ASSERT_TRUE(test::sameBits(threaded[t], reference))
                        << levelName(level) << ", run " << t << ", n " << n << ", reach " << reach;
                }
            }
        }
    }
}

}  // namespace
}  // namespace nuvek
