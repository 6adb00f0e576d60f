#include "KernelTables.h"

// Any other processor, or a build that asked for the portable loops alone.
namespace nuvek::detail {

const SimdTable<Convolution>& convolutionKernels() {
    static const SimdTable<Convolution> table{{SimdLevel::Portable, portableConvolution()}};
    return table;
}

const SimdTable<ButterflyLoop>& butterflyKernels() {
    static const SimdTable<ButterflyLoop> table{{SimdLevel::Portable, butterfliesPortable}};
    return table;
}

}  // namespace nuvek::detail
