#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "nuvek/Profile.h"

namespace nuvek {

// What the fill rule did to one profile.
struct FillCounts {
    std::size_t invalid = 0;       // points not finite or marked invalid, as read
    std::size_t filled = 0;        // interior points given a value
    std::size_t trimmedStart = 0;  // invalid points dropped before the first valid one
    std::size_t trimmedEnd = 0;    // and after the last
};

struct FilledProfile {
    Profile profile;
    FillCounts counts;
};

// The one rule for invalid points, the same in every front end. A point is
// invalid when its height is not finite or `marked` (empty, or one byte a
// point) holds a non-zero byte for it.
//
// Without `maxRun` a profile holding any invalid point is refused. With it:
//   1. the invalid points before the first valid one and after the last are
//      dropped; xStart becomes xAt(first valid), xStep stays;
//   2. each interior run of at most maxRun invalid points, between valid
//      neighbours a and b (indices, heights ya and yb as stored), gets at
//      index i the value ya + (yb - ya) * t with t = (i - a) / (b - a), each
//      operation in double and the value rounded to single precision once;
//   3. a longer interior run refuses the profile, naming the run.
// A profile without invalid points comes back as it is, whatever maxRun is.
// Refusals are nuvek::Error with ErrorCode::HeightNotFinite.
[[nodiscard]] FilledProfile fillInvalidPoints(Profile profile, std::span<const std::uint8_t> marked,
                                              std::optional<std::size_t> maxRun);

}  // namespace nuvek
