#pragma once

#include <vector>

#include "GaussianKernels.h"
#include "nuvek/ExecutionOptions.h"

namespace nuvek::detail {

// Convolution loops and the instruction set they need.
struct LaneSet {
    SimdLevel level;
    Convolution convolution;
};

// The lane sets of this build that this processor runs, narrowest first, the
// portable one always among them. Defined by the one GaussianLaneSets*.cpp
// file that the build picks for its target processor.
const std::vector<LaneSet>& runnableLaneSets();

}  // namespace nuvek::detail
