/*
 * Takes a double into 256-bit fixed point, computes there and rounds back to a double once, at the
 * end. The products and quotients strip the sign, work on the magnitude limb by limb and put the
 * sign back, which is what makes them truncate toward zero; shiftRight works on the two's
 * complement bits directly. reciprocal and squareRoot refine a plain double estimate with these
 * same operations. Bits carried past the top limb are dropped without notice, so callers must keep
 * operands and results in range.
 */
#include "core/RoundedMathWide.h"

#include <cmath>
#include <cstring>

#include "core/RoundedMathAccurate.h"

namespace nuvek::math::detail {

std::atomic<std::uint64_t> gFallbacks[5];

namespace {

struct Product {
    std::uint64_t limb[8];
};

// Schoolbook multiplication, one row per limb of a. The sum in t cannot overflow: (2^64 - 1)^2 + 2
// (2^64 - 1) is exactly 2^128 - 1.
Product multiplyMagnitudes(const Wide& a, const Wide& b) {
    Product p{};
    for (int i = 0; i < 4; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < 4; ++j) {
            const Uint128 t = static_cast<Uint128>(a.limb[i]) * b.limb[j] + p.limb[i + j] + carry;
            p.limb[i + j] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
        p.limb[i + 4] = carry;
    }
    return p;
}

// Bit i of the magnitude m (0 beyond its 256 bits).
bool bitAt(const Wide& m, int i) {
    return i >= 0 && i < 256 && ((m.limb[i / 64] >> (i % 64)) & 1u) != 0;
}

// Whether any bit of m below bit i is set.
bool anyBelow(const Wide& m, int i) {
    // The clamp keeps the limb index below 4: at i = 256 the loop covers all four limbs and the
    // last test stops at i % 64 == 0. i must not be negative.
    if (i > 256) {
        i = 256;
    }
    for (int k = 0; k < i / 64; ++k) {
        if (m.limb[k] != 0) {
            return true;
        }
    }
    return i % 64 != 0 && (m.limb[i / 64] & ((std::uint64_t{1} << (i % 64)) - 1)) != 0;
}

int highestBit(const Wide& m) {
    for (int k = 3; k >= 0; --k) {
        if (m.limb[k] != 0) {
            // __builtin_clzll is undefined for 0, so only a nonzero limb reaches it.
            return 64 * k + 63 - __builtin_clzll(m.limb[k]);
        }
    }
    return -1;
}

}  // namespace

Wide operator*(const Wide& a, const Wide& b) {
    const bool negative = isNegative(a) != isNegative(b);
    const Product p = multiplyMagnitudes(magnitude(a), magnitude(b));
    // Bits 240 .. 495 of the product: limbs 3 and up, shifted by 48.
    Wide r{};
    for (int i = 0; i < 4; ++i) {
        // Two factors with 240 fraction bits give 480, hence the shift by 240 = 3 * 64 + 48. For 1
        // * 1 the product has only 2^32 in limb 7, and shifted left by 16 that is 2^48 in limb 3,
        // again 1.
        r.limb[i] = (p.limb[i + 3] >> 48) | (p.limb[i + 4] << 16);
    }
    return negative ? -r : r;
}

Wide multiplySmall(const Wide& a, std::uint64_t n) {
    const bool negative = isNegative(a);
    const Wide m = magnitude(a);
    Wide r{};
    std::uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
        const Uint128 t = static_cast<Uint128>(m.limb[i]) * n + carry;
        r.limb[i] = static_cast<std::uint64_t>(t);
        carry = static_cast<std::uint64_t>(t >> 64);
    }
    return negative ? -r : r;
}

Wide divideSmall(const Wide& a, std::uint64_t n) {
    const bool negative = isNegative(a);
    const Wide m = magnitude(a);
    Wide r{};
    std::uint64_t remainder = 0;
    for (int i = 3; i >= 0; --i) {
        // Long division from the top limb down: the remainder is below n, so each quotient fits in
        // 64 bits.
        const Uint128 t = (static_cast<Uint128>(remainder) << 64) | m.limb[i];
        r.limb[i] = static_cast<std::uint64_t>(t / n);
        remainder = static_cast<std::uint64_t>(t % n);
    }
    return negative ? -r : r;
}

Wide shiftRight(const Wide& a, int n) {
    const std::uint64_t fill = isNegative(a) ? ~std::uint64_t{0} : 0;
    Wide r{};
    const int limbs = n / 64;
    const int bits = n % 64;
    for (int i = 0; i < 4; ++i) {
        const int from = i + limbs;
        const std::uint64_t low = from < 4 ? a.limb[from] : fill;
        const std::uint64_t high = from + 1 < 4 ? a.limb[from + 1] : fill;
        // With bits == 0 the other branch would shift by 64, which is undefined.
        r.limb[i] = bits == 0 ? low : (low >> bits) | (high << (64 - bits));
    }
    return r;
}

Wide toWide(double x) {
    if (x == 0.0) {
        return Wide{};
    }
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    const int biased = static_cast<int>((u >> 52) & 0x7ff);
    std::uint64_t mantissa = u & ((std::uint64_t{1} << 52) - 1);
    int exponent = biased - 1075;  // x = mantissa * 2^exponent
    if (biased == 0) {
        exponent = -1074;
    } else {
        mantissa |= std::uint64_t{1} << 52;
    }
    // mantissa * 2^(exponent + 240) as a 256-bit integer.
    const int shift = exponent + kWideFraction;
    Wide r{};
    if (shift >= 0) {
        const int limbs = shift / 64;
        const int bits = shift % 64;
        r.limb[limbs] = mantissa << bits;
        if (bits != 0 && limbs + 1 < 4) {
            r.limb[limbs + 1] = mantissa >> (64 - bits);
        }
    } else if (shift > -64) {
        r.limb[0] = mantissa >> (-shift);
    }
    return x < 0.0 ? -r : r;
}

Wide fromInteger(std::int64_t n) {
    // Negating as unsigned is defined even for the smallest int64_t.
    const std::uint64_t m = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    Wide r{};
    r.limb[3] = m << (kWideFraction - 192);
    r.limb[2] = 0;
    return n < 0 ? -r : r;
}

double approximate(const Wide& a) {
    const Wide m = magnitude(a);
    double v = 0.0;
    for (int i = 3; i >= 0; --i) {
        v = v * 18446744073709551616.0 + static_cast<double>(m.limb[i]);
    }
    v = std::ldexp(v, -kWideFraction);
    return isNegative(a) ? -v : v;
}

// Newton's iteration y <- y (2 - a y), from a double: 53, 106, 212, 424 bits.
Wide reciprocal(const Wide& a) {
    Wide y = toWide(1.0 / approximate(a));
    const Wide two = fromInteger(2);
    for (int i = 0; i < 3; ++i) {
        // If y is (1 - d) / a, the step gives (1 - d^2) / a, so the error squares each time until
        // truncation limits it.
        y = y * (two - a * y);
    }
    return y;
}

// Newton's iteration for 1/sqrt(a), y <- y (3 - a y^2) / 2, then a * y.
Wide squareRoot(const Wide& a) {
    Wide y = toWide(1.0 / std::sqrt(approximate(a)));
    const Wide three = fromInteger(3);
    for (int i = 0; i < 3; ++i) {
        // A relative error d becomes about 1.5 d^2; the shift by 1 is the division by 2.
        y = shiftRight(y * (three - a * (y * y)), 1);
    }
    return a * y;
}

double roundToDouble(const Wide& a, int scale) {
    const bool negative = isNegative(a);
    const Wide m = magnitude(a);
    const int top = highestBit(m);
    if (top < 0) {
        return negative ? -0.0 : 0.0;
    }
    // The value lies in [2^e, 2^(e+1)); its last kept bit weighs 2^ulp.
    const int e = top - kWideFraction + scale;
    if (e > 1023) {
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    // The clamp holds ulp at -1074 or above, so a subnormal result keeps fewer bits and is still
    // rounded only once: e = -1030 keeps 45 bits instead of 53.
    const int ulp = (e < -1022 ? -1022 : e) - 52;
    // Bit index in m of the last kept bit.
    const int cut = ulp - scale + kWideFraction;
    std::uint64_t kept = 0;
    // No bit lies below the last kept one, so the value is exact and only needs zeros appended.
    if (cut <= 0) {
        for (int i = top; i >= 0; --i) {
            kept = (kept << 1) | (bitAt(m, i) ? 1u : 0u);
        }
        kept <<= -cut;
    } else {
        for (int i = top; i >= cut; --i) {
            kept = (kept << 1) | (bitAt(m, i) ? 1u : 0u);
        }
        const bool half = bitAt(m, cut - 1);
        const bool sticky = anyBelow(m, cut - 1);
        // A carry may take kept to 2^53, which a double still holds exactly; ldexp then yields the
        // next power of two, or infinity at the top of the range.
        if (half && (sticky || (kept & 1u) != 0)) {
            ++kept;
        }
    }
    const double v = std::ldexp(static_cast<double>(kept), ulp);
    return negative ? -v : v;
}

}  // namespace nuvek::math::detail
