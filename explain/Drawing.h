#pragma once

// The page's drawing pieces are the front ends' own (frontend/), shared with
// nuvek-batch's control-chart page; explain's figures name them as theirs.
#include "frontend/Drawing.h"

namespace nuvek::explain {

using frontend::Axis;
using frontend::ColumnRange;
using frontend::coordinate;
using frontend::escapeText;
using frontend::makeDrawable;
using frontend::readable;
using frontend::reduceToColumns;
using frontend::roundAxis;
using frontend::roundAxisForLabels;

}  // namespace nuvek::explain
