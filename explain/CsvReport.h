#pragma once

#include <ostream>

#include "explain/Explanation.h"

namespace nuvek::explain {

// x, weighted, band1, band2, band3: one row per sample.
void writeSignalsCsv(std::ostream& out, const Explanation& explanation);
// One row per ranked magnitude, largest first.
void writeRankingCsv(std::ostream& out, const Explanation& explanation);

}  // namespace nuvek::explain
