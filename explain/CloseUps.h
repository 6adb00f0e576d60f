#pragma once

#include <cstddef>
#include <string>

#include "explain/Explanation.h"

namespace nuvek::explain {

// A <figure> with one SVG and its caption: the band of a ranked contribution
// over a few band widths around it, sample by sample, the extremum marked
// with its rank, its neighbours drawn, the other extrema in reach ringed (the
// `top` largest numbered), and the edge margin and the end of the scanned
// range where they fall inside.
[[nodiscard]] std::string closeUpFigure(const Explanation& explanation, const RankedMagnitude& ranked,
                                        std::size_t top);

}  // namespace nuvek::explain
