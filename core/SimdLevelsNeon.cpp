#include "core/SimdLevels.h"

// aarch64: Advanced SIMD is part of the architecture, so nothing is asked of
// the processor.
namespace nuvek::detail {

const std::vector<SimdLevel>& runnableSimdLevels() {
    static const auto& levels = *new std::vector<SimdLevel>{SimdLevel::Portable, SimdLevel::Neon};
    return levels;
}

}  // namespace nuvek::detail
