#pragma once

#include <cstdint>

#include "nuvek/ExecutionOptions.h"
#include "nuvek/Profile.h"

namespace nuvek {

// Low-pass filter: every output sample is the average of the input samples
// within three widths of it, weighted by exp(-(d / width)^2) for a distance d
// in x units. Near the ends the window is cut to the samples that exist and the
// average is taken over the weights actually used.
//
// Throws std::invalid_argument for a width or xStep that is not a positive
// finite number, or a half-length 3 * width / xStep beyond a 32-bit integer.
[[nodiscard]] Profile gaussianSmooth(const Profile& profile, double width);
[[nodiscard]] Profile gaussianSmooth(const Profile& profile, double width, const ExecutionOptions& options);

// The kernel's half-length trunc(3 * width / xStep), with the same checks.
[[nodiscard]] std::int32_t gaussianHalfLength(double width, double xStep);

}  // namespace nuvek
