#pragma once

#include <cstddef>
#include <ostream>

#include "explain/Explanation.h"

namespace nuvek::explain {

// A few lines for the terminal: the result line, S, each band's share of S and
// the `top` largest contributions.
void writeSummary(std::ostream& out, const Explanation& explanation, std::size_t top);

}  // namespace nuvek::explain
