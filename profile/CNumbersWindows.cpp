#include "profile/CNumbersWindows.h"

#include <locale.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace nuvek::detail {

CNumbers::CNumbers() : previousMode_(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE)) {
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    previousNumeric_ = numeric != nullptr ? numeric : "C";
    std::setlocale(LC_NUMERIC, "C");
}

CNumbers::~CNumbers() {
    std::setlocale(LC_NUMERIC, previousNumeric_.c_str());
    _configthreadlocale(previousMode_);
}

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The value of the decimal that "%lf" took, as glibc converts it: the C
// runtime's conversion caps a written exponent (at 19999) before it counts
// the digits of the fraction, so "0.<a million zeros>1e1000001" would read as
// zero and a long run of digits with a large exponent as the wrong bound. The
// number is rewritten with its significant digits after the point, at most
// 800 of them and a nonzero digit for any that follow (enough to round as the
// whole would), and an exponent of its own; a written exponent past the range
// of double gives its infinity or zero directly. Hexadecimal numbers,
// infinities and NaNs keep the C runtime's value.
void convertDecimal(const char* p, const char* const end, double& value) {
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) {
        ++p;
    }
    if (p == end || (!isDigit(*p) && *p != '.') ||
        (end - p > 1 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) {
        return;
    }
    constexpr std::size_t kMostDigits = 800;
    constexpr long long kBound = 1'000'000'000'000'000'000;  // no exponent of a readable file comes near
    std::string digits;
    bool moreNonzero = false;
    long long pointAt = 0;  // the value is 0.<digits> times ten to this
    bool seenPoint = false;
    for (; p < end && (isDigit(*p) || (*p == '.' && !seenPoint)); ++p) {
        if (*p == '.') {
            seenPoint = true;
        } else if (digits.empty() && *p == '0') {
            pointAt -= seenPoint ? 1 : 0;
        } else {
            if (digits.size() < kMostDigits) {
                digits.push_back(*p);
            } else {
                moreNonzero = moreNonzero || *p != '0';
            }
            pointAt += seenPoint || pointAt >= kBound ? 0 : 1;
        }
    }
    long long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        const bool negativeExponent = q < end && *q == '-';
        if (q < end && (*q == '-' || *q == '+')) {
            ++q;
        }
        for (; q < end && isDigit(*q); ++q) {
            exponent = exponent < kBound ? exponent * 10 + (*q - '0') : exponent;
        }
        exponent = negativeExponent ? -exponent : exponent;
    }
    if (digits.empty()) {
        value = negative ? -0.0 : 0.0;
        return;
    }
    const long long scale = pointAt + exponent;
    if (scale > 310) {  // at least 10^310
        value = negative ? -HUGE_VAL : HUGE_VAL;
        return;
    }
    if (scale < -330) {  // below 10^-330, under half the smallest subnormal
        value = negative ? -0.0 : 0.0;
        return;
    }
    const std::string rewritten = std::string(negative ? "-0." : "0.") + digits + (moreNonzero ? "1" : "") +
                                  "e" + std::to_string(scale);
    value = std::strtod(rewritten.c_str(), nullptr);
}

}  // namespace

int scanDouble(const char* text, std::size_t length, double& value, int& consumed) {
    // A number is short: a copy on the stack, ended by a zero byte, unless it is long.
    std::array<char, 256> shortCopy{};
    std::vector<char> longCopy;
    char* copy = shortCopy.data();
    if (length >= shortCopy.size()) {
        longCopy.resize(length + 1);
        copy = longCopy.data();
    }
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    const int converted = std::sscanf(copy, "%lf%n", &value, &consumed);
    if (converted == 1) {
        convertDecimal(copy, copy + consumed, value);
    }
    return converted;
}

}  // namespace nuvek::detail
