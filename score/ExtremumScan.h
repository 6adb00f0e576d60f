#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "nuvek/AnalysisOptions.h"
#include "nuvek/Profile.h"

namespace nuvek::detail {

// The positions findExtrema appends, in the same order, without the lists.
[[nodiscard]] std::vector<std::int32_t> extremumPositions(const AnalysisOptions& options,
                                                          const Profile& band);

// The same positions, the interior scanned in pieces on `threads` threads (0:
// as many as pay) without a branch per sample.
[[nodiscard]] std::vector<std::int32_t> extremumPositions(const AnalysisOptions& options, const Profile& band,
                                                          unsigned threads);
[[nodiscard]] std::vector<std::int32_t> extremumPositions(const AnalysisOptions& options,
                                                          std::span<const float> band, double xStep,
                                                          unsigned threads);

}  // namespace nuvek::detail
