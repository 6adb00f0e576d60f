#pragma once

#include <cstddef>
#include <ostream>

#include "explain/Explanation.h"

namespace nuvek::explain {

// One self-contained page (no script, no other files, inline SVG only) that
// shows where the score comes from, with the `top` largest contributions
// marked and close-ups of the `zoom` largest; it prints on A4.
void writeHtml(std::ostream& out, const Explanation& explanation, std::size_t top, std::size_t zoom = 3);

}  // namespace nuvek::explain
