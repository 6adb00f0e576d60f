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

// The fast evaluation, for results in the normal range: x = k log 2 + r,
// |r| <= 0.35, r in double-double (log 2 in three parts; the error of the
// last product is below 2^-120); exp(r) = (1 + E)^256 with E = expm1(r/256)
// by its series to the 10th power (the next term is below 2^-118), squared
// as E <- 2E + E^2 eight times. Each double-double step errs by about
// 2^-104 relative; the squarings double the relative error of E eight times:
// within 2^-93 of exp(r), and the test allows 2^-90.
bool fast(double x, double& out) {
    const double k = std::nearbyint(x * detail::kInverseLn2);
    if (k < -1021.0 || k > 1023.0) {
        return false;  // subnormal or overflowing results: the accurate path rounds them
    }
    // x - k log2_1 is exact (Sterbenz, or k = 0), and so is k log2_2.
    const double r1 = x - k * detail::kLn2Part1;
    DoubleDouble r = detail::twoSum(r1, -k * detail::kLn2Part2);
    r.lo -= k * detail::kLn2Part3;
    r = detail::fastTwoSum(r.hi, r.lo);
    const DoubleDouble s{r.hi * 0x1p-8, r.lo * 0x1p-8};
    DoubleDouble series{1.0, 0.0};
    for (int n = 10; n >= 2; --n) {
        series = detail::add(DoubleDouble{1.0, 0.0},
                             detail::divide(detail::multiply(series, s), static_cast<double>(n)));
    }
    DoubleDouble e = detail::multiply(series, s);
    for (int i = 0; i < 8; ++i) {
        e = detail::add(detail::multiply(e, DoubleDouble{2.0, 0.0}), detail::multiply(e, e));
    }
    const DoubleDouble y = detail::add(e, 1.0);
    double rounded;
    if (!detail::roundingDecided(y, 0x1p-90 * std::fabs(y.hi), rounded)) {
        return false;
    }
    // 2^k y rounds as y does: y >= 2^-0.5 keeps the result normal, and for
    // k = 1023 a y rounded to 2 overflows to infinity, as the result must.
    out = rounded * detail::powerOfTwo(static_cast<int>(k));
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
    return accurate(x);
}

double detail::expAccurate(double x) {
    double out;
    return special(x, out) ? out : accurate(x);
}

}  // namespace nuvek::math
