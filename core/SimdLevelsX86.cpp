#include "core/SimdLevels.h"

// x86-64: SSE2 is part of the architecture; the wider sets are asked of the
// processor once, when a kernel is first chosen.
namespace nuvek::detail {

const std::vector<SimdLevel>& runnableSimdLevels() {
    static const auto& levels = *[] {
        auto* runnable = new std::vector<SimdLevel>{SimdLevel::Portable, SimdLevel::Sse2};
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
            runnable->push_back(SimdLevel::Avx2);
        }
        if (__builtin_cpu_supports("avx512f")) {
            runnable->push_back(SimdLevel::Avx512);
        }
        return runnable;
    }();
    return levels;
}

}  // namespace nuvek::detail
