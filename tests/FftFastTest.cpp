#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/EngineMath.h"
#include "dsp/FftKernels.h"
#include "dsp/KernelTables.h"
#include "nuvek/FftPlan.h"
#include "tests/FftReference.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

using test::levelName;

// The butterflies of every instruction set this build and processor run.
std::vector<std::pair<SimdLevel, detail::ButterflyLoop>> runnableButterflies() {
    std::vector<std::pair<SimdLevel, detail::ButterflyLoop>> loops;
    for (const SimdLevel level : supportedSimdLevels()) {
        const detail::ButterflyLoop* loop = detail::kernelFor(detail::butterflyKernels(), level);
        if (loop != nullptr) {
            loops.emplace_back(level, *loop);
        }
    }
    return loops;
}

// Runs check(first, last) on parts of [0, n) on all hardware threads.
template <typename Check>
void inParallel(std::size_t n, Check check) {
    const unsigned parts = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned p = 0; p < parts; ++p) {
        workers.emplace_back([&, p] { check(n * p / parts, n * (p + 1) / parts); });
    }
    for (std::thread& w : workers) {
        w.join();
    }
}

// Every table, filled by doubling, holds complexPower's values to the last
// bit; conjugated, they are the inverse's powers of (cos, -sin) for j >= 1.
TEST(FftTwiddles, DoublingGivesComplexPowerForEveryStageUpTo2To24) {
    std::vector<double> w;
    for (std::size_t half = 1; half <= (std::size_t{1} << 23); half *= 2) {
        w.assign(2 * half, 0.0);
        detail::fillStageTwiddles(half, w.data());
        const double theta = 6.283185307179586 / static_cast<double>(2 * half);
        const double c = detail::engineCos(theta);
        const double s = detail::engineSin(theta);
        std::atomic<std::size_t> wrong{half};
        inParallel(half, [&](std::size_t first, std::size_t last) {
            for (std::size_t j = first; j < last; ++j) {
                const auto e = static_cast<std::int32_t>(j);
                const detail::ComplexDouble f = detail::complexPower({c, s}, e);
                const detail::ComplexDouble i = detail::complexPower({c, -s}, e);
                const double re = w[2 * j];
                const double im = w[2 * j + 1];
                if (!test::sameBits(f.re, re) || !test::sameBits(f.im, im) || !test::sameBits(i.re, re) ||
                    !test::sameBits(i.im, j == 0 ? im : -im)) {
                    std::size_t seen = wrong.load();
                    while (j < seen && !wrong.compare_exchange_weak(seen, j)) {
                    }
                }
            }
        });
        ASSERT_EQ(wrong.load(), half) << "stage of length " << 2 * half << ": first wrong j";
    }
}

// The tables the plan's threads fill in steps, each doubling cut into parts,
// hold the same bits as the table filled in one go.
TEST(FftTwiddles, SharedStepsGiveTheSameTable) {
    for (std::size_t half : {std::size_t{2}, std::size_t{1} << 15, std::size_t{1} << 20}) {
        std::vector<double> whole(2 * half);
        detail::fillStageTwiddles(half, whole.data());
        std::vector<double> steps(2 * half, -1.0);
        steps[0] = 1.0;
        steps[1] = 0.0;
        const std::vector<detail::ComplexDouble> squares = detail::stageSquares(half);
        std::size_t bit = 0;
        for (std::size_t k = 1; k < half; k *= 2, ++bit) {
            for (unsigned part = 0; part < 7; ++part) {
                detail::extendTwiddles(steps.data(), k, squares[bit], k * part / 7, k * (part + 1) / 7);
            }
        }
        ASSERT_TRUE(test::sameBits(steps, whole)) << half;
    }
}

// Butterfly loops of every lane set agree with the portable one on ranges
// that start and stop anywhere in a group, forward and conjugated.
TEST(FftButterflies, EveryLaneSetOnRaggedRanges) {
    std::mt19937 random(15);
    for (std::size_t half : {1u, 2u, 4u, 8u, 16u, 128u}) {
        const std::size_t n = std::max<std::size_t>(4 * half, 64);
        std::vector<double> w(2 * half);
        detail::fillStageTwiddles(half, w.data());
        const std::vector<float> parts = test::uniformFloats(2 * n, -2.0f, 2.0f, random);
        std::vector<ComplexFloat> input(n);
        for (std::size_t i = 0; i < n; ++i) {
            input[i] = {i % 5 == 0 ? -0.0f : parts[2 * i], i % 7 == 0 ? 0.0f : parts[2 * i + 1]};
        }
        std::uniform_int_distribution<std::size_t> at(0, n / 2);
        for (int c = 0; c < 40; ++c) {
            std::size_t begin = at(random);
            std::size_t end = at(random);
            if (begin > end) {
                std::swap(begin, end);
            }
            const bool conjugate = c % 2 == 1;
            std::vector<ComplexFloat> want = input;
            detail::butterfliesPortable({want.data(), half, w.data(), conjugate}, begin, end);
            for (const auto& [level, loop] : runnableButterflies()) {
                std::vector<ComplexFloat> got = input;
                loop({got.data(), half, w.data(), conjugate}, begin, end);
                ASSERT_TRUE(test::sameBits(got, want)) << levelName(level) << " half " << half << " ["
                                                       << begin << ", " << end << ") conjugate " << conjugate;
            }
        }
    }
}

// Inputs for one size: random values among exact +0 and -0, and for sizes
// that run fast also plain random values and runs of each signed zero.
std::vector<std::vector<float>> inputsFor(std::size_t n, std::mt19937& random) {
    std::vector<float> sprinkled = test::uniformFloats(n, -1.0f, 1.0f, random);
    std::uniform_int_distribution<int> pick(0, 2);
    for (float& v : sprinkled) {
        const int p = pick(random);
        v = p == 0 ? 0.0f : p == 1 ? -0.0f : v;
    }
    std::vector<std::vector<float>> inputs{sprinkled};
    if (n <= (1u << 16)) {
        inputs.push_back(test::uniformFloats(n, -4.0f, 4.0f, random));
        inputs.emplace_back(n, -0.0f);
        inputs.emplace_back(n, 0.0f);
    }
    return inputs;
}

struct Expected {
    std::vector<float> x;
    std::vector<ComplexFloat> spectrum;
    std::vector<ComplexFloat> roundTrip;
    std::vector<ComplexFloat> given;  // a spectrum with signed zeros among its imaginary parts
    std::vector<ComplexFloat> inverseOfGiven;
};

class FftSizes : public ::testing::TestWithParam<int> {};

// Every lane set on 1, 2, 3 and 7 threads gives the straightforward loop's
// bits: forward, inverse in place, and inverse from a given spectrum.
TEST_P(FftSizes, SameBitsForEveryLaneSetAndThreadCount) {
    const auto n = static_cast<std::int32_t>(1) << GetParam();
    std::mt19937 random(static_cast<unsigned>(GetParam()));
    test::ReferenceFft reference(n);
    std::vector<Expected> cases;
    for (std::vector<float>& x : inputsFor(static_cast<std::size_t>(n), random)) {
        Expected e;
        reference.forward(x.data());
        e.spectrum = reference.work();
        reference.inverse(e.spectrum.data());
        e.roundTrip = reference.work();
        e.given = e.spectrum;
        for (std::size_t i = 0; i < e.given.size(); i += 3) {
            e.given[i].im = x[(i * 5) % x.size()];
        }
        reference.inverse(e.given.data());
        e.inverseOfGiven = reference.work();
        e.x = std::move(x);
        cases.push_back(std::move(e));
    }
    for (const SimdLevel lanes : supportedSimdLevels()) {
        for (unsigned threads : {1u, 2u, 3u, 7u}) {
            FftPlan plan(n, threads, lanes);
            for (const Expected& e : cases) {
                plan.forward(e.x.data());
                ASSERT_TRUE(test::sameBits(plan.copyWork(), e.spectrum))
                    << "forward, " << levelName(lanes) << ", " << threads << " threads";
                plan.inverseInPlace();
                ASSERT_TRUE(test::sameBits(plan.copyWork(), e.roundTrip))
                    << "in place, " << levelName(lanes) << ", " << threads << " threads";
                plan.inverse(e.given.data());
                ASSERT_TRUE(test::sameBits(plan.copyWork(), e.inverseOfGiven))
                    << "inverse, " << levelName(lanes) << ", " << threads << " threads";
            }
        }
    }
}

// Up to 2^22 points. Where the run is many times slower, under the address
// sanitizer or an emulator, up to 2^20 or 2^18: both already have every shape
// of piece and pass.
#if defined(NUVEK_TESTS_EMULATED)
constexpr int kLargestSizeBits = 18;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kLargestSizeBits = 20;
#else
constexpr int kLargestSizeBits = 22;
#endif

INSTANTIATE_TEST_SUITE_P(Fft, FftSizes, ::testing::Range(1, kLargestSizeBits + 1),
                         [](const auto& info) { return "Size2To" + std::to_string(info.param); });

// Weighting the bins as the inverse moves them into place gives the bits of
// weighting them first, signed zeros of a zero gain and NaNs included.
TEST(FftPlanWeighted, WeightedInverseIsWeightBinsThenInverse) {
    std::mt19937 random(31);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    for (const int bits : {1, 2, 5, 9, 12, 16, 17}) {
        const std::int32_t n = std::int32_t{1} << bits;
        std::vector<float> samples(static_cast<std::size_t>(n));
        for (float& v : samples) {
            v = value(random);
        }
        if (bits == 9) {
            samples[1] = std::numeric_limits<float>::quiet_NaN();
        }
        auto gain = [n](std::size_t i) {
            return i % 7 == 3 ? 0.0 : std::sin(static_cast<double>(i) * 0.37 / static_cast<double>(n)) * 1.3;
        };
        for (const unsigned threads : {1u, 3u}) {
            FftPlan apart(n, threads);
            apart.forward(samples.data());
            apart.weightBins(gain);
            apart.inverseInPlace();
            FftPlan fused(n, threads);
            fused.forward(samples.data());
            fused.inverseInPlaceWeighted(gain);
            ASSERT_TRUE(test::sameBits(fused.copyWork(), apart.copyWork()))
                << n << " points, " << threads << " threads";
        }
    }
}

TEST(FftPlanLanes, EveryRunnableSetHasButterfliesAndOthersAreRefused) {
    EXPECT_EQ(runnableButterflies().size(), supportedSimdLevels().size());
    for (const SimdLevel level :
         {SimdLevel::Portable, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512, SimdLevel::Neon}) {
        const std::vector<SimdLevel> levels = supportedSimdLevels();
        if (std::find(levels.begin(), levels.end(), level) == levels.end()) {
            EXPECT_THROW(FftPlan(8, 1, level), std::invalid_argument) << levelName(level);
        }
    }
}

}  // namespace
}  // namespace nuvek
