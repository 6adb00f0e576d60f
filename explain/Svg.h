#pragma once

// SVG elements, frames and the reduction of long signals to pixel columns
// are the front ends' own (frontend/), shared with nuvek-batch's chart page.
#include "explain/Drawing.h"
#include "frontend/Svg.h"

namespace nuvek::explain {

using frontend::Box;
using frontend::Frame;
using frontend::Point;
using frontend::signalPoints;
using frontend::Svg;

}  // namespace nuvek::explain
