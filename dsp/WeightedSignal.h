#pragma once

#include <cstddef>

#include "nuvek/ExecutionOptions.h"
#include "nuvek/FftPlan.h"

// Internal to the weighting: the weighted signal left where the inverse
// transform put it, so that the analysis cuts it back, restores its mean and
// makes it mean-free in one pass over it, without copies between.
namespace nuvek::detail {

struct WeightedSignal {
    FftPlan plan;  // its work buffer holds the weighted signal
    float delta;   // the input's mean less the signal's: what restores the mean

    // Sample i of the weighted profile, its mean restored.
    [[nodiscard]] float at(std::size_t i) const {
        return static_cast<float>(static_cast<double>(plan.work()[i].re) + static_cast<double>(delta));
    }
};

// Weights `count` values followed by padded - count copies of `fill` (a
// power-of-two length, at least 2), spaced xStep apart. `paddedSum` is the
// left-to-right sum of those padded values, whose mean is restored.
[[nodiscard]] WeightedSignal weightSignal(const float* values, std::size_t count, std::size_t padded,
                                          float fill, double paddedSum, double xStep,
                                          const ExecutionOptions& execution);

}  // namespace nuvek::detail
