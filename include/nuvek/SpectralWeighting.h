#pragma once

#include "nuvek/ExecutionOptions.h"
#include "nuvek/Profile.h"

namespace nuvek {

// The weighting curve over spatial frequency f in cycles per x unit:
// 0.617 + 0.4 * atan(1.33 * ln(f / 0.074)), clamped to [0, 1], and 0 above 0.5.
[[nodiscard]] double spectralWeight(double f);

// Weights the spectrum of a profile of power-of-two length (at least 2) bin by
// bin with spectralWeight(i / (xStep * N)) -- every bin by its own frequency,
// the upper half not mirrored -- transforms back and restores the mean.
// Throws std::invalid_argument for any other length.
[[nodiscard]] Profile applySpectralWeighting(const Profile& input);
// The same with `threads` sharing each transform stage (0: as many as pay).
[[nodiscard]] Profile applySpectralWeighting(const Profile& input, unsigned threads);
// The same with the threads and the instruction set chosen; the bits are the same.
[[nodiscard]] Profile applySpectralWeighting(const Profile& input, const ExecutionOptions& execution);

}  // namespace nuvek
