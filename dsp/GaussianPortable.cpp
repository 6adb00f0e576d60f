/*
 * Instantiates the shared convolution code with plain C++ vectors of four doubles, needing no
 * vector intrinsics.
 */
#include "dsp/GaussianKernels.h"

namespace {

#include "dsp/GaussianPortableLanes.h"

using PortableLanes = PortableLanesOf<4, 4, 3>;

#include "dsp/GaussianLanes.h"

}  // namespace

namespace nuvek::detail {
Convolution portableConvolution() {
    return convolutionOf<PortableLanes>();
}
}  // namespace nuvek::detail
