/*
 * Supplies four-double AVX2 operations to the shared Gaussian loops and returns both resulting
 * loop forms as one Convolution.
 */
#include <immintrin.h>

#include "dsp/GaussianKernels.h"

namespace {

struct Avx2Lanes {
    using Vector = __m256d;
    static constexpr int kWidth = 4;
    static constexpr int kBlocks = 8;
    // Seven sums, seven input rows and one broadcast tap take 15 of the 16 vector registers.
    static constexpr int kRows = 7;
    static Vector zero() { return _mm256_setzero_pd(); }
    static Vector broadcast(double x) { return _mm256_set1_pd(x); }
    // Unaligned, because the direct form starts loads at any sample or tap.
    static Vector load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, Vector v) { _mm256_storeu_pd(p, v); }
    static Vector add(Vector a, Vector b) { return _mm256_add_pd(a, b); }
    static Vector divide(Vector a, Vector b) { return _mm256_div_pd(a, b); }
    // Exact products (single-precision factors), so fusing rounds as mul + add.
    static Vector multiplyAdd(Vector a, Vector b, Vector c) { return _mm256_fmadd_pd(a, b, c); }
};

#include "dsp/GaussianLanes.h"

}  // namespace

namespace nuvek::detail {
Convolution avx2Convolution() {
    return convolutionOf<Avx2Lanes>();
}
}  // namespace nuvek::detail
