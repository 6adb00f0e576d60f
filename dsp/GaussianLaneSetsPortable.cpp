#include "GaussianLaneSets.h"

// Any other processor, or a build that asked for the portable lanes alone.
namespace nuvek::detail {

const std::vector<LaneSet>& runnableLaneSets() {
    static const std::vector<LaneSet> sets{{SimdLevel::Portable, portableConvolution()}};
    return sets;
}

}  // namespace nuvek::detail
