/*
 * Pairs each x86-64 instruction set with a convolution and a butterfly loop; both tables list the
 * same four levels.
 */
#include "dsp/KernelTables.h"

// x86-64: the plain loops, and SSE2, AVX2 and AVX-512 ones.
namespace nuvek::detail {

const SimdTable<Convolution>& convolutionKernels() {
    // The first call runs all four functions without checking the processor, so building a
    // Convolution must itself need no AVX instructions.
    static const auto& table = *new SimdTable<Convolution>{{SimdLevel::Portable, portableConvolution()},
                                                           {SimdLevel::Sse2, sse2Convolution()},
                                                           {SimdLevel::Avx2, avx2Convolution()},
                                                           {SimdLevel::Avx512, avx512Convolution()}};
    return table;
}

const SimdTable<ButterflyLoop>& butterflyKernels() {
    // Two distinct loops cover the four levels, so neighbouring levels give identical butterflies.
    static const auto& table = *new SimdTable<ButterflyLoop>{{SimdLevel::Portable, butterfliesPortable},
                                                             {SimdLevel::Sse2, butterfliesPortable},
                                                             {SimdLevel::Avx2, butterfliesAvx2},
                                                             {SimdLevel::Avx512, butterfliesAvx2}};
    return table;
}

}  // namespace nuvek::detail
