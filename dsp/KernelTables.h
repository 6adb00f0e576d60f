#pragma once

#include "core/SimdLevels.h"
#include "dsp/FftKernels.h"
#include "dsp/GaussianKernels.h"

// The kernels of this build, one entry per instruction set it holds. Defined
// by the one KernelTables*.cpp file that the build picks for its target
// processor, which lists only the loops built for it.
namespace nuvek::detail {

// The Gaussian's convolution loops.
[[nodiscard]] const SimdTable<Convolution>& convolutionKernels();

// The transform's butterflies. A set without loops of its own runs those of
// a narrower one: SSE2 the portable loop, AVX-512 the AVX2 one.
[[nodiscard]] const SimdTable<ButterflyLoop>& butterflyKernels();

}  // namespace nuvek::detail
