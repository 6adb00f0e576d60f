#include "core/SimdLevels.h"

// Any other processor, or a build that asked for the portable kernels alone.
namespace nuvek::detail {

const std::vector<SimdLevel>& runnableSimdLevels() {
    static const auto& levels = *new std::vector<SimdLevel>{SimdLevel::Portable};
    return levels;
}

}  // namespace nuvek::detail
