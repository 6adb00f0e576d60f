#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "dsp/FftKernels.h"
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

// The left-to-right sum of the first `count` samples of a weighted signal, its
// mean restored with `delta`: the cut profile's sum. Out of line, so that the
// sum stays in a register.
[[nodiscard]] double restoredSum(std::span<const ComplexFloat> signal, std::size_t count, float delta);

// The transform the weighting of `padded` samples (a power of two, at least
// 2) runs on: its twiddles formed on as many threads as pay. It works in
// `memory` where it is given, else in its own.
[[nodiscard]] FftPlan weightingPlan(std::size_t padded, const ExecutionOptions& execution,
                                    const FftMemory* memory = nullptr);

// Called with the transform's output and the restoring offset as a sum in
// another order gives it, before the one sum that no thread can share forms
// the offset itself: work that depends on the offset may start on a guess.
using WhileTheMeanIsSummed = std::function<void(std::span<const ComplexFloat> signal, float likelyDelta)>;

// Weights `count` values followed by plan.size() - count copies of `fill`,
// spaced xStep apart, on that plan. `paddedSum` is the left-to-right sum of
// those padded values, whose mean is restored.
[[nodiscard]] WeightedSignal weightSignal(FftPlan plan, const float* values, std::size_t count, float fill,
                                          double paddedSum, double xStep,
                                          const WhileTheMeanIsSummed& meanwhile = {});

}  // namespace nuvek::detail
