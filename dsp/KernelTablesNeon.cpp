#include "KernelTables.h"

// aarch64: the plain loops and Advanced SIMD ones.
namespace nuvek::detail {

const SimdTable<Convolution>& convolutionKernels() {
    static const SimdTable<Convolution> table{{SimdLevel::Portable, portableConvolution()},
                                              {SimdLevel::Neon, neonConvolution()}};
    return table;
}

const SimdTable<ButterflyLoop>& butterflyKernels() {
    static const SimdTable<ButterflyLoop> table{{SimdLevel::Portable, butterfliesPortable},
                                                {SimdLevel::Neon, butterfliesNeon}};
    return table;
}

}  // namespace nuvek::detail
