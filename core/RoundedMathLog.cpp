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
    e += static_cast<int>(u >> 52) - 1023;
    m = detail::fromBits((u & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1023} << 52));
    if (m >= 1.5) {
        m *= 0.5;
        ++e;
    }
}

// The fast evaluation. With c = 1 + j/256 the nearest grid point to m and
// r the table's short reciprocal of c, z = m r - 1 is formed exactly
// (|z| < 2^-8.5), and log(x) = e log 2 - log r + log1p(z), with log1p(z) =
// z - z^2/2 in double-double and the rest of its series, z^3 (1/3 - z/4 +
// ... - z^5/8), in double. The rest's relative error is below 2^-49.8 and it
// is at most 2^-18.7 |z|; the truncation after z^8 is below 2^-71.8 |z|:
// together below 2^-68.3 |z|. |z| is at most about |log x| (the grid point
// at 1 takes r = 1 exactly); the sums of the parts, whose terms are at most
// a few times the result, and the table add about 2^-100: the result is
// within 2^-68 |log x|, and the test allows 2^-67.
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
    if (special(x, out) || fast(x, out)) {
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
