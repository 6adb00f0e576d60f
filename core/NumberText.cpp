#include "nuvek/NumberText.h"

#include <charconv>

namespace nuvek {
namespace {

// to_chars formats as printf does in the "C" locale, whatever the process's locale.
std::string formatted(double value, std::chars_format format, int precision) {
    char digits[40];  // "%.17g" of the longest double, -2.2250738585072014e-308, has 24
    const std::to_chars_result written =
        std::to_chars(digits, digits + sizeof digits, value, format, precision);
    return {digits, written.ptr};
}

}  // namespace

std::string shortestDecimal(double value) {
    char digits[32];  // the longest shortest form, -2.2250738585072014e-308, has 24
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    return {digits, written.ptr};
}

std::string sixDigits(double value) {
    return formatted(value, std::chars_format::general, 6);
}

std::string exactDigits(double value) {
    return formatted(value, std::chars_format::general, 17);
}

}  // namespace nuvek
