/*
 * Supplies eight-double AVX-512 operations to the shared Gaussian loops and returns both resulting
 * loop forms as one Convolution.
 */
#include <immintrin.h>

#include "dsp/GaussianKernels.h"

namespace {

struct Avx512Lanes {
    using Vector = __m512d;
    static constexpr int kWidth = 8;
    // Eight blocks of eight lanes make 64 outputs, exactly kKernelPad; more would fail the
    // assertion in convolveRange.
    static constexpr int kBlocks = 8;
    // Fifteen sums, fifteen input rows and one tap take 31 of the 32 registers.
    static constexpr int kRows = 15;
    static Vector zero() { return _mm512_setzero_pd(); }
    static Vector broadcast(double x) { return _mm512_set1_pd(x); }
    static Vector load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, Vector v) { _mm512_storeu_pd(p, v); }
    static Vector add(Vector a, Vector b) { return _mm512_add_pd(a, b); }
    static Vector divide(Vector a, Vector b) { return _mm512_div_pd(a, b); }
    // Exact products (single-precision factors), so fusing rounds as mul + add.
    static Vector multiplyAdd(Vector a, Vector b, Vector c) { return _mm512_fmadd_pd(a, b, c); }
};

#include "dsp/GaussianLanes.h"

}  // namespace

namespace nuvek::detail {
Convolution avx512Convolution() {
    return convolutionOf<Avx512Lanes>();
}
}  // namespace nuvek::detail
