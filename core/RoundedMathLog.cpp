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
    if (!(x > 0.0)) {
        // NaN stays NaN, log(+-0) is -inf, a negative number gives NaN.
        out = x == 0.0 ? -std::numeric_limits<double>::infinity()
                       : (x != x ? x + x : std::numeric_limits<double>::quiet_NaN());
        return true;
    }
    if (x == std::numeric_limits<double>::infinity() || x == 1.0) {
        out = x == 1.0 ? 0.0 : x;
        return true;
    }
    return false;
}

// x = m * 2^e with m in [0.75, 1.5), both exact.
void decompose(double x, double& m, int& e) {
    std::uint64_t u = detail::bitsOf(x);
    e = 0;
    if ((u >> 52) == 0) {  // subnormal
        u = detail::bitsOf(x * 0x1p54);
        e = -54;
    }
    // m >= 1.5 when the first bit after the point is set: then m is halved,
    // without a branch, which the weighting's order of bins would defeat.
    const std::uint64_t half = (u >> 51) & 1;
    e += static_cast<int>(u >> 52) - 1023 + static_cast<int>(half);
    m = detail::fromBits((u & ((std::uint64_t{1} << 52) - 1)) | ((std::uint64_t{1023} - half) << 52));
}

// The quick evaluation, in plain double: the same reduction as below, but
// log1p(z) in double and a rounding test at 2^-59 relative, which leaves
// about one argument in fifty to the double-double evaluation. With c = 1 +
// j/256 nearest to m (|m - c| <= 2^-9) and the table's r, z = m r - 1 =
// z.hi + z.lo exactly, |z| <= 2^-8.58 and |z.lo| <= 2^-53 |z.hi|. log(x) =
// e log 2 - log r + z.hi + z.lo + P(z.hi), P(h) = -h^2/2 + h^3/3 - ... +
// h^7/7. The table's first part of -log r is a multiple of 2^-42, as is e
// times the first part of log 2 (|e| < 2^11): their sum, below 2^10, is
// exact. Bounds, with eps = 2^-53 and L = |log x|:
// - the series: the next term is below z^8/8 <= 2^-63.1 |z|; the neglected
//   z.lo (-z.hi + z.hi^2 - ...) below 2^-53 |z|^2 (1.01) <= 2^-61.5 |z|;
// - P is at most 2^-9.57 |z| and is formed with four roundings that count
//   (the square, the first and the last sum of the bracket, the last
//   product: 4.01 eps): 2^-60.6 |z|;
// - the two sums of the low part that take in P and sum.lo: 2^-61.6 |z|
//   together;
// - the test's roundings of lo -+ err: 2^-62.5 |z|;
// - the rest of the low part: for e != 0, e times the second part of log 2
//   (below 2^-34) is within 2^-86 of e (log 2 - kLn2Part1) and the first sum
//   rounds by 2^-86, against L > 0.28; for e = 0 and j != 0 the table's
//   second part of -log r (at most 2^-43, the nearest double to its value:
//   2^-97) and the sum that takes in z.lo (2^-96) against L >= 2^-9.01
//   (|m - 1| >= 2^-9); for e = 0 and j = 0 the terms are 0 and z.lo, exact.
//   All of it below 2^-83 L.
// |z| <= 1.01 L: for e = 0 and j = 0 log x = log1p(z); for e = 0 and j != 0
// L >= 2^-9.01 while |z| <= 2^-9 / c; for e != 0 L >= log(2) - log(1.5) >
// 0.28. Together (2^-59.6 + 2^-61.5) 1.01 L + 2^-83 L < 0.85 2^-59 L, and
// |sum.hi| is L within a few eps: the test's 2^-59 |sum.hi| covers it. The
// sum of the high parts with z.hi is exact (fastTwoSum): the first is 0 (e =
// 0, j = 0), at least 2^-8.01 (e = 0, -log r, j != 0) or above 0.28, all at
// least |z|.
//
// Only for positive normal x: the decomposition without the subnormal case,
// and j from the fraction's bits f (half up): 256 (m - 1) is f / 2^44 for m
// in [1, 1.5) and f / 2^45 - 128 for m in [0.75, 1).
bool quick(double x, double& out) {
    const std::uint64_t u = detail::bitsOf(x);
    const std::uint64_t fraction = u & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t half = (u >> 51) & 1;
    const int e = static_cast<int>(u >> 52) - 1023 + static_cast<int>(half);
    const double m = detail::fromBits(fraction | ((std::uint64_t{1023} - half) << 52));
    const int j = static_cast<int>((fraction + (std::uint64_t{1} << (43 + half))) >> (44 + half)) -
                  static_cast<int>(half << 7);
    const detail::LogEntry& entry = detail::kLogTable[j - detail::kLogTableFirst];
    const double r = entry.reciprocal;
    const double m1 = detail::fromBits(detail::bitsOf(m) & ~((std::uint64_t{1} << 27) - 1));
    const double m2 = m - m1;
    // For m < 1, m1 r - 1 is a multiple of 2^-51 and |m2 r| < 2^-25 one of
    // 2^-78 (for m >= 1 both grids are twice as coarse): fastTwoSum is exact
    // even where the first is the smaller. Where it is, s = m1 r - 1 + m2 r
    // rounds only if |s| >= 2^-25, onto multiples of 2^-77, and s - (m1 r -
    // 1), below 2^-25 + 2^-78 on that grid, is exact; where it is not, as
    // always (Dekker).
    const DoubleDouble z = detail::fastTwoSum(m1 * r - 1.0, m2 * r);
    const double h = z.hi;
    const double h2 = h * h;
    const double p =
        h2 * ((-0.5 + h * (1.0 / 3)) + h2 * ((-1.0 / 4 + h * (1.0 / 5)) + h2 * (-1.0 / 6 + h * (1.0 / 7))));
    const double k = static_cast<double>(e);
    const DoubleDouble sum = detail::fastTwoSum(k * detail::kLn2Part1 + entry.minusLogHi, h);
    const double low = ((((k * detail::kLn2Low + entry.minusLogLo) + z.lo) + p) + sum.lo);
    return detail::roundingDecided(DoubleDouble{sum.hi, low}, 0x1p-59 * std::fabs(sum.hi), out);
}

// The fast evaluation. With c = 1 + j/256 the nearest grid point to m and
// r the table's short reciprocal of c, z = m r - 1 is formed exactly
// (|z| < 2^-8.5), and log(x) = e log 2 - log r + log1p(z), with log1p(z) =
// z - z^2/2 in double-double and the rest of its series, z^3 (1/3 - z/4 +
// ... - z^5/8), in double. The rest's relative error is below 2^-49.8 and it
// is at most 2^-18.7 |z|; the truncation after z^8 is below 2^-71.8 |z|:
// together below 2^-68.3 |z|. |z| is at most about |log x| (the grid point
// at 1 takes r = 1 exactly); the sums of the parts, whose terms are at most
// a few times the result, add about 2^-100, and the table's second part of
// -log r (at most 2^-43, to the nearest double) with the sums it enters
// below 2^-95 absolute, under 2^-85 |log x| (|log x| >= 2^-9.01 unless j = 0
// and e = 0, where it is 0): the result is within 2^-68 |log x|, and the
// test allows 2^-67.
bool fast(double x, double& out) {
    double m;
    int e;
    decompose(x, m, e);
    const int j = static_cast<int>((m - 1.0) * 256.0 + 64.5) - 64;  // the nearest, m - 1 exact
    const detail::LogEntry& entry = detail::kLogTable[j - detail::kLogTableFirst];
    const double r = entry.reciprocal;
    // m = m1 + m2 with 26 and 27 significant bits: m1 r and m2 r are exact, and
    // so is m1 r - 1 (Sterbenz).
    const double m1 = detail::fromBits(detail::bitsOf(m) & ~((std::uint64_t{1} << 27) - 1));
    const double m2 = m - m1;
    const DoubleDouble z = detail::twoSum(m1 * r - 1.0, m2 * r);

    DoubleDouble square = detail::twoProduct(z.hi, z.hi);
    square.lo += 2.0 * z.hi * z.lo;
    const double h = z.hi;
    const double rest =
        square.hi * h *
        (1.0 / 3 + h * (-1.0 / 4 + h * (1.0 / 5 + h * (-1.0 / 6 + h * (1.0 / 7 + h * (-1.0 / 8))))));
    // |z| > z^2/2: the first sum is exact as fastTwoSum.
    const DoubleDouble log1p = detail::fastTwoSum(z.hi, -0.5 * square.hi);
    const double log1pLow = log1p.lo + (z.lo - 0.5 * square.lo + rest);

    const double k = static_cast<double>(e);
    const DoubleDouble first = detail::twoSum(k * detail::kLn2Part1, entry.minusLogHi);
    const DoubleDouble sum = detail::twoSum(first.hi, log1p.hi);
    const double low = sum.lo + (first.lo + (k * detail::kLn2Low + entry.minusLogLo + log1pLow));
    return detail::roundingDecided(DoubleDouble{sum.hi, low}, 0x1p-67 * std::fabs(sum.hi), out);
}

// log(x) = e log 2 + 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.2, by the
// series of atanh to s^107 (the next term is below 2^-248).
double accurate(double x) {
    double m;
    int e;
    decompose(x, m, e);
    const Wide mw = detail::toWide(m);
    const Wide s = (mw - detail::kWideOne) * detail::reciprocal(mw + detail::kWideOne);
    const Wide s2 = s * s;
    Wide sum{};
    for (int n = 53; n >= 0; --n) {
        sum = detail::divideSmall(detail::kWideOne, 2 * static_cast<std::uint64_t>(n) + 1) + s2 * sum;
    }
    const Wide logM = detail::multiplySmall(s * sum, 2);
    const Wide ln2e = e < 0 ? -detail::multiplySmall(detail::kLn2Wide, static_cast<std::uint64_t>(-e))
                            : detail::multiplySmall(detail::kLn2Wide, static_cast<std::uint64_t>(e));
    return detail::roundToDouble(ln2e + logM, 0);
}

}  // namespace

double log(double x) {
    double out;
    // Positive, normal and finite: straight to the quick evaluation, which
    // gives log(1) = 0 too.
    const bool ordinary = detail::bitsOf(x) - (std::uint64_t{1} << 52) < (std::uint64_t{0x7fe} << 52);
    if ((ordinary && quick(x, out)) || special(x, out) || fast(x, out)) {
        return out;
    }
    detail::countFallback(detail::Fallback::Log);
    return accurate(x);
}

double detail::logAccurate(double x) {
    double out;
    return special(x, out) ? out : accurate(x);
}

}  // namespace nuvek::math
