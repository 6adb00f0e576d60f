#include <cmath>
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
    if (x != x) {
        out = x + x;
        return true;
    }
    // Beyond these exp(x) is above the largest double by more than half an
    // ulp, or below half the smallest subnormal.
    if (x > 710.0) {
        out = std::numeric_limits<double>::infinity();
        return true;
    }
    if (x < -746.0) {
        out = 0.0;
        return true;
    }
    // exp(x) = 1 + x + ...: within half an ulp of 1 below 2^-54.
    if (std::fabs(x) < 0x1p-54) {
        out = 1.0;
        return true;
    }
    return false;
}

// The fast evaluation, for results in the normal range: x = (128 e + j)
// log(2)/128 + r, |r| <= log(2)/256 < 2^-8.5, r in double-double (log(2)/128
// in three parts: r1 and the second product exact, the third's rounding
// below 2^-110); exp(x) = 2^e 2^(j/128) exp(r), the power from the table and
// exp(r) = 1 + r + r^2/2 in double-double plus r^3 (1/6 + r/24 + ... +
// r^4/5040) in double: relative error below 2^-50 on a term below 2^-28.1,
// truncated below 2^-83. With the table and the last product (about 2^-104
// each) the result is within 2^-77.9 of exp(x) relative; the test allows
// 2^-75.
bool fast(double x, double& out) {
    const double t = x * detail::k128ByLn2;
    const auto k = static_cast<std::int64_t>(t + (t < 0.0 ? -0.5 : 0.5));  // |t| < 2^17
    const auto e = static_cast<int>(k >> 7);
    const auto j = static_cast<int>(k & 127);
    if (e < -1021 || e > 1023) {
        return false;  // subnormal or overflowing results: the accurate path rounds them
    }
    const auto kd = static_cast<double>(k);
    // x - k part1 is exact (Sterbenz, or k = 0), and so is k part2.
    DoubleDouble r = detail::twoSum(x - kd * detail::kLn2By128Part1, -kd * detail::kLn2By128Part2);
    r.lo -= kd * detail::kLn2By128Part3;
    DoubleDouble square = detail::twoProduct(r.hi, r.hi);
    square.lo += 2.0 * r.hi * r.lo;
    const double h = r.hi;
    const double rest =
        square.hi * h * (1.0 / 6 + h * (1.0 / 24 + h * (1.0 / 120 + h * (1.0 / 720 + h * (1.0 / 5040)))));
    const DoubleDouble one = detail::fastTwoSum(1.0, r.hi);
    const DoubleDouble head = detail::fastTwoSum(one.hi, 0.5 * square.hi);
    const DoubleDouble expR = detail::fastTwoSum(head.hi, head.lo + one.lo + (r.lo + 0.5 * square.lo + rest));
    const DoubleDouble y = detail::multiply(detail::kExpTable[j], expR);
    double rounded;
    if (!detail::roundingDecided(y, 0x1p-75 * y.hi, rounded)) {
        return false;
    }
    // 2^e y rounds as y does: y >= 2^-1/256 keeps the result normal for
    // e >= -1021, and for e = 1023 a y rounded to 2 overflows to infinity, as
    // the result must.
    out = rounded * detail::powerOfTwo(e);
    return true;
}

// x = k log 2 + r, |r| <= 0.35; exp(r) = exp(r/256)^256, exp(r/256) by its
// series to the 20th power (the next term is below 2^-250); eight squarings
// take the error of about 2^-235 to below 2^-226.
double accurate(double x) {
    const double k = std::nearbyint(x * detail::kInverseLn2);
    const auto n = static_cast<std::int64_t>(k);
    const Wide ln2k = n < 0 ? -detail::multiplySmall(detail::kLn2Wide, static_cast<std::uint64_t>(-n))
                            : detail::multiplySmall(detail::kLn2Wide, static_cast<std::uint64_t>(n));
    const Wide s = detail::shiftRight(detail::toWide(x) - ln2k, 8);
    Wide p = detail::kWideOne;
    for (int i = 20; i >= 1; --i) {
        p = detail::kWideOne + detail::divideSmall(s * p, static_cast<std::uint64_t>(i));
    }
    for (int i = 0; i < 8; ++i) {
        p = p * p;
    }
    return detail::roundToDouble(p, static_cast<int>(n));
}

}  // namespace

double exp(double x) {
    double out;
    if (special(x, out) || fast(x, out)) {
        return out;
    }
    detail::countFallback(detail::Fallback::Exp);
    return accurate(x);
}

double detail::expAccurate(double x) {
    double out;
    return special(x, out) ? out : accurate(x);
}

}  // namespace nuvek::math
