#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "nuvek/FftPlan.h"

namespace nuvek {
namespace {

TEST(Fft, BitReversalTables) {
    EXPECT_EQ(makeBitReversalTable(2), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(makeBitReversalTable(8), (std::vector<std::int32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
    EXPECT_EQ(makeBitReversalTable(16),
              (std::vector<std::int32_t>{0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15}));
    for (std::int32_t bad : {0, 1, 6}) {
        EXPECT_THROW((void)makeBitReversalTable(bad), std::invalid_argument)
            << bad;  // no write past the table
    }
}

TEST(Fft, PlanSetUp) {
    const FftPlan two(2);
    EXPECT_EQ(two.stages, 1);
    const FftPlan eight(8);
    EXPECT_EQ(eight.stages, 3);
    EXPECT_EQ(eight.size, 8);
    ASSERT_EQ(eight.work.size(), 8u);
    for (const ComplexFloat& z : eight.work) {
        EXPECT_EQ(z.re, 0.0f);
        EXPECT_EQ(z.im, 0.0f);
    }
    for (std::int32_t bad : {-4, 0, 1, 3, 6, 1000}) {
        EXPECT_THROW(FftPlan{bad}, std::invalid_argument) << bad;
    }
}

TEST(Fft, ComplexPowerBySquaring) {
    const ComplexDouble base{std::cos(0.3), std::sin(0.3)};
    const ComplexDouble zero = complexPower(base, 0);
    EXPECT_EQ(zero.re, 1.0);
    EXPECT_EQ(zero.im, 0.0);
    const ComplexDouble one = complexPower(base, 1);
    EXPECT_EQ(one.re, base.re);
    EXPECT_EQ(one.im, base.im);

    // j = 6: acc takes p^2 and then p^4, the squares formed as p.im*p.re + p.im*p.re.
    auto sq = [](ComplexDouble p) {
        return ComplexDouble{p.re * p.re - p.im * p.im, p.im * p.re + p.im * p.re};
    };
    auto mul = [](ComplexDouble x, ComplexDouble y) {
        return ComplexDouble{x.re * y.re - x.im * y.im, x.im * y.re + x.re * y.im};
    };
    const ComplexDouble p2 = sq(base);
    const ComplexDouble p4 = sq(p2);
    const ComplexDouble expected = mul(mul(ComplexDouble{1, 0}, p2), p4);
    const ComplexDouble six = complexPower(base, 6);
    EXPECT_EQ(six.re, expected.re);
    EXPECT_EQ(six.im, expected.im);
}

std::vector<ComplexFloat> forwardOf(const std::vector<float>& x) {
    FftPlan plan(static_cast<std::int32_t>(x.size()));
    plan.forward(x.data());
    return plan.copyWork();
}

void expectNear(const std::vector<ComplexFloat>& got, const std::vector<ComplexDouble>& want,
                double tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].re, want[k].re, tolerance) << "bin " << k;
        EXPECT_NEAR(got[k].im, want[k].im, tolerance) << "bin " << k;
    }
}

TEST(Fft, ForwardUsesThePositiveExponent) {
    const auto two = forwardOf({3.5f, 1.25f});
    EXPECT_EQ(two[0].re, 4.75f);
    EXPECT_EQ(two[0].im, 0.0f);
    EXPECT_EQ(two[1].re, 2.25f);
    EXPECT_EQ(two[1].im, 0.0f);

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
        const std::vector<ComplexFloat> spectrum = plan.copyWork();
        plan.inverse(spectrum.data());
        const double tolerance = 100.0 * 1e-6 * std::log2(n);
        for (std::size_t i = 0; i < x.size(); ++i) {
            ASSERT_NEAR(plan.work[i].re, x[i], tolerance) << "n " << n << " i " << i;
            ASSERT_NEAR(plan.work[i].im, 0.0, tolerance) << "n " << n << " i " << i;
        }
    }
}

}  // namespace
}  // namespace nuvek

namespace nuvek {
namespace {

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
            ASSERT_TRUE(test::sameBits(parallel.work, spectrum)) << n << " " << threads;
            parallel.inverseInPlace();
            ASSERT_TRUE(test::sameBits(parallel.work, serial.work)) << n << " " << threads;
        }
    }
}

}  // namespace
}  // namespace nuvek
