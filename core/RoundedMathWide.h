#pragma once

#include <cstdint>

// The accurate evaluations of the engine's elementary functions, for the rare
// inputs whose rounding the fast double-double evaluation cannot decide:
// fixed-point numbers of 256 bits in two's complement, 240 of them after the
// point (range [-2^15, 2^15), resolution 2^-240), in integer arithmetic only.
// Every operation truncates (an error below 2^-240 each), so an evaluation of
// a few hundred operations stays within about 2^-228 of the exact value,
// far closer than the hardest-to-round doubles need (about 2^-120 relative).
namespace nuvek::math::detail {

__extension__ typedef unsigned __int128 Uint128;

struct Wide {
    std::uint64_t limb[4];  // least significant first
};

constexpr int kWideFraction = 240;

// 1 and 1/2 in the fixed point.
constexpr Wide kWideOne{{0, 0, 0, std::uint64_t{1} << (kWideFraction - 192)}};
constexpr Wide kWideHalf{{0, 0, 0, std::uint64_t{1} << (kWideFraction - 193)}};

inline bool isNegative(const Wide& a) {
    return (a.limb[3] >> 63) != 0;
}

inline Wide operator+(const Wide& a, const Wide& b) {
    Wide r{};
    unsigned carry = 0;
    for (int i = 0; i < 4; ++i) {
        const Uint128 s = static_cast<Uint128>(a.limb[i]) + b.limb[i] + carry;
        r.limb[i] = static_cast<std::uint64_t>(s);
        carry = static_cast<unsigned>(s >> 64);
    }
    return r;
}

inline Wide operator-(const Wide& a) {
    Wide r{};
    unsigned carry = 1;
    for (int i = 0; i < 4; ++i) {
        const Uint128 s = static_cast<Uint128>(~a.limb[i]) + carry;
        r.limb[i] = static_cast<std::uint64_t>(s);
        carry = static_cast<unsigned>(s >> 64);
    }
    return r;
}

inline Wide operator-(const Wide& a, const Wide& b) {
    return a + (-b);
}

inline Wide magnitude(const Wide& a) {
    return isNegative(a) ? -a : a;
}

// a * b, truncated toward zero.
Wide operator*(const Wide& a, const Wide& b);
// a * n and a / n for a small positive integer n (the latter truncated
// toward zero).
Wide multiplySmall(const Wide& a, std::uint64_t n);
Wide divideSmall(const Wide& a, std::uint64_t n);
// a * 2^-n, toward minus infinity (n in 0..255).
Wide shiftRight(const Wide& a, int n);
// 1 / a for a in [2^-8, 2^15).
Wide reciprocal(const Wide& a);
// The square root of a, for a in [1, 4).
Wide squareRoot(const Wide& a);

// x exactly, for |x| < 2^15 (its bits below 2^-240 are dropped).
Wide toWide(double x);
Wide fromInteger(std::int64_t n);
// A rough double of a, for starting iterations.
double approximate(const Wide& a);
// a * 2^scale rounded to the nearest double, ties to even, through the
// subnormals and up to infinity.
double roundToDouble(const Wide& a, int scale);

}  // namespace nuvek::math::detail
