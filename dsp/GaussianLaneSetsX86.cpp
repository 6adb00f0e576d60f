#include "GaussianLaneSets.h"

// x86-64: SSE2 is part of the architecture; the wider sets are asked of the
// processor once, when the filter first runs.
namespace nuvek::detail {

const std::vector<LaneSet>& runnableLaneSets() {
    static const std::vector<LaneSet> sets = [] {
        std::vector<LaneSet> runnable{{SimdLevel::Portable, portableConvolution()},
                                      {SimdLevel::Sse2, sse2Convolution()}};
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
            runnable.push_back({SimdLevel::Avx2, avx2Convolution()});
        }
        if (__builtin_cpu_supports("avx512f")) {
            runnable.push_back({SimdLevel::Avx512, avx512Convolution()});
        }
        return runnable;
    }();
    return sets;
}

}  // namespace nuvek::detail
