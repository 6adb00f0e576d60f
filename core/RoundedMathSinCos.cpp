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

enum class Function { Sine, Cosine };

bool special(double x, Function f, double& out) {
    const double a = std::fabs(x);
    if (!(a < std::numeric_limits<double>::infinity())) {
        out = x != x ? x + x : std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    // Below 2^-27 the quadratic and cubic terms are under half an ulp: sin(x)
    // rounds to x (zeros and subnormals too) and cos(x) to 1.
    if (a <= 0x1p-27) {
        out = f == Function::Sine ? x : 1.0;
        return true;
    }
    return false;
}

// sin or cos of |x| = q pi/2 + r, |r| <= pi/4, from sin(r) or cos(r): which
// one, and whether it changes sign (sin being odd, also for x < 0).
struct Quadrant {
    bool cosineOfR;
    bool negated;
};

Quadrant quadrant(Function f, int q, bool negativeX) {
    if (f == Function::Sine) {
        return {q % 2 == 1, (q >= 2) != negativeX};
    }
    return {q % 2 == 0, q == 1 || q == 2};
}

// Series in double-double for |r| <= pi/4 (plus a rounding): sine to r^27,
// cosine to r^28, each next term below 2^-102 of the result.
DoubleDouble sineSeries(DoubleDouble r) {
    const DoubleDouble r2 = detail::multiply(r, r);
    DoubleDouble p{1.0, 0.0};
    for (int n = 13; n >= 1; --n) {
        const DoubleDouble t =
            detail::divide(detail::multiply(r2, p), static_cast<double>((2 * n) * (2 * n + 1)));
        p = detail::add(DoubleDouble{1.0, 0.0}, DoubleDouble{-t.hi, -t.lo});
    }
    return detail::multiply(r, p);
}

DoubleDouble cosineSeries(DoubleDouble r) {
    const DoubleDouble r2 = detail::multiply(r, r);
    DoubleDouble p{1.0, 0.0};
    for (int n = 14; n >= 1; --n) {
        const DoubleDouble t =
            detail::divide(detail::multiply(r2, p), static_cast<double>((2 * n - 1) * (2 * n)));
        p = detail::add(DoubleDouble{1.0, 0.0}, DoubleDouble{-t.hi, -t.lo});
    }
    return p;
}

// The fast evaluation, for |x| < 2^20: |x| = k pi/2 + r with pi/2 in three
// parts (k P1 and k P2 exact, |x| - k P1 exact by Sterbenz); r is within
// 2^-98 of the exact remainder. The series and their double-double steps
// err by less than 2^-98 relative; the test allows 2^-95 of the result plus
// the remainder's error (the derivatives are at most 1). Near a multiple of
// pi/2 that test fails and the accurate path decides.
bool fast(double x, Function f, double& out) {
    const double a = std::fabs(x);
    if (!(a < 0x1p20)) {
        return false;
    }
    DoubleDouble r{a, 0.0};
    int q = 0;
    double remainderError = 0.0;
    if (a > detail::kQuarterPi) {
        const double k = std::nearbyint(a * detail::kTwoOverPi);
        r = detail::twoSum(a - k * detail::kHalfPiPart1, -k * detail::kHalfPiPart2);
        r = detail::twoSum(r.hi, r.lo - k * detail::kHalfPiPart3);
        q = static_cast<int>(static_cast<std::int64_t>(k) & 3);
        remainderError = 0x1p-98;
    }
    const Quadrant which = quadrant(f, q, x < 0.0);
    DoubleDouble v = which.cosineOfR ? cosineSeries(r) : sineSeries(r);
    if (which.negated) {
        v = DoubleDouble{-v.hi, -v.lo};
    }
    return detail::roundingDecided(v, 0x1p-95 * std::fabs(v.hi) + remainderError, out);
}

// Payne and Hanek's reduction: |x| 2/pi modulo 4 from the bits of 2/pi that
// matter, in integer arithmetic. |x| = M 2^E; words of 2/pi above the window
// give multiples of 4 only, those below it less than 2^-266.
void reduce(double a, Wide& r, int& q) {
    const std::uint64_t u = detail::bitsOf(a);
    const std::uint64_t mantissa = (u & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int e = static_cast<int>(u >> 52) - 1075;
    const int first = e >= 66 ? (e - 2) / 64 : 0;
    std::uint64_t product[7];
    std::uint64_t carry = 0;
    for (int i = 0; i < 6; ++i) {
        const detail::Uint128 t =
            static_cast<detail::Uint128>(mantissa) * detail::kTwoOverPiBits[first + 5 - i] + carry;
        product[i] = static_cast<std::uint64_t>(t);
        carry = static_cast<std::uint64_t>(t >> 64);
    }
    product[6] = carry;
    // The product's bit 0 weighs 2^(e - 64 (first + 6)); keep 240 bits after
    // the point: a shift of 79 to 197 bits.
    const int shift = 64 * (first + 6) - e - detail::kWideFraction;
    Wide y{};
    for (int i = 0; i < 4; ++i) {
        const int bit = shift + 64 * i;
        const int word = bit / 64;
        const int offset = bit % 64;
        const std::uint64_t low = word < 7 ? product[word] : 0;
        const std::uint64_t high = word + 1 < 7 ? product[word + 1] : 0;
        y.limb[i] = offset == 0 ? low : (low >> offset) | (high << (64 - offset));
    }
    y.limb[3] &= (std::uint64_t{1} << 50) - 1;  // modulo 4
    y = y + detail::kWideHalf;
    q = static_cast<int>((y.limb[3] >> 48) & 3);
    y.limb[3] &= (std::uint64_t{1} << 48) - 1;
    r = (y - detail::kWideHalf) * detail::kHalfPiWide;
}

// The series for |r| <= pi/4 to r^55 and r^54 (the next terms below 2^-250).
Wide sineWide(const Wide& r) {
    const Wide r2 = r * r;
    Wide p = detail::kWideOne;
    for (std::uint64_t n = 27; n >= 1; --n) {
        p = detail::kWideOne - detail::divideSmall(r2 * p, (2 * n) * (2 * n + 1));
    }
    return r * p;
}

Wide cosineWide(const Wide& r) {
    const Wide r2 = r * r;
    Wide p = detail::kWideOne;
    for (std::uint64_t n = 27; n >= 1; --n) {
        p = detail::kWideOne - detail::divideSmall(r2 * p, (2 * n - 1) * (2 * n));
    }
    return p;
}

double accurate(double x, Function f) {
    const double a = std::fabs(x);
    Wide r;
    int q = 0;
    if (a <= detail::kQuarterPi) {
        r = detail::toWide(a);
    } else {
        reduce(a, r, q);
    }
    const Quadrant which = quadrant(f, q, x < 0.0);
    const Wide v = which.cosineOfR ? cosineWide(r) : sineWide(r);
    return detail::roundToDouble(which.negated ? -v : v, 0);
}

double evaluate(double x, Function f) {
    double out;
    if (special(x, f, out) || fast(x, f, out)) {
        return out;
    }
    detail::countFallback(f == Function::Sine ? detail::Fallback::Sin : detail::Fallback::Cos);
    return accurate(x, f);
}

double evaluateAccurately(double x, Function f) {
    double out;
    return special(x, f, out) ? out : accurate(x, f);
}

}  // namespace

double sin(double x) {
    return evaluate(x, Function::Sine);
}

double cos(double x) {
    return evaluate(x, Function::Cosine);
}

double detail::sinAccurate(double x) {
    return evaluateAccurately(x, Function::Sine);
}

double detail::cosAccurate(double x) {
    return evaluateAccurately(x, Function::Cosine);
}

}  // namespace nuvek::math
