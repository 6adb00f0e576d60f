#include <arm_neon.h>

#include "dsp/GaussianKernels.h"

namespace {

// Advanced SIMD, part of every aarch64 processor: two doubles a register.
struct NeonLanes {
    using Vector = float64x2_t;
    static constexpr int kWidth = 2;
    static constexpr int kBlocks = 8;
    static constexpr int kRows = 15;
    static Vector zero() { return vdupq_n_f64(0.0); }
    static Vector broadcast(double x) { return vdupq_n_f64(x); }
    static Vector load(const double* p) { return vld1q_f64(p); }
    static void store(double* p, Vector v) { vst1q_f64(p, v); }
    static Vector add(Vector a, Vector b) { return vaddq_f64(a, b); }
    static Vector divide(Vector a, Vector b) { return vdivq_f64(a, b); }
    // Exact products (single-precision factors), so fusing rounds as mul + add.
    static Vector multiplyAdd(Vector a, Vector b, Vector c) { return vfmaq_f64(c, a, b); }
};

#include "dsp/GaussianLanes.h"

}  // namespace

namespace nuvek::detail {
Convolution neonConvolution() {
    return convolutionOf<NeonLanes>();
}
}  // namespace nuvek::detail
