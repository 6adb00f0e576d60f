// The engine's exp, log, atan, sin and cos against MPFR: special values,
// every input the engine evaluates on the golden profiles, random inputs over
// its domains and over all doubles, the accurate evaluation alone, and the
// constant tables. tests/RoundedMathSweep.cpp runs the long sweeps.
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/RoundedMathTables.h"
#include "nuvek/Maths.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/SpectralWeighting.h"
#include "tests/EngineInputs.h"
#include "tests/MpfrReference.h"

namespace nuvek::test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Counts disagreements with MPFR, printing the first few.
struct Tally {
    const char* what;
    std::uint64_t checked = 0;
    std::uint64_t wrong = 0;

    void check(Elementary f, double x, double got, double want) {
        ++checked;
        if (!sameBits(got, want)) {
            if (++wrong <= 5) {
                ADD_FAILURE() << what << ": " << nameOf(f) << "(" << std::hexfloat << x << ") = " << got
                              << ", MPFR " << want;
            }
        }
    }
};

TEST(RoundedMath, BuildSaysWhichMathsItUses) {
#if defined(NUVEK_PLATFORM_MATH)
    EXPECT_STREQ(mathName(), "platform");
#else
    EXPECT_STREQ(mathName(), "portable");
#endif
}

TEST(RoundedMath, SpecialValues) {
    struct Case {
        Elementary f;
        double x;
        double want;
    };
    const double halfPi = 0x1.921fb54442d18p+0;
    const Case cases[] = {
        {Elementary::Log, 0.0, -kInf},
        {Elementary::Log, -0.0, -kInf},
        {Elementary::Log, -1.0, kNaN},
        {Elementary::Log, -kInf, kNaN},
        {Elementary::Log, kInf, kInf},
        {Elementary::Log, 1.0, 0.0},
        {Elementary::Log, 0x1p-1074, -0x1.74385446d71c3p+9},
        {Elementary::Atan, kInf, halfPi},
        {Elementary::Atan, -kInf, -halfPi},
        {Elementary::Atan, -0.0, -0.0},
        {Elementary::Atan, 0x1p-1074, 0x1p-1074},
        {Elementary::Exp, -kInf, 0.0},
        {Elementary::Exp, kInf, kInf},
        {Elementary::Exp, 710.0, kInf},
        {Elementary::Exp, 0x1.62e42fefa39efp+9, 0x1.fffffffffff2ap+1023},  // the last finite result
        {Elementary::Exp, 0x1.62e42fefa39f0p+9, kInf},
        {Elementary::Exp, -0x1.6232bdd7abcd2p+9, 0x1.000000000007cp-1022},  // into the subnormals
        {Elementary::Exp, -0x1.6232bdd7abcd3p+9, 0x0.ffffffffffe7cp-1022},
        {Elementary::Exp, -0x1.74910d52d3051p+9, 0x1p-1074},  // the last non-zero result
        {Elementary::Exp, -0x1.74910d52d3052p+9, 0.0},
        {Elementary::Exp, 0.0, 1.0},
        {Elementary::Exp, -0.0, 1.0},
        {Elementary::Sin, kInf, kNaN},
        {Elementary::Sin, -kInf, kNaN},
        {Elementary::Sin, -0.0, -0.0},
        {Elementary::Cos, kInf, kNaN},
        {Elementary::Cos, -0.0, 1.0},
    };
    MpfrReference mpfr;
    for (const Case& c : cases) {
        EXPECT_TRUE(sameBits(engine(c.f, c.x), c.want))
            << nameOf(c.f) << "(" << std::hexfloat << c.x << ") = " << engine(c.f, c.x);
        EXPECT_TRUE(sameBits(accurateOnly(c.f, c.x), c.want))
            << "accurate " << nameOf(c.f) << "(" << c.x << ")";
        EXPECT_TRUE(sameBits(mpfr(c.f, c.x), c.want))
            << "the case itself: " << nameOf(c.f) << "(" << c.x << ")";
    }
    for (const Elementary f : kElementaries) {
        EXPECT_TRUE(std::isnan(engine(f, kNaN))) << nameOf(f);
        EXPECT_TRUE(std::isnan(accurateOnly(f, kNaN))) << nameOf(f);
    }
}

// Near multiples of pi/2 the remainder is tiny, and the fast evaluation
// leaves the rounding to the accurate one: sin(pi) of the double pi, the
// twiddle seeds of 2 and 4 points, and the doubles known to lie closest to
// a multiple of pi/2.
TEST(RoundedMath, HardArgumentsOfSineAndCosine) {
    const double xs[] = {0x1.921fb54442d18p+1,
                         0x1.921fb54442d18p+0,
                         0x1.921fb54442d18p+2,
                         0x1.6ac5b262ca1ffp+849,
                         0x1.6ac5b262ca1ffp+850,
                         1e22,
                         0x1.fffffffffffffp+1023,
                         0x1.5a3cf8ef2b53fp+19,
                         355.0,
                         103993.0,
                         0x1.921fb54442d19p+1,
                         0x1p+1023};
    MpfrReference mpfr;
    Tally tally{"hard"};
    for (const double x : xs) {
        for (const double y : {x, -x}) {
            for (const Elementary f : {Elementary::Sin, Elementary::Cos}) {
                tally.check(f, y, engine(f, y), mpfr(f, y));
                tally.check(f, y, accurateOnly(f, y), mpfr(f, y));
            }
        }
    }
    EXPECT_EQ(tally.wrong, 0u);
}

// The arctangent picks its table point c = j/2048 nearest to y = min(|x|,
// 1/|x|) and takes y - c as exact: the doubles a few ulps either side of
// every midpoint (2j+1)/4096 and table point, and their reciprocals, are
// where a point one too far would show.
TEST(RoundedMath, ArctangentAtTheEdgesOfItsTablePoints) {
    MpfrReference mpfr;
    Tally tally{"atan table edges"};
    auto around = [&](double centre) {
        double below = centre;
        double above = centre;
        for (int step = 0; step < 4; ++step) {
            for (const double x : {below, above, -below, -above}) {
                tally.check(Elementary::Atan, x, engine(Elementary::Atan, x), mpfr(Elementary::Atan, x));
            }
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, kInf);
        }
    };
    for (int k = 1; k <= 4096; ++k) {
        const double edge = k * 0x1p-12;
        around(edge);
        around(1.0 / edge);
    }
    EXPECT_EQ(tally.wrong, 0u);
}

// The logarithm picks its table point c = 1 + j/256 nearest to the
// mantissa m in [0.75, 1.5) from m's bits and takes m r - 1 as exact: the
// doubles a few ulps either side of every midpoint and table point, of the
// table's 1/r (where m r - 1 is smallest) and of the ends 0.75, 1 and 1.5,
// at a few exponents, are where a wrong point or a lost bit would show.
TEST(RoundedMath, LogarithmAtTheEdgesOfItsTablePoints) {
    MpfrReference mpfr;
    Tally tally{"log table edges"};
    auto around = [&](double centre) {
        for (const double scale : {1.0, 0x1p1, 0x1p-1, 0x1p-20, 0x1p600, 0x1p-1022}) {
            double below = centre * scale;
            double above = below;
            for (int step = 0; step < 4; ++step) {
                for (const double x : {below, above}) {
                    tally.check(Elementary::Log, x, engine(Elementary::Log, x), mpfr(Elementary::Log, x));
                }
                below = std::nextafter(below, 0.0);
                above = std::nextafter(above, kInf);
            }
        }
    };
    for (int k = -128; k <= 256; ++k) {
        around(1.0 + k * 0x1p-9);
    }
    for (const math::detail::LogEntry& e : math::detail::kLogTable) {
        around(1.0 / e.reciprocal);
    }
    EXPECT_EQ(tally.wrong, 0u);
}

// Every argument the engine gives the five functions on the golden
// profiles: the twiddle seeds, the weighting's f/0.074 and 1.33 log(...) of
// every bin up to the cut, the Gaussian taps' -q of the three widths.
TEST(RoundedMath, EveryInputOfTheGoldenProfiles) {
    MpfrReference mpfr;
    Tally tally{"golden"};
    for (const double theta : twiddleSeedAngles()) {
        tally.check(Elementary::Cos, theta, engine(Elementary::Cos, theta), mpfr(Elementary::Cos, theta));
        tally.check(Elementary::Sin, theta, engine(Elementary::Sin, theta), mpfr(Elementary::Sin, theta));
    }
    std::size_t profiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(NUVEK_FIXTURES "/golden")) {
        if (entry.path().extension() != ".prof") {
            continue;
        }
        const Profile p = loadProfile(entry.path().string());
        ++profiles;
        forEachWeightInput(p.values.size(), p.xStep, [&](double ratio, double slopeTimesLog) {
            tally.check(Elementary::Log, ratio, engine(Elementary::Log, ratio), mpfr(Elementary::Log, ratio));
            tally.check(Elementary::Atan, slopeTimesLog, engine(Elementary::Atan, slopeTimesLog),
                        mpfr(Elementary::Atan, slopeTimesLog));
        });
        forEachKernelInput(p.xStep, [&](double minusQ) {
            tally.check(Elementary::Exp, minusQ, engine(Elementary::Exp, minusQ),
                        mpfr(Elementary::Exp, minusQ));
        });
    }
    EXPECT_GT(profiles, 10u);
    EXPECT_EQ(tally.wrong, 0u);
    std::printf("golden profiles: %zu, inputs checked: %llu\n", profiles,
                static_cast<unsigned long long>(tally.checked));
}

// Random inputs: over the engine's domains and over all doubles (every bit
// pattern equally likely), through the engine's functions and through the
// accurate evaluation alone.
TEST(RoundedMath, RandomInputsAgreeWithMpfr) {
    MpfrReference mpfr;
    std::mt19937_64 random(20270103);
    Tally domain{"engine domain"};
    Tally all{"all doubles"};
    Tally accurate{"accurate alone"};
    for (const Elementary f : kElementaries) {
        for (int i = 0; i < 20000; ++i) {
            const double x = engineDomainSample(f, random);
            const double want = mpfr(f, x);
            domain.check(f, x, engine(f, x), want);
            const double y = doubleOfBits(random());
            const double wantY = mpfr(f, y);
            all.check(f, y, engine(f, y), wantY);
            if (i % 4 == 0) {
                accurate.check(f, x, accurateOnly(f, x), want);
                accurate.check(f, y, accurateOnly(f, y), wantY);
            }
        }
    }
    EXPECT_EQ(domain.wrong + all.wrong + accurate.wrong, 0u);
}

// The weighting skips log and atan from the first double whose curve
// reaches 1: the curve there and above is 1, just below it is not.
TEST(RoundedMath, WeightingCurveReachesOneOnceAndStays) {
    double below = 0.074;
    double reaches = 0.5;
    while (std::nextafter(below, 1.0) != reaches) {
        const double middle = below + (reaches - below) / 2.0;
        (spectralWeight(middle) == 1.0 ? reaches : below) = middle;
    }
    EXPECT_LT(spectralWeight(below), 1.0);
    double f = reaches;
    for (int i = 0; i < 100000; ++i) {
        ASSERT_EQ(spectralWeight(f), 1.0) << std::hexfloat << f;
        f = std::nextafter(f, 1.0);
    }
    for (double g = reaches; g <= 0.5; g += 1e-5) {
        ASSERT_EQ(spectralWeight(g), 1.0) << std::hexfloat << g;
    }
}

// The constant tables, entry by entry, against MPFR at 2400 bits.
class Precise {
public:
    Precise() { mpfr_init2(v, 2400); }
    ~Precise() { mpfr_clear(v); }
    Precise(const Precise&) = delete;
    Precise& operator=(const Precise&) = delete;
    mpfr_ptr get() { return v; }
    // The double-double nearest the value: hi to nearest, lo the rest to nearest.
    math::detail::DoubleDouble nearest() {
        mpfr_t rest;
        mpfr_init2(rest, 2400);
        const double hi = mpfr_get_d(v, MPFR_RNDN);
        mpfr_sub_d(rest, v, hi, MPFR_RNDN);
        const double lo = mpfr_get_d(rest, MPFR_RNDN);
        mpfr_clear(rest);
        return {hi, lo};
    }
    // The same with hi the nearest multiple of 2^-bits instead.
    math::detail::DoubleDouble nearestOnGrid(int bits) {
        mpfr_t grid;
        mpfr_init2(grid, 2400);
        mpfr_mul_2si(grid, v, bits, MPFR_RNDN);
        mpfr_rint(grid, grid, MPFR_RNDN);
        mpfr_mul_2si(grid, grid, -bits, MPFR_RNDN);
        const double hi = mpfr_get_d(grid, MPFR_RNDN);
        mpfr_sub(grid, v, grid, MPFR_RNDN);
        const double lo = mpfr_get_d(grid, MPFR_RNDN);
        mpfr_clear(grid);
        return {hi, lo};
    }

private:
    mpfr_t v;
};

void expectSame(math::detail::DoubleDouble got, math::detail::DoubleDouble want, const char* what, int j) {
    EXPECT_TRUE(sameBits(got.hi, want.hi) && sameBits(got.lo, want.lo))
        << what << " " << j << ": " << std::hexfloat << got.hi << " " << got.lo << ", want " << want.hi << " "
        << want.lo;
}

TEST(RoundedMath, ConstantTablesAgreeWithMpfr) {
    using namespace math::detail;
    Precise p;
    for (int j = kLogTableFirst; j < kLogTableFirst + kLogTableSize; ++j) {
        const LogEntry& e = kLogTable[j - kLogTableFirst];
        const double c = 1.0 + j / 256.0;
        EXPECT_EQ(e.reciprocal, std::nearbyint(0x1p25 / c) * 0x1p-25) << j;  // 1/c within 2^-26
        mpfr_set_d(p.get(), e.reciprocal, MPFR_RNDN);
        mpfr_log(p.get(), p.get(), MPFR_RNDN);
        mpfr_neg(p.get(), p.get(), MPFR_RNDN);
        // A multiple of 2^-42 first, so that adding e times the first part of
        // log 2 to it is exact.
        expectSame({e.minusLogHi, e.minusLogLo}, p.nearestOnGrid(42), "-log r", j);
    }
    for (int j = 0; j < kAtanTableSize; ++j) {
        mpfr_set_d(p.get(), j / 2048.0, MPFR_RNDN);
        mpfr_atan(p.get(), p.get(), MPFR_RNDN);
        expectSame(kAtanTable[j], p.nearest(), "atan", j);
    }
    for (int i = 0; i < kAtanAboveOneTableSize; ++i) {
        mpfr_set_d(p.get(), std::ldexp(1.0 + (i % 256) / 256.0, i / 256), MPFR_RNDN);
        mpfr_atan(p.get(), p.get(), MPFR_RNDN);
        expectSame(kAtanAboveOneTable[i], p.nearest(), "atan above 1", i);
    }
    for (int j = 0; j < kExpTableSize; ++j) {
        mpfr_set_d(p.get(), j / 128.0, MPFR_RNDN);
        mpfr_ui_pow(p.get(), 2, p.get(), MPFR_RNDN);
        expectSame(kExpTable[j], p.nearest(), "2^(j/128)", j);
    }
    // 2/pi, word by word.
    mpfr_const_pi(p.get(), MPFR_RNDN);
    mpfr_ui_div(p.get(), 2, p.get(), MPFR_RNDN);
    for (int w = 0; w < kTwoOverPiWords; ++w) {
        mpfr_mul_2ui(p.get(), p.get(), 64, MPFR_RNDN);
        const double high = std::floor(mpfr_get_d(p.get(), MPFR_RNDZ) * 0x1p-32);
        mpfr_sub_d(p.get(), p.get(), high * 0x1p32, MPFR_RNDN);
        const double low = std::floor(mpfr_get_d(p.get(), MPFR_RNDZ));
        mpfr_sub_d(p.get(), p.get(), low, MPFR_RNDN);
        EXPECT_EQ(kTwoOverPiBits[w],
                  (static_cast<std::uint64_t>(high) << 32) + static_cast<std::uint64_t>(low))
            << "2/pi word " << w;
    }
    // The split constants: each sum within its stated distance of the value,
    // the leading parts short enough for their exact products.
    auto bitsUsed = [](double x) {
        int e;
        const double m = std::frexp(std::fabs(x), &e);
        int bits = 0;
        for (double r = m; r != 0.0; r = r * 2.0 - std::floor(r * 2.0)) {
            ++bits;
        }
        return bits;
    };
    EXPECT_LE(bitsUsed(kLn2Part1), 42);
    EXPECT_LE(bitsUsed(kLn2Part2), 42);
    EXPECT_LE(bitsUsed(kLn2By128Part1), 35);
    EXPECT_LE(bitsUsed(kLn2By128Part2), 35);
    EXPECT_LE(bitsUsed(kHalfPiPart1), 33);
    EXPECT_LE(bitsUsed(kHalfPiPart2), 33);
    auto distance = [&p](std::initializer_list<double> parts, auto setValue) {
        setValue(p.get());
        for (const double part : parts) {
            mpfr_sub_d(p.get(), p.get(), part, MPFR_RNDN);
        }
        return std::fabs(mpfr_get_d(p.get(), MPFR_RNDN));
    };
    auto ln2 = [](mpfr_ptr v) {
        mpfr_const_log2(v, MPFR_RNDN);
    };
    auto ln2By128 = [](mpfr_ptr v) {
        mpfr_const_log2(v, MPFR_RNDN);
        mpfr_div_2ui(v, v, 7, MPFR_RNDN);
    };
    auto halfPi = [](mpfr_ptr v) {
        mpfr_const_pi(v, MPFR_RNDN);
        mpfr_div_2ui(v, v, 1, MPFR_RNDN);
    };
    EXPECT_LT(distance({kLn2Part1, kLn2Part2, kLn2Part3}, ln2), 0x1p-140);
    EXPECT_LT(distance({kLn2Part1, kLn2Low}, ln2), 0x1p-97);
    EXPECT_LT(distance({kLn2By128Part1, kLn2By128Part2, kLn2By128Part3}, ln2By128), 0x1p-130);
    EXPECT_LT(distance({kHalfPiPart1, kHalfPiPart2, kHalfPiPart3}, halfPi), 0x1p-121);
    EXPECT_LT(distance({kHalfPi.hi, kHalfPi.lo}, halfPi), 0x1p-107);
    EXPECT_EQ(kQuarterPi, kHalfPi.hi / 2.0);
    // The fixed-point constants to the nearest 2^-240, and the doubles.
    auto wideValue = [](const Wide& w, mpfr_ptr v) {
        mpfr_set_ui(v, 0, MPFR_RNDN);
        for (int i = 3; i >= 0; --i) {
            mpfr_mul_2ui(v, v, 64, MPFR_RNDN);
            mpfr_add_d(v, v, static_cast<double>(w.limb[i] >> 32) * 0x1p32, MPFR_RNDN);
            mpfr_add_d(v, v, static_cast<double>(w.limb[i] & 0xffffffffu), MPFR_RNDN);
        }
        mpfr_div_2ui(v, v, 240, MPFR_RNDN);
    };
    Precise q;
    wideValue(kLn2Wide, q.get());
    ln2(p.get());
    mpfr_sub(p.get(), p.get(), q.get(), MPFR_RNDN);
    EXPECT_LE(std::fabs(mpfr_get_d(p.get(), MPFR_RNDN)), 0x1p-241);
    wideValue(kHalfPiWide, q.get());
    halfPi(p.get());
    mpfr_sub(p.get(), p.get(), q.get(), MPFR_RNDN);
    EXPECT_LE(std::fabs(mpfr_get_d(p.get(), MPFR_RNDN)), 0x1p-241);
    ln2(p.get());
    mpfr_ui_div(p.get(), 1, p.get(), MPFR_RNDN);
    EXPECT_EQ(kInverseLn2, mpfr_get_d(p.get(), MPFR_RNDN));
    mpfr_mul_2ui(p.get(), p.get(), 7, MPFR_RNDN);
    EXPECT_EQ(k128ByLn2, mpfr_get_d(p.get(), MPFR_RNDN));
    mpfr_const_pi(p.get(), MPFR_RNDN);
    mpfr_ui_div(p.get(), 2, p.get(), MPFR_RNDN);
    EXPECT_EQ(kTwoOverPi, mpfr_get_d(p.get(), MPFR_RNDN));
}

}  // namespace
}  // namespace nuvek::test
