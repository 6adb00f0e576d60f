#pragma once

#include <cstddef>
#include <string>

#include "explain/Explanation.h"
#include "explain/LabelPlacer.h"
#include "explain/Svg.h"

namespace nuvek::explain {

// The colour that marks a band's extrema, its share and its table rows.
[[nodiscard]] const char* bandColour(int band);

// One SVG: the measured profile, the weighted profile and under it the three
// bands on a shared x axis, the edge margins shaded and the `top` largest
// contributions marked with their rank on their band. Bounded in size
// whatever the profile's length.
[[nodiscard]] std::string signalFigure(const Explanation& explanation, std::size_t top);

// One SVG: a bar of S split into each band's share, with a legend.
[[nodiscard]] std::string shareBar(const Explanation& explanation);

// The numbered dot of a ranked contribution, in its band's colour.
void drawMarker(Svg& svg, const Point& at, const RankedMagnitude& ranked, bool atScanEnd);

// Its rank beside it, where `labels` finds room, with a leader line when the
// label had to move away.
void drawRankLabel(Svg& svg, LabelPlacer& labels, const Point& at, const RankedMagnitude& ranked);

}  // namespace nuvek::explain
