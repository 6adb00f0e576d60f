#pragma once

#include <cstdint>
#include <list>

#include "nuvek/AnalysisOptions.h"
#include "nuvek/Profile.h"

namespace nuvek {

// Appends the local maxima above zero and then the local minima below zero of
// a band, leaving edgeMargin x units out at each end when excludeEdges is set.
// The two end positions of the scan are tested against their inner neighbour
// only; interior positions against both (lenient to the left, strict to the
// right). A sample that passes both the upper-end and the interior test is
// appended twice, as the score defines.
//
// Throws std::invalid_argument when the scan range leaves the band
// (unless 0 <= lo < N - 1 for lo = edgeMargin / xStep, or 0 without margins).
void findExtrema(const AnalysisOptions& options, const Profile& band, std::list<float>& extremumValues,
                 std::list<std::int32_t>& extremumIndices);

}  // namespace nuvek
