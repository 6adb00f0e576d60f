/*
 * Supplies the shared convolution template with vectors of two doubles and hands the result to the
 * kernel table as a Convolution.
 */
#include <emmintrin.h>

#include "dsp/GaussianKernels.h"

namespace {

struct Sse2Lanes {
    using Vector = __m128d;
    static constexpr int kWidth = 2;
    static constexpr int kBlocks = 4;
    static constexpr int kRows = 7;
    static Vector zero() { return _mm_setzero_pd(); }
    static Vector broadcast(double x) { return _mm_set1_pd(x); }
    static Vector load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, Vector v) { _mm_storeu_pd(p, v); }
    static Vector add(Vector a, Vector b) { return _mm_add_pd(a, b); }
    static Vector divide(Vector a, Vector b) { return _mm_div_pd(a, b); }
    // Multiplies, then adds. A product of two widened floats needs at most 48 bits of a double's
    // 53, so only the addition rounds.
    static Vector multiplyAdd(Vector a, Vector b, Vector c) { return _mm_add_pd(_mm_mul_pd(a, b), c); }
};

#include "dsp/GaussianLanes.h"

}  // namespace

namespace nuvek::detail {
Convolution sse2Convolution() {
    return convolutionOf<Sse2Lanes>();
}
}  // namespace nuvek::detail
