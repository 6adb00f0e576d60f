#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nuvek/ReadOptions.h"
#include "nuvek/ReadReport.h"

namespace nuvek::detail {

// One row of a surface, or a whole profile, as read: invalid points not yet
// dealt with. `marked` holds a non-zero byte for each point a validity map
// marks invalid, and is empty when none is marked.
struct LoadedRow {
    LoadedProfile loaded;
    std::optional<std::size_t> row;  // the row of a surface; none for a profile
    std::vector<std::uint8_t> marked;
};

// The rows ReadOptions::rows (or ::row) chooses, in its order, from one read
// of the file; a file that is not a surface gives one row without a number.
struct LoadedRows {
    std::vector<LoadedRow> rows;
    std::size_t surfaceRows = 0;  // the rows the surface has; 0 for a profile
};

// The row through the fill rule (nuvek/InvalidPoints.h) with `fill` as its
// limit: the profile to score, its report telling what the rule did. Throws
// the rule's refusal as nuvek::Error naming `name`. A profile of a format
// without validity (not X3P) is left as it is without a fill: the analysis
// refuses its heights that are not finite with nuvek's own message.
[[nodiscard]] LoadedProfile filledProfile(LoadedRow row, std::optional<std::size_t> fill,
                                          const std::string& name);

}  // namespace nuvek::detail
