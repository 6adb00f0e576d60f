#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "profile/NumberScanner.h"
#include "profile/PlainDecimal.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

// A token as instruments and people write them: a sign or none, digits on
// either side of a point or on one only, now and then an exponent, leading
// zeros, long runs that no longer fit a 53-bit integer.
std::string randomToken(std::mt19937_64& random) {
    auto pick = [&random](int n) {
        return static_cast<int>(random() % static_cast<unsigned>(n));
    };
    auto digits = [&](int count) {
        std::string run;
        for (int i = 0; i < count; ++i) {
            run += static_cast<char>('0' + pick(10));
        }
        return run;
    };
    static const char* const kSigns[] = {"", "", "", "-", "+"};
    std::string token = kSigns[pick(5)];
    const int shape = pick(10);
    const int whole = shape == 0 ? 0 : pick(shape < 3 ? 25 : 9);
    const int fraction = shape == 1 ? 0 : pick(shape < 4 ? 30 : 12);
    if (pick(6) == 0) {
        token += std::string(static_cast<std::size_t>(pick(5)), '0');
    }
    token += digits(whole);
    if (shape != 1 || pick(3) == 0) {
        token += '.';
    }
    token += digits(fraction);
    if (pick(12) == 0) {
        token += pick(2) == 0 ? 'e' : 'E';
        token += kSigns[pick(5)];
        token += digits(1 + pick(3));
    }
    return token;
}

// The plain-decimal path and the scanner agree with strtod, bit for bit and
// in the bytes taken, on many random tokens before every kind of white space;
// what the fast path leaves undecided, the scanner decides.
TEST(NumberScanner, AgreesWithStrtodOnRandomTokens) {
    std::mt19937_64 random(20270103);
    static const char kSpaces[] = {' ', '\t', '\n', '\r', '\v', '\f'};
    int decidedInline = 0;
    constexpr int kTokens = 400'000;
    for (int i = 0; i < kTokens; ++i) {
        const std::string token = randomToken(random);
        const std::string text = token + kSpaces[i % 6] + "7";
        char* stop = nullptr;
        const double expected = std::strtod(text.c_str(), &stop);
        const auto expectedLength = static_cast<std::size_t>(stop - text.c_str());

        const detail::ScanResult scan = detail::scanNumber(text.data(), text.size(), true);
        if (expectedLength == 0) {
            ASSERT_EQ(scan.status, detail::ScanStatus::notANumber) << token;
            continue;
        }
        ASSERT_EQ(scan.status, detail::ScanStatus::number) << token;
        ASSERT_EQ(scan.length, expectedLength) << token;
        ASSERT_TRUE(test::sameBits(scan.value, expected)) << token;

        double value = 0.0;
        if (const char* after = detail::scanPlainDecimal(text.data(), text.data() + text.size(), value)) {
            ++decidedInline;
            ASSERT_EQ(static_cast<std::size_t>(after - text.data()), expectedLength) << token;
            ASSERT_TRUE(test::sameBits(value, expected)) << token;
        }
    }
    // Most of these tokens are the ordinary kind the fast path exists for.
    EXPECT_GT(decidedInline, kTokens / 3);
}

// What the fast path must leave to the scanner: anything not followed by
// white space within the bytes given, exponents, hexadecimal and words,
// integers past 2^53 and fractions past 22 digits.
TEST(NumberScanner, PlainDecimalLeavesTheRestUndecided) {
    const char* const undecided[] = {
        "1.5",
        "1.5e3 ",
        "0x1p3 ",
        "inf ",
        "nan ",
        ". ",
        "- ",
        "1.5x ",
        "1,5 ",
        "9007199254740993 ",
        "0.00000000000000000000001 ",
        "12345678901234567890 ",
        "1e ",
        "+-1 ",
        "--1 ",
    };
    for (const char* text : undecided) {
        const std::string bytes = text;
        double value = 0.0;
        EXPECT_EQ(detail::scanPlainDecimal(bytes.data(), bytes.data() + bytes.size(), value), nullptr)
            << text;
    }
    const std::pair<const char*, double> decided[] = {
        {"-0 ", -0.0},
        {"1. ", 1.0},
        {"-.5\n", -0.5},
        {"+3.25\t", 3.25},
        {"9007199254740992 ", 0x1p53},
        {"0.1 ", 0.1},
        {"123456.789012\r", 123456.789012},
    };
    for (const auto& [text, expected] : decided) {
        const std::string bytes = text;
        double value = 1.0;
        const char* after = detail::scanPlainDecimal(bytes.data(), bytes.data() + bytes.size(), value);
        ASSERT_NE(after, nullptr) << text;
        EXPECT_EQ(after, bytes.data() + bytes.size() - 1) << text;
        EXPECT_TRUE(test::sameBits(value, expected)) << text;
    }
}

}  // namespace
}  // namespace nuvek
