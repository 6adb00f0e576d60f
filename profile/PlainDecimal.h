#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "profile/ReaderSupport.h"

// The ordinary token of a profile file, "-12.345678" followed by white
// space, converted inline where the reader loops over its numbers. Anything
// else is left to scanNumber, which takes every form "%lf" takes.
namespace nuvek::detail {

// How many of the eight bytes at p lead with digits, and their value.
inline int leadingDigits(const char* p, std::uint64_t& value) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, 8);
    // The high bit of a byte is set where it is below '0' or above '9'.
    // Borrows and carries only reach the bytes above the first such byte,
    // and those are not looked at.
    const std::uint64_t outside =
        ((v - 0x3030303030303030ull) | (v + 0x4646464646464646ull)) & 0x8080808080808080ull;
    const int count = outside == 0 ? 8 : std::countr_zero(outside) / 8;
    if (count == 0) {
        value = 0;
        return 0;
    }
    // The digits to the top bytes, zero bytes (digit 0) below them, the
    // first digit the most significant.
    v = (v & 0x0F0F0F0F0F0F0F0Full) << (8 * (8 - count));
    v = (v * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
    v = ((v & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
    value = v;
    return count;
}

// A run of digits from p: its value joins `mantissa`, its length `digits`.
// False where the run is longer than a mantissa of 19 digits can take.
inline bool addDigitRun(const char*& p, const char* end, std::uint64_t& mantissa, int& digits) {
    static constexpr std::uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    while (end - p >= 8) {
        std::uint64_t value = 0;
        const int count = leadingDigits(p, value);
        if (digits + count > 19) {
            return false;
        }
        mantissa = mantissa * kScale[count] + value;
        digits += count;
        p += count;
        if (count < 8) {
            return true;
        }
    }
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        if (++digits > 19) {
            return false;
        }
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    return true;
}

// Converts [+-]digits[.digits] at p when its digits make an integer up to
// 2^53 and it has at most 22 after the point: integer and power of ten are
// then exact doubles, and one division rounds as the C library does. Returns
// the end of the digits, whatever follows them, or nullptr where the token is
// left to scanNumber. The caller makes sure that what follows ends the token.
inline const char* scanPlainDigits(const char* p, const char* end, double& value) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const bool negative = *p == '-';
    p += negative || *p == '+' ? 1 : 0;
    std::uint64_t mantissa = 0;
    int digits = 0;
    if (!addDigitRun(p, end, mantissa, digits)) {
        return nullptr;
    }
    const int whole = digits;
    if (p < end && *p == '.') {
        ++p;
        if (!addDigitRun(p, end, mantissa, digits)) {
            return nullptr;
        }
    }
    const int fraction = digits - whole;
    if (digits == 0 || mantissa > (std::uint64_t{1} << 53) || fraction > 22) {
        return nullptr;
    }
    const auto m = static_cast<double>(mantissa);
    const double magnitude = fraction == 0 ? m : m / kPowers[fraction];
    value = negative ? -magnitude : magnitude;
    return p;
}

// The same where white space follows the token before end, as between the
// numbers of a bare-pairs file.
inline const char* scanPlainDecimal(const char* p, const char* end, double& value) {
    const char* const after = scanPlainDigits(p, end, value);
    return after != nullptr && after != end && isCSpace(*after) ? after : nullptr;
}

}  // namespace nuvek::detail
