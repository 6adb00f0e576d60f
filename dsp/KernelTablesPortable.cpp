#include "dsp/KernelTables.h"

// Any other processor, or a build that asked for the portable loops alone.
namespace nuvek::detail {

const SimdTable<Convolution>& convolutionKernels() {
    static const auto& table = *new SimdTable<Convolution>{{SimdLevel::Portable, portableConvolution()}};
    return table;
}

const SimdTable<ButterflyLoop>& butterflyKernels() {
    static const auto& table = *new SimdTable<ButterflyLoop>{{SimdLevel::Portable, butterfliesPortable}};
    return table;
}

}  // namespace nuvek::detail
