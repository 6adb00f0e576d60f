#pragma once

#include <cstddef>
#include <ostream>

#include "Explanation.h"

namespace nuvek::explain {

// One self-contained page (no script, no other files, inline SVG only) that
// shows where the score comes from; it prints on A4.
void writeHtml(std::ostream& out, const Explanation& explanation, std::size_t top);

}  // namespace nuvek::explain
