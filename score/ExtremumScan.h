#pragma once

#include <cstdint>
#include <vector>

#include "nuvek/AnalysisOptions.h"
#include "nuvek/Profile.h"

namespace nuvek::detail {

// The positions findExtrema appends, in the same order, without the lists.
[[nodiscard]] std::vector<std::int32_t> extremumPositions(const AnalysisOptions& options,
                                                          const Profile& band);

}  // namespace nuvek::detail
