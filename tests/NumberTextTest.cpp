/*
 * Checks the two ways a double is turned into text. The short form must equal what a default
 * output stream prints, and the long form must give back the same bits when strtod reads it. Both
 * are tried on hand-picked edge values and on doubles drawn from a fixed seed, so a failure
 * repeats.
 */
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "nuvek/NumberText.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

// What a stream in its initial state prints: the result line's own formatting.
std::string streamed(double value) {
#if defined(_WIN32)
    // mingw's stream prints a NaN without its sign; the result line keeps it, as glibc's stream prints it.
    if (std::isnan(value) && std::signbit(value)) {
        return "-nan";
    }
#endif
    std::ostringstream out;
    out << value;
    return out.str();
}

TEST(NumberText, SixDigitsAreWhatAFreshStreamPrintsAndExactDigitsReadBack) {
    std::mt19937_64 random(11);
    std::uniform_int_distribution<std::uint64_t> bits;
    // 123456.5 is an exact tie at six digits, 1234567.0 needs an exponent, and 9.999995e-5 lies
    // where rounding decides between 9.99999e-05 and 0.0001.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  0.1,
                                  123456.5,
                                  1234567.0,
                                  9.999995e-5,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    for (int i = 0; i < 20000; ++i) {
        // Uniform bits rather than uniform values spread the draws over all binary exponents and
        // both signs, with a few NaNs among them.
        const std::uint64_t pattern = bits(random);
        double value = 0.0;
        std::memcpy(&value, &pattern, sizeof value);
        values.push_back(value);
    }
    for (const double value : values) {
        EXPECT_EQ(sixDigits(value), streamed(value));
        if (std::isfinite(value)) {
            // Comparing bits instead of using == also catches a lost sign on -0.0.
            EXPECT_TRUE(test::sameBits(std::strtod(exactDigits(value).c_str(), nullptr), value))
                << exactDigits(value);
        }
    }
    EXPECT_EQ(exactDigits(0.1), "0.10000000000000001");
    EXPECT_EQ(exactDigits(5.0), "5");
}

}  // namespace
}  // namespace nuvek
