#include "GaussianKernels.h"

namespace {

#include "GaussianPortableLanes.h"

using PortableLanes = PortableLanesOf<4, 4, 3>;

#include "GaussianLanes.h"

}  // namespace

namespace nuvek::detail {
Convolution portableConvolution() {
    return convolutionOf<PortableLanes>();
}
}  // namespace nuvek::detail
