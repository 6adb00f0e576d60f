/*
 * Checks FftPlan and its helpers against hand-worked values, a directly summed DFT and
 * ReferenceFft. Tests of accuracy allow a tolerance, while those that compare implementations,
 * thread counts or in-place transforms ask for equal bits. Random inputs come from generators with
 * fixed seeds, so a failure can be repeated. A plan leaves its result in a work buffer that its
 * next transform overwrites, so tests copy a spectrum out before going on.
 */
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "core/EngineMath.h"
#include "dsp/FftKernels.h"
#include "nuvek/FftPlan.h"
#include "tests/FftReference.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

using detail::ComplexDouble;
using detail::complexPower;
using detail::makeBitReversalTable;

// Entry i is i with its bits reversed: in the table for 8, index 1 (001) holds 4 (100) and index 3
// (011) holds 6 (110).
TEST(Fft, BitReversalTables) {
    EXPECT_EQ(makeBitReversalTable(2), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(makeBitReversalTable(8), (std::vector<std::int32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
    EXPECT_EQ(makeBitReversalTable(16),
              (std::vector<std::int32_t>{0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15}));
    // 1 is a power of two but is refused too, so the smallest table has two entries.
    for (std::int32_t bad : {0, 1, 6}) {
        EXPECT_THROW((void)makeBitReversalTable(bad), std::invalid_argument)
            << bad;  // no write past the table
    }
}

// The stage count is log2 of the size, and the work buffer reads as zeros before the first
// transform.
TEST(Fft, PlanSetUp) {
    const FftPlan two(2);
    EXPECT_EQ(two.stages(), 1);
    const FftPlan eight(8);
    EXPECT_EQ(eight.stages(), 3);
    EXPECT_EQ(eight.size(), 8);
    ASSERT_EQ(eight.work().size(), 8u);
    for (const ComplexFloat& z : eight.work()) {
        EXPECT_EQ(z.re, 0.0f);
        EXPECT_EQ(z.im, 0.0f);
    }
    for (std::int32_t bad : {-4, 0, 1, 3, 6, 1000}) {
        EXPECT_THROW(FftPlan{bad}, std::invalid_argument) << bad;
    }
}

// Powers 0 and 1 must be exact, the sign of zero included; higher powers only have to come close
// to the library's sine and cosine.
TEST(Fft, ComplexPowerEndsAndUnitCircle) {
    const ComplexDouble base{std::cos(0.3), std::sin(0.3)};
    const ComplexDouble zero = complexPower(base, 0);
    EXPECT_TRUE(test::sameBits(zero.re, 1.0));
    EXPECT_TRUE(test::sameBits(zero.im, 0.0));
    const ComplexDouble one = complexPower(base, 1);
    EXPECT_TRUE(test::sameBits(one.re, base.re));
    EXPECT_TRUE(test::sameBits(one.im, base.im));
    // The len-th power of a stage's base comes back to 1 (up to rounding), and
    // the j-th lands near the j-th root of unity (powering drifts by about
    // 1e-11 over 2^20 steps).
    for (std::int32_t len : {2, 8, 1024, 1 << 20}) {
        const double theta = 6.283185307179586 / len;
        const ComplexDouble w{std::cos(theta), std::sin(theta)};
        const ComplexDouble full = complexPower(w, len);
        EXPECT_NEAR(full.re, 1.0, 1e-9) << len;
        EXPECT_NEAR(full.im, 0.0, 1e-9) << len;
        for (std::int32_t j : {3, len / 4 + 1, len / 2 - 1}) {
            // Only len = 2 gives a j of zero here, from 2 / 2 - 1, and power 0 has been checked
            // above.
            if (j <= 0) {
                continue;
            }
            const ComplexDouble p = complexPower(w, j);
            EXPECT_NEAR(p.re, std::cos(theta * j), 1e-9) << len << " " << j;
            EXPECT_NEAR(p.im, std::sin(theta * j), 1e-9) << len << " " << j;
        }
    }
}

// The inverse's twiddles are the forward ones with the sign of the imaginary
// part flipped, to the last bit, for every j >= 1; j = 0 is (1, +0) for both.
TEST(Fft, InverseTwiddlesAreExactConjugates) {
    for (std::int32_t len = 2; len <= (1 << 12); len *= 2) {
        const double theta = 6.283185307179586 / len;
        // The same engine functions that ReferenceFft forms its twiddles from, so the property is
        // checked on the values the transform uses.
        const double c = detail::engineCos(theta);
        const double s = detail::engineSin(theta);
        for (std::int32_t j = 0; j < len / 2; ++j) {
            const ComplexDouble f = complexPower({c, s}, j);
            const ComplexDouble i = complexPower({c, -s}, j);
            ASSERT_TRUE(test::sameBits(i.re, f.re)) << len << " " << j;
            // At j = 0 a plain negation would expect -0, whose bits differ from the +0 that both
            // directions give.
            ASSERT_TRUE(test::sameBits(i.im, j == 0 ? f.im : -f.im)) << len << " " << j;
        }
    }
}

// The spectrum has to be copied out, because the plan and its buffer are gone once this returns.
std::vector<ComplexFloat> forwardOf(const std::vector<float>& x) {
    FftPlan plan(static_cast<std::int32_t>(x.size()));
    plan.forward(x.data());
    return plan.copyWork();
}

// A failed ASSERT leaves this helper but not the calling test. It keeps the loop from indexing
// want past its end.
void expectNear(const std::vector<ComplexFloat>& got, const std::vector<ComplexDouble>& want,
                double tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].re, want[k].re, tolerance) << "bin " << k;
        EXPECT_NEAR(got[k].im, want[k].im, tolerance) << "bin " << k;
    }
}

// The impulse at index 1 shows the sign: bin 1 is exp(+i*pi/2) = (0, 1), where a negative exponent
// would give (0, -1). For {1, 2, 3, 4}, bin 1 is (1 - 3, 2 - 4) = (-2, -2).
TEST(Fft, ForwardUsesThePositiveExponent) {
    const auto two = forwardOf({3.5f, 1.25f});
    EXPECT_EQ(two[0].re, 4.75f);
    EXPECT_EQ(two[0].im, 0.0f);
    EXPECT_EQ(two[1].re, 2.25f);
    EXPECT_EQ(two[1].im, 0.0f);

    // With an impulse at index 0 the twiddles multiply nothing but zeros, so a tolerance of 0 can
    // be asked for.
    expectNear(forwardOf({1, 0, 0, 0}), {{1, 0}, {1, 0}, {1, 0}, {1, 0}}, 0.0);
    expectNear(forwardOf({0, 1, 0, 0}), {{1, 0}, {0, 1}, {-1, 0}, {0, -1}}, 1e-7);
    expectNear(forwardOf({1, 2, 3, 4}), {{10, 0}, {-2, -2}, {-2, 0}, {-2, 2}}, 1e-6);
}

TEST(Fft, ForwardMatchesAPositiveExponentDft) {
    std::mt19937 random(7);
    const std::vector<float> x = test::uniformFloats(64, -1.0f, 1.0f, random);
    std::vector<ComplexDouble> dft(64);
    for (std::size_t k = 0; k < 64; ++k) {
        for (std::size_t n = 0; n < 64; ++n) {
            // The angle is not reduced: n * k goes up to 63 * 63 = 3969, where the double error is
            // still far below the 1e-5 allowed.
            const double angle = 2.0 * std::numbers::pi * static_cast<double>(n * k) / 64.0;
            dft[k].re += x[n] * std::cos(angle);
            dft[k].im += x[n] * std::sin(angle);
        }
    }
    expectNear(forwardOf(x), dft, 1e-5);
}

TEST(Fft, InverseUndoesForward) {
    std::mt19937 random(11);
    for (std::int32_t n : {2, 4, 32, 1024, 65536}) {
        const std::vector<float> x =
            test::uniformFloats(static_cast<std::size_t>(n), -100.0f, 100.0f, random);
        FftPlan plan(n);
        plan.forward(x.data());
        // The copy keeps the spectrum apart from the work buffer, where the inverse leaves its
        // result.
        const std::vector<ComplexFloat> spectrum = plan.copyWork();
        plan.inverse(spectrum.data());
        // The tolerance scales with the input range of 100 and with the number of stages: n = 1024
        // has 10 stages and gets 100 * 1e-6 * 10 = 1e-3.
        const double tolerance = 100.0 * 1e-6 * std::log2(n);
        for (std::size_t i = 0; i < x.size(); ++i) {
            ASSERT_NEAR(plan.work()[i].re, x[i], tolerance) << "n " << n << " i " << i;
            ASSERT_NEAR(plan.work()[i].im, 0.0, tolerance) << "n " << n << " i " << i;
        }
    }
}

}  // namespace
}  // namespace nuvek

namespace nuvek {
namespace {

// The single-threaded plan sets the expected bits for both directions. Neither 3 nor 7 divides
// these power-of-two sizes, so uneven shares of the work are covered too.
TEST(Fft, ThreadsAndInPlaceInverseGiveTheSameBits) {
    std::mt19937 random(23);
    for (std::int32_t n : {1 << 15, 1 << 17}) {
        const std::vector<float> x = test::uniformFloats(static_cast<std::size_t>(n), -5.0f, 5.0f, random);
        FftPlan serial(n, 1);
        serial.forward(x.data());
        const std::vector<ComplexFloat> spectrum = serial.copyWork();
        serial.inverse(spectrum.data());
        for (unsigned threads : {2u, 3u, 7u}) {
            FftPlan parallel(n, threads);
            parallel.forward(x.data());
            ASSERT_TRUE(test::sameBits(parallel.copyWork(), spectrum)) << n << " " << threads;
            // Takes its input from the work buffer, so it has to follow the forward transform
            // directly, with nothing run on this plan in between.
            parallel.inverseInPlace();
            ASSERT_TRUE(test::sameBits(parallel.copyWork(), serial.copyWork())) << n << " " << threads;
        }
    }
}

}  // namespace
}  // namespace nuvek

namespace nuvek {
namespace {

// Inputs that reach every sign of zero: random values, runs of +0 and -0,
// alternating signed zeros, and random values with exact zeros among them.
std::vector<std::vector<float>> signedZeroInputs(std::size_t n, std::mt19937& random) {
    std::vector<std::vector<float>> inputs;
    inputs.push_back(test::uniformFloats(n, -3.0f, 3.0f, random));
    inputs.emplace_back(n, 0.0f);
    inputs.emplace_back(n, -0.0f);
    std::vector<float> alternating(n);
    std::vector<float> sprinkled = test::uniformFloats(n, -1.0f, 1.0f, random);
    std::uniform_int_distribution<int> pick(0, 3);
    for (std::size_t i = 0; i < n; ++i) {
        alternating[i] = i % 2 == 0 ? 0.0f : -0.0f;
        const int p = pick(random);
        // About half of the entries are replaced, a quarter by +0 and a quarter by -0; for p of 2
        // or 3 the random value stays.
        if (p < 2) {
            sprinkled[i] = p == 0 ? 0.0f : -0.0f;
        }
    }
    inputs.push_back(alternating);
    inputs.push_back(sprinkled);
    return inputs;
}

// A spectrum with signed zeros in either part, next to ordinary values.
std::vector<ComplexFloat> asSpectrum(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<ComplexFloat> z(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The step of 7 is odd, so for a power-of-two size each entry of b is used exactly once,
        // and never at its own index. When a and b are the same vector the two parts are therefore
        // still drawn from different places: i = 0 takes b[3] for sizes above 2.
        z[i] = {a[i], b[(i * 7 + 3) % b.size()]};
    }
    return z;
}

// One reference and one plan serve all five inputs of a size, so state left over from an earlier
// transform would show up as well.
TEST(Fft, SameBitsAsTheStraightforwardLoop) {
    std::mt19937 random(1801);
    for (std::int32_t n = 2; n <= (1 << 16); n *= 2) {
        const auto inputs = signedZeroInputs(static_cast<std::size_t>(n), random);
        test::ReferenceFft reference(n);
        FftPlan plan(n);
        for (std::size_t c = 0; c < inputs.size(); ++c) {
            reference.forward(inputs[c].data());
            plan.forward(inputs[c].data());
            ASSERT_TRUE(test::sameBits(plan.copyWork(), reference.work()))
                << "forward, n " << n << " case " << c;
            // The in-place inverse of what forward left in the plan.
            const std::vector<ComplexFloat> spectrum = reference.work();
            // The spectrum must be a copy: inverse fills the reference's buffer while reading its
            // argument in bit-reversed order, and would read entries it had already overwritten if
            // given that same buffer.
            reference.inverse(spectrum.data());
            plan.inverseInPlace();
            ASSERT_TRUE(test::sameBits(plan.copyWork(), reference.work()))
                << "in place, n " << n << " case " << c;
            for (std::size_t d = 0; d < inputs.size(); ++d) {
                const std::vector<ComplexFloat> given = asSpectrum(inputs[c], inputs[d]);
                reference.inverse(given.data());
                plan.inverse(given.data());
                ASSERT_TRUE(test::sameBits(plan.copyWork(), reference.work()))
                    << "inverse, n " << n << " cases " << c << ", " << d;
            }
        }
    }
}

}  // namespace
}  // namespace nuvek
