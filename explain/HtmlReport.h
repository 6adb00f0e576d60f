#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "explain/Explanation.h"

namespace nuvek::explain {

// One self-contained page (no script, no other files, inline SVG only) that
// shows where the score comes from, with the `top` largest contributions
// marked and close-ups of the `zoom` largest; it prints on A4.
void writeHtml(std::ostream& out, const Explanation& explanation, std::size_t top, std::size_t zoom = 3);

// The page's parts: the head and its style up to <body>, and everything
// writeHtml puts between <body> and </body>, for a page that holds more.
void writeHtmlHead(std::ostream& out, const std::string& path);
void writeHtmlSections(std::ostream& out, const Explanation& explanation, std::size_t top, std::size_t zoom);

}  // namespace nuvek::explain
