#include <cmath>
#include <cstdint>
#include <limits>

#include "core/RoundedMath.h"
#include "core/RoundedMathAccurate.h"
#include "core/RoundedMathDouble.h"
#include "core/RoundedMathTables.h"
#include "core/RoundedMathWide.h"

namespace nuvek::math {
namespace {

using detail::DoubleDouble;
using detail::Wide;

bool special(double x, double& out) {
    const double a = std::fabs(x);
    if (x != x) {
        out = x + x;
        return true;
    }
    if (a == std::numeric_limits<double>::infinity()) {
        out = x > 0.0 ? detail::kHalfPi.hi : -detail::kHalfPi.hi;
        return true;
    }
    // atan(x) = x - x^3/3 + ...: below 2^-27 the cubic term is under half
    // an ulp of x, and x is the rounded result (zeros and subnormals too).
    if (a <= 0x1p-27) {
        out = x;
        return true;
    }
    return false;
}

// The quick evaluation, in plain double: at most two divisions, no
// double-double product, and a rounding test at a bound of 2^-60 or 2^-62
// absolute (2^-59 relative for small arguments), which leaves one argument
// in fifty or fewer to the double-double evaluation below. Bounds, with eps
// = 2^-53:
//
// 1 < a < 2^10: c = a rounded to 8 bits after its leading one (2^e <= c <=
// 2^(e+1) for a in [2^e, 2^(e+1))), atan(a) = atan(c) + atan(u), u = (a -
// c)/(1 + a c), |u| <= 2^(e-9) / (1 + 4^e) <= 2^-10; a - c is exact
// (Sterbenz), the denominator is rounded twice (2 eps relative), the quotient
// once: u within 3.01 eps |u| <= 2^-61.4. The series to u^5 leaves below
// 2^-82, its rounding below 2^-80; the last sum of the low part rounds by at
// most 2^-63, the test's roundings of lo -+ err as much, the table is within
// 2^-106: together below 2^-60.7, and 2^-60 covers it.
//
// a >= 2^10: atan(a) = pi/2 - atan(1/a) and, with c = j/2048 nearest to 1/a,
// atan(1/a) = atan(c) + atan(u), u = (1 - a c)/(a + c); |u| <= 2^-12 (1 +
// 2^-42), j taken from the rounded 2048/a. With a = ah + al (26 and 27 bits)
// and c of at most 12 bits both products are exact, and 1 - ah c is exact: a
// c lies within [2/3, 2 + 2^-40], so it is a multiple of 2^-38 below 4. The
// numerator, the denominator and the quotient are each rounded once: u is
// within 3.01 eps |u| <= 2^-63.4 of its value. The series to u^5 leaves
// below 2^-96, its rounding below 2^-88; the last sum of the low part rounds
// by at most 2^-65 and the others below 2^-100; the table and pi/2 are
// within 2^-106. Together below 2^-62.9; the two roundings of lo -+ err in
// the test add 2^-65 more: 2^-62 covers them. (For a above 4096, j = 0, c =
// 0 and u is 1/a rounded; the split of min(a, 2^13) keeps it finite.)
//
// 2^-4 <= a <= 1: c = j/2048 nearest to a, u = (a - c)/(1 + a c), a - c
// exact (Sterbenz); the denominator is rounded twice, at most 1.5 eps
// relative as a c <= 1 + a c, the quotient once: u within 2.51 eps |u| <=
// 2^-63.6. With the same series and sums, below 2^-62.7 with the test's
// roundings: 2^-62 again.
//
// 2^-27 < a < 2^-4: atan(a) = a + a^3 P(a^2), P to the term of a^15; the next
// term is below 2^-68 a. The cubic part, at most 2^-9.58 a, is formed with
// five roundings and the rounded 1/3 (5.5 eps relative at most): below
// 2^-60.1 a. With the test's roundings of lo (2^-62.6 a) below 2^-59.9 a:
// 2^-59 a covers it.
bool quick(double x, double& out) {
    const double a = std::fabs(x);
    double hi;
    double lo;
    if (a > 1.0 && a < 0x1p10) {
        const std::uint64_t rounded =
            (detail::bitsOf(a) + (std::uint64_t{1} << 43)) & ~((std::uint64_t{1} << 44) - 1);
        const double c = detail::fromBits(rounded);
        // The exponent and the 8 bits: 256 e + i.
        const auto j = static_cast<int>((rounded >> 44) - (std::uint64_t{1023} << 8));
        const double u = (a - c) / (1.0 + a * c);
        const double w = u * u;
        const double rest = u * w * (-1.0 / 3 + w * (1.0 / 5));
        const DoubleDouble theta = detail::kAtanAboveOneTable[j];
        hi = theta.hi;
        lo = (theta.lo + rest) + u;
        if (!detail::roundingDecided(DoubleDouble{hi, lo}, 0x1p-60, out)) {
            return false;
        }
    } else if (a > 1.0) {
        constexpr double kRounder = 0x1.8p52;
        const double whole = 2048.0 / a + kRounder;
        const auto j = static_cast<int>(detail::bitsOf(whole) - detail::bitsOf(kRounder));
        const double c = (whole - kRounder) * 0x1p-11;
        constexpr double kSplitter = 134217729.0;  // 2^27 + 1
        const double bounded = a < 0x1p13 ? a : 0x1p13;
        const double t = kSplitter * bounded;
        const double ah = t - (t - bounded);
        const double al = bounded - ah;
        const double u = ((1.0 - ah * c) - al * c) / (a + c);
        const double w = u * u;
        const double rest = u * w * (-1.0 / 3 + w * (1.0 / 5));
        const DoubleDouble theta = detail::kAtanTable[j];
        const DoubleDouble head = detail::fastTwoSum(detail::kHalfPi.hi, -theta.hi);
        hi = head.hi;
        lo = (((head.lo + detail::kHalfPi.lo) - theta.lo) - rest) - u;
        if (!detail::roundingDecided(DoubleDouble{hi, lo}, 0x1p-62, out)) {
            return false;
        }
    } else if (a >= 0x1p-4) {
        // The nearest whole number to 2048 a, from the bits of a sum that
        // has no bits below the units.
        constexpr double kRounder = 0x1.8p52;
        const double whole = a * 2048.0 + kRounder;
        const auto j = static_cast<int>(detail::bitsOf(whole) - detail::bitsOf(kRounder));
        const double c = (whole - kRounder) * 0x1p-11;
        const double u = (a - c) / (1.0 + a * c);
        const double w = u * u;
        const double rest = u * w * (-1.0 / 3 + w * (1.0 / 5));
        const DoubleDouble theta = detail::kAtanTable[j];
        hi = theta.hi;
        lo = (theta.lo + rest) + u;
        if (!detail::roundingDecided(DoubleDouble{hi, lo}, 0x1p-62, out)) {
            return false;
        }
    } else {
        const double z = a * a;
        const double p =
            -1.0 / 3 +
            z * (1.0 / 5 +
                 z * (-1.0 / 7 + z * (1.0 / 9 + z * (-1.0 / 11 + z * (1.0 / 13 + z * (-1.0 / 15))))));
        if (!detail::roundingDecided(DoubleDouble{a, (a * z) * p}, 0x1p-59 * a, out)) {
            return false;
        }
    }
    if (x < 0.0) {
        out = -out;
    }
    return true;
}

// The double-double evaluation. For |x| > 1, atan(x) = pi/2 - atan(1/x),
// with 1/x as a double-double (its rounding error taken back exactly; above
// 2^60 the double 1/x alone, whose error is far below the bound). With c =
// j/2048 nearest to y = min(|x|, 1/|x|), atan(y) = atan(c) + atan(u), u = (y
// - c) / (1 + y c) in double-double, |u| <= 2^-12; atan(u) = u + u^3 (-1/3 +
// u^2/5 - u^4/7 + u^6/9), the latter in double: relative error below 2^-49.8
// on a term of at most 2^-25.6 |u| (truncation below 2^-111 |u|), so below
// 2^-75 |u| <= 2^-75 |atan y|. The double-double steps and the table add
// about 2^-98; the test allows 2^-68.
bool fast(double x, double& out) {
    const double a = std::fabs(x);
    const bool inverted = a > 1.0;
    DoubleDouble y{a, 0.0};
    if (inverted) {
        y.hi = 1.0 / a;
        if (a < 0x1p60) {
            // 1 - a y.hi is exact (Sterbenz), the product's error taken in.
            const DoubleDouble p = detail::twoProduct(a, y.hi);
            y.lo = ((1.0 - p.hi) - p.lo) / a;
        }
    }
    int j = static_cast<int>(y.hi * 4096.0 + 1.0) >> 1;
    // For the double just below 2^-12 the sum rounds up to 2, which would
    // pick c = 2^-11 for a y below c/2; its nearest point is 0.
    if (j == 1 && y.hi < 0x1p-12) {
        j = 0;
    }
    DoubleDouble u = y;
    DoubleDouble theta{0.0, 0.0};
    if (j != 0) {
        const double c = static_cast<double>(j) * 0x1p-11;
        // y.hi - c is exact: y.hi lies within [c/2, 2c].
        const DoubleDouble numerator = detail::twoSum(y.hi - c, y.lo);
        DoubleDouble p = detail::twoProduct(y.hi, c);
        p.lo += y.lo * c;
        DoubleDouble denominator = detail::fastTwoSum(1.0, p.hi);
        denominator.lo += p.lo;
        u = detail::divide(numerator, denominator);
        theta = detail::kAtanTable[j];
    }
    const double v = u.hi * u.hi;
    const double rest = u.hi * v * (-1.0 / 3 + v * (1.0 / 5 + v * (-1.0 / 7 + v * (1.0 / 9))));
    // |theta| > |atan u| unless theta = 0, and pi/2 > atan(y): the sums of the
    // leading parts are exact as fastTwoSum, the low parts are added in double.
    const DoubleDouble atanU = detail::fastTwoSum(u.hi, rest);
    DoubleDouble r = detail::fastTwoSum(theta.hi, atanU.hi);
    double low = r.lo + (theta.lo + (atanU.lo + u.lo));
    if (inverted) {
        const DoubleDouble d = detail::fastTwoSum(detail::kHalfPi.hi, -r.hi);
        low = d.lo + (detail::kHalfPi.lo - low);
        r.hi = d.hi;
    }
    if (x < 0.0) {
        r.hi = -r.hi;
        low = -low;
    }
    return detail::roundingDecided(DoubleDouble{r.hi, low}, 0x1p-68 * std::fabs(r.hi), out);
}

// For |x| > 1, pi/2 - atan(1/|x|); two halvings atan(y) = 2 atan(y / (1 +
// sqrt(1 + y^2))) bring y below tan(pi/16) < 0.2, where the series runs to
// y^107 (the next term is below 2^-248).
double accurate(double x) {
    const double a = std::fabs(x);
    Wide y;
    if (a > 1.0) {
        // 1/a = 2^-k / m with m in [1, 2): large a leave bits only far below.
        int k;
        const double m = std::frexp(a, &k) * 2.0;
        y = detail::reciprocal(detail::toWide(m));
        y = k - 1 >= 256 ? Wide{} : detail::shiftRight(y, k - 1);
    } else {
        y = detail::toWide(a);
    }
    for (int i = 0; i < 2; ++i) {
        const Wide root = detail::squareRoot(detail::kWideOne + y * y);
        y = y * detail::reciprocal(detail::kWideOne + root);
    }
    const Wide y2 = y * y;
    Wide sum{};
    for (int n = 53; n >= 0; --n) {
        const Wide term = detail::divideSmall(detail::kWideOne, 2 * static_cast<std::uint64_t>(n) + 1);
        sum = (n % 2 == 0 ? term : -term) + y2 * sum;
    }
    Wide r = detail::multiplySmall(y * sum, 4);
    if (a > 1.0) {
        r = detail::kHalfPiWide - r;
    }
    return detail::roundToDouble(x < 0.0 ? -r : r, 0);
}

}  // namespace

double atan(double x) {
    double out;
    // Finite and above 2^-27 in magnitude: straight to the quick evaluation.
    constexpr std::uint64_t kSmall = 0x3e40000000000001;  // just above 2^-27
    constexpr std::uint64_t kInfinity = 0x7ff0000000000000;
    const bool ordinary = (detail::bitsOf(x) & ~(std::uint64_t{1} << 63)) - kSmall < kInfinity - kSmall;
    if ((ordinary && quick(x, out)) || special(x, out) || fast(x, out)) {
        return out;
    }
    detail::countFallback(detail::Fallback::Atan);
    return accurate(x);
}

double detail::atanAccurate(double x) {
    double out;
    return special(x, out) ? out : accurate(x);
}

}  // namespace nuvek::math
