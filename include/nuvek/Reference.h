#pragma once

#include <cstdint>
#include <list>

#include "nuvek/AnalysisOptions.h"
#include "nuvek/Profile.h"

// The reference forms: the analysis and the extremum search as nuvek 1.0
// first offered them, one thread and one value at a time. They give the same
// bits as score() and analyse() (nuvek/Score.h, nuvek/Analysis.h), which new
// code should call: those run on the pool, report what they found and need no
// out-parameters. These stay for the callers that have them, and as the
// tests' straightforward references.
namespace nuvek {

// The score of score(profile, options), writing the mean of the loaded
// samples to *mean, which must not be null (std::invalid_argument).
[[nodiscard]] double computeScore(const Profile& profile, const AnalysisOptions& options, double* mean);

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
