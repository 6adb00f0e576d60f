#include "GaussianLaneSets.h"

// aarch64: Advanced SIMD is part of the architecture, so nothing is asked of
// the processor.
namespace nuvek::detail {

const std::vector<LaneSet>& runnableLaneSets() {
    static const std::vector<LaneSet> sets{{SimdLevel::Portable, portableConvolution()},
                                           {SimdLevel::Neon, neonConvolution()}};
    return sets;
}

}  // namespace nuvek::detail
