#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Double-double arithmetic (an unevaluated sum hi + lo) from plain double
// operations, each rounded on its own: the fast evaluations of the engine's
// elementary functions. The build keeps the compiler from fusing or
// reassociating any of it (-ffp-contract=off, no fast-math).
namespace nuvek::math::detail {

struct DoubleDouble {
    double hi;
    double lo;
};

// a + b exactly, for any a and b (Knuth).
inline DoubleDouble twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly, when |a| >= |b| or a is 0 (Dekker).
inline DoubleDouble fastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a * b exactly, without a fused multiply-add: Veltkamp's split into halves
// of 26 and 27 bits whose products are exact (Dekker). Needs |a|, |b| below
// 2^995 and a product far from the subnormals.
inline DoubleDouble twoProduct(double a, double b) {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double ta = kSplitter * a;
    const double ah = ta - (ta - a);
    const double al = a - ah;
    const double tb = kSplitter * b;
    const double bh = tb - (tb - b);
    const double bl = b - bh;
    const double p = a * b;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

inline DoubleDouble add(DoubleDouble a, DoubleDouble b) {
    DoubleDouble s = twoSum(a.hi, b.hi);
    const DoubleDouble t = twoSum(a.lo, b.lo);
    s.lo += t.hi;
    s = fastTwoSum(s.hi, s.lo);
    s.lo += t.lo;
    return fastTwoSum(s.hi, s.lo);
}

inline DoubleDouble add(DoubleDouble a, double b) {
    DoubleDouble s = twoSum(a.hi, b);
    s.lo += a.lo;
    return fastTwoSum(s.hi, s.lo);
}

inline DoubleDouble multiply(DoubleDouble a, DoubleDouble b) {
    DoubleDouble p = twoProduct(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return fastTwoSum(p.hi, p.lo);
}

inline DoubleDouble multiply(DoubleDouble a, double b) {
    DoubleDouble p = twoProduct(a.hi, b);
    p.lo += a.lo * b;
    return fastTwoSum(p.hi, p.lo);
}

// a / b for a double b whose products with a double stay exact in
// twoProduct.
inline DoubleDouble divide(DoubleDouble a, double b) {
    const double q = a.hi / b;
    const DoubleDouble p = twoProduct(q, b);
    return fastTwoSum(q, (((a.hi - p.hi) - p.lo) + a.lo) / b);
}

inline DoubleDouble divide(DoubleDouble a, DoubleDouble b) {
    const double q = a.hi / b.hi;
    const DoubleDouble p = twoProduct(q, b.hi);
    // a.hi - p.hi is exact: q * b.hi is a.hi within a rounding.
    const double r = (((a.hi - p.hi) - p.lo) + a.lo) - q * b.lo;
    return fastTwoSum(q, r / b.hi);
}

// Ziv's test. The exact value lies within err of r.hi + r.lo; if both ends
// of that interval round to the same double, so does the value (rounding is
// monotonic), and that double is the correctly rounded result. err carries a
// margin for the two roundings of r.lo -+ err, which are far below it.
// Meant for results in the normal range.
inline bool roundingDecided(DoubleDouble r, double err, double& out) {
    const double below = r.hi + (r.lo - err);
    const double above = r.hi + (r.lo + err);
    if (below == above) {
        out = below;
        return true;
    }
    return false;
}

inline std::uint64_t bitsOf(double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline double fromBits(std::uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// 2^k for a k in the normal range, exactly.
inline double powerOfTwo(int k) {
    return fromBits(static_cast<std::uint64_t>(k + 1023) << 52);
}

}  // namespace nuvek::math::detail
