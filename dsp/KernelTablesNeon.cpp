/*
 * Pairs each instruction set of an aarch64 build with its convolution and butterfly loops.
 */
#include "dsp/KernelTables.h"

// aarch64: the plain loops and Advanced SIMD ones.
namespace nuvek::detail {

const SimdTable<Convolution>& convolutionKernels() {
    // Built once, on the first call, even if threads race; never deleted, so references stay valid
    // during static destruction.
    static const auto& table = *new SimdTable<Convolution>{{SimdLevel::Portable, portableConvolution()},
                                                           {SimdLevel::Neon, neonConvolution()}};
    return table;
}

const SimdTable<ButterflyLoop>& butterflyKernels() {
    static const auto& table = *new SimdTable<ButterflyLoop>{{SimdLevel::Portable, butterfliesPortable},
                                                             {SimdLevel::Neon, butterfliesNeon}};
    return table;
}

}  // namespace nuvek::detail
