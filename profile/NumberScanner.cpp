#include "profile/NumberScanner.h"

#if defined(_WIN32)
#include "profile/CNumbersWindows.h"
#else
#include <locale.h>
#endif

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "profile/PlainDecimal.h"
#include "profile/ReaderSupport.h"

namespace nuvek::detail {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The digits of a decimal number as an integer and a power of ten.
struct Decimal {
    std::uint64_t mantissa = 0;  // zero exactly when every digit is zero
    long long exponent = 0;
    bool exact = true;  // every digit went into the mantissa

    const char* addDigits(const char* p, const char* limit, bool fraction) {
        // Eight digits at a time while they fit: the serial multiply-add per
        // digit is what a long number costs.
        std::uint64_t eight = 0;
        while (limit - p >= 8 && mantissa < kMantissaLimit / 100'000'000 && eightDigits(p, eight)) {
            mantissa = mantissa * 100'000'000 + eight;
            exponent -= fraction ? 8 : 0;
            p += 8;
        }
        for (; p < limit && isDigit(*p); ++p) {
            if (mantissa < kMantissaLimit) {
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
                exponent -= fraction ? 1 : 0;
            } else {
                exact = false;
            }
        }
        return p;
    }

    // Below 2^53 with a power of ten up to 10^22, both are exact doubles and
    // one multiplication or division rounds correctly, as strtod does.
    bool exactValue(bool negative, double& value) const {
        static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        if (!exact || mantissa > (std::uint64_t{1} << 53) || exponent < -22 || exponent > 22) {
            return false;
        }
        const auto m = static_cast<double>(mantissa);
        const double magnitude = exponent < 0 ? m / kPowers[-exponent] : m * kPowers[exponent];
        value = negative ? -magnitude : magnitude;
        return true;
    }

    // The value of eight ASCII digits at p, if all eight are digits.
    static bool eightDigits(const char* p, std::uint64_t& value) {
        std::uint64_t v = 0;
        std::memcpy(&v, p, 8);
        constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
        if ((v & kHigh) != 0x3030303030303030ull ||
            ((v + 0x0606060606060606ull) & kHigh) != 0x3030303030303030ull) {
            return false;
        }
        v = (v & 0x0F0F0F0F0F0F0F0Full) * 2561 >> 8;  // pairs of digits, the first byte most significant
        v = (v & 0x00FF00FF00FF00FFull) * 6553601 >> 16;
        v = (v & 0x0000FFFF0000FFFFull) * 42949672960001ull >> 32;
        value = v;
        return true;
    }

    static constexpr std::uint64_t kMantissaLimit = std::uint64_t{1} << 59;
};

// Written exponents above this go to the C library: from_chars stops
// counting exponent digits somewhere, and a long fraction can bring any
// exponent back into range.
constexpr long long kLargestPlainExponent = 100'000'000;

enum class Shape { plain, other };

// [+-]digits[.digits][(e|E)[+-]digits] with at least one mantissa digit.
struct PlainNumber {
    Shape shape = Shape::other;
    bool reachedLimit = false;  // more bytes might have continued it
    const char* end = nullptr;
    const char* convertFrom = nullptr;  // from_chars takes a minus but no plus
    bool negative = false;
    bool largeExponent = false;
    Decimal decimal;
};

PlainNumber parsePlain(const char* p, const char* const limit) {
    PlainNumber n;
    n.convertFrom = p;
    if (*p == '+') {
        n.convertFrom = ++p;
    } else if (*p == '-') {
        n.negative = true;
        ++p;
    }
    const char* const digits = p;
    p = n.decimal.addDigits(p, limit, false);
    bool anyDigit = p != digits;
    if (p < limit && *p == '.') {
        const char* const fraction = ++p;
        p = n.decimal.addDigits(p, limit, true);
        anyDigit = anyDigit || p != fraction;
    }
    if (p < limit && anyDigit && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p < limit && (*p == '+' || *p == '-')) {
            negativeExponent = *p == '-';
            ++p;
        }
        const char* const exponentDigits = p;
        long long e = 0;
        for (; p < limit && isDigit(*p); ++p) {
            if (e <= kLargestPlainExponent) {
                e = e * 10 + (*p - '0');
            }
        }
        if (p == exponentDigits) {
            n.reachedLimit = p == limit;
            return n;  // a dangling exponent is the C library's to judge
        }
        n.largeExponent = e > kLargestPlainExponent;
        n.decimal.exponent += negativeExponent ? -e : e;
    }
    n.end = p;
    n.reachedLimit = p == limit;
    // After "0" an x starts a hexadecimal number; nothing else that can
    // follow here continues the number for the C library.
    n.shape = anyDigit && (p == limit || lower(*p) != 'x') ? Shape::plain : Shape::other;
    return n;
}

// The correctly rounded value, which is what the C library gives, except
// where its result is tiny, huge or out of range: those are its own to give.
bool plainValue(const PlainNumber& n, double& value) {
    if (n.largeExponent) {
        return false;
    }
    if (n.decimal.exactValue(n.negative, value)) {
        return true;
    }
    const std::from_chars_result result = std::from_chars(n.convertFrom, n.end, value);
    if (result.ec != std::errc() || result.ptr != n.end) {
        return false;
    }
    const double magnitude = std::fabs(value);
    if (magnitude < 2 * DBL_MIN) {
        return n.decimal.mantissa == 0;  // only a written zero is an exact zero
    }
    return magnitude < 0x1p1023;
}

// How many bytes the C library's "%lf" takes from text: it reads greedily,
// one byte at a time, and what it takes never depends on the bytes after the
// first one it refuses. `reachedLimit` tells that it wanted to look past limit.
std::size_t cLibrarySpan(const char* const text, const char* const limit, bool& reachedLimit) {
    std::size_t i = 0;
    auto at = [&](std::size_t k) -> int {
        if (text + k >= limit) {
            reachedLimit = true;
            return EOF;
        }
        return static_cast<unsigned char>(text[k]);
    };
    auto matches = [&](const char* word, std::size_t from) {
        std::size_t k = from;
        while (word[k - from] != '\0' && at(k) != EOF && lower(static_cast<char>(at(k))) == word[k - from]) {
            ++k;
        }
        return k;
    };
    reachedLimit = false;
    int c = at(0);
    if (c == '+' || c == '-') {
        c = at(++i);
    }
    if (c != EOF && lower(static_cast<char>(c)) == 'n') {
        return matches("nan", i);
    }
    if (c != EOF && lower(static_cast<char>(c)) == 'i') {
        const std::size_t inf = matches("inf", i);
        if (inf < i + 3 || at(inf) == EOF || lower(static_cast<char>(at(inf))) != 'i') {
            return inf;
        }
        return matches("inity", inf);
    }
    bool hex = false;
    bool gotDigit = false;
    if (c == '0') {
        c = at(++i);
        if (c != EOF && lower(static_cast<char>(c)) == 'x') {
            hex = true;
            c = at(++i);
        } else {
            gotDigit = true;
        }
    }
    const char exponentMark = hex ? 'p' : 'e';
    bool gotExponent = false;
    bool gotPoint = false;
    for (; c != EOF; c = at(++i)) {
        const char ch = static_cast<char>(c);
        if (isDigit(ch) || (hex && !gotExponent && isHexDigit(ch))) {
            gotDigit = true;
        } else if (gotExponent && lower(text[i - 1]) == exponentMark && (ch == '+' || ch == '-')) {
            continue;
        } else if (gotDigit && !gotExponent && lower(ch) == exponentMark) {
            gotExponent = gotPoint = true;
        } else if (!gotPoint && ch == '.') {
            gotPoint = true;
        } else {
            break;
        }
    }
    return i;
}

#if !defined(_WIN32)
// The C library reads numbers by the locale a thread uses (LC_NUMERIC): a
// program or a Python session that sets a locale with a decimal comma would
// read "0x1.8p1" or "1,5" otherwise than the tool does. Each conversion here
// runs in the "C" locale, on this thread only.
class CNumbers {
public:
    CNumbers() : previous_(uselocale(cLocale())) {}
    ~CNumbers() { uselocale(previous_); }
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    static locale_t cLocale() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
        return c != locale_t{} ? c : LC_GLOBAL_LOCALE;
    }
    locale_t previous_;
};
#endif

// "%lf" on the first `length` bytes of text, from a memory stream.
// `wantedMore` tells that it read to the end of them and asked for more.
ScanResult convertByCLibrary(const char* text, std::size_t length, bool& wantedMore) {
#if defined(_WIN32)
    // No memory stream: a zero-terminated copy, which ends where the stream would.
    ScanResult result;
    int consumed = 0;
    const CNumbers inTheCLocale;
    const int converted = scanDouble(text, length, result.value, consumed);
    if (converted == 1) {
        result.status = ScanStatus::number;
        result.length = static_cast<std::size_t>(consumed);
    }
    // Where the stream would have reached its end: the number ran to the last
    // byte, or nothing but white space came before the end (EOF).
    wantedMore = (converted == 1 && result.length >= length) || converted == EOF;
    return result;
#else
    const FileHandle stream(fmemopen(const_cast<char*>(text), length, "r"));
    if (!stream) {
        return {ScanStatus::noStream, 0, 0.0};
    }
    ScanResult result;
    int consumed = 0;
    const CNumbers inTheCLocale;
    const bool converted = std::fscanf(stream.get(), "%lf%n", &result.value, &consumed) == 1;
    wantedMore = std::feof(stream.get()) != 0;
    if (converted) {
        result.status = ScanStatus::number;
        result.length = static_cast<std::size_t>(consumed);
    }
    return result;
#endif
}

// The C library converts the number from a memory stream that holds its span
// and the byte it stops at: as much of the input as its reading looks at.
ScanResult scanByCLibrary(const char* text, std::size_t size, bool final) {
    bool reachedLimit = false;
    const std::size_t span = cLibrarySpan(text, text + size, reachedLimit);
    if (reachedLimit && !final) {
        return {ScanStatus::needMore, 0, 0.0};
    }
    const std::size_t length = span < size ? span + 1 : size;
    bool wantedMore = false;
    ScanResult result = convertByCLibrary(text, length, wantedMore);
    // Should the C library ever read past the span, it gets everything there is.
    if (wantedMore && length < size) {
        result = convertByCLibrary(text, size, wantedMore);
    }
    if (wantedMore && !final && result.status != ScanStatus::noStream) {
        return {ScanStatus::needMore, 0, 0.0};
    }
    return result;
}

}  // namespace

ScanResult scanNumber(const char* text, std::size_t size, bool final) {
    double plain = 0.0;
    if (const char* after = scanPlainDecimal(text, text + size, plain)) {
        return {ScanStatus::number, static_cast<std::size_t>(after - text), plain};
    }
    const PlainNumber n = parsePlain(text, text + size);
    if (n.reachedLimit && !final) {
        return {ScanStatus::needMore, 0, 0.0};
    }
    ScanResult result;
    if (n.shape == Shape::plain && plainValue(n, result.value)) {
        result.status = ScanStatus::number;
        result.length = static_cast<std::size_t>(n.end - text);
        return result;
    }
    return scanByCLibrary(text, size, final);
}

}  // namespace nuvek::detail
