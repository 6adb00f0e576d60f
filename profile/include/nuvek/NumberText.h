#pragma once

#include <string>

namespace nuvek {

// The shortest decimal that reads back as the same double ("5", "0.1",
// "5.000000000000001"; "inf", "-inf", "nan"): how messages and reports
// show a number that must not look like a neighbour.
[[nodiscard]] std::string shortestDecimal(double value);

}  // namespace nuvek
