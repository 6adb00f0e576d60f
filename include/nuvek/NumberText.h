#pragma once

#include <string>

namespace nuvek {

// The shortest decimal that reads back as the same double ("5", "0.1",
// "5.000000000000001"; "inf", "-inf", "nan"): how messages and reports
// show a number that must not look like a neighbour.
[[nodiscard]] std::string shortestDecimal(double value);

// Six significant digits with trailing zeros dropped, as a C++ stream in its
// initial state prints a double: the numbers of nuvek's result line. The
// same in any locale.
[[nodiscard]] std::string sixDigits(double value);

// "%.17g": seventeen significant digits, enough to read back as the same
// double. The exact columns of tables. The same in any locale.
[[nodiscard]] std::string exactDigits(double value);

}  // namespace nuvek
