#include "nuvek/NumberText.h"

#include <charconv>

namespace nuvek {

std::string shortestDecimal(double value) {
    char digits[32];  // the longest shortest form, -2.2250738585072014e-308, has 24
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    return {digits, written.ptr};
}

}  // namespace nuvek
