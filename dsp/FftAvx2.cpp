#include <immintrin.h>

#include "dsp/FftKernels.h"

// Built with -mavx2 and without -mfma: every product is rounded on its own
// before the sum, as in the scalar butterfly.
namespace {
#include "dsp/FftButterfly.h"

// Two butterflies on complex values held as (re, im, re, im) in double, with
// twiddles (wRe, wRe, wIm, wIm) spread the same way. The real parts come out
// as b.re * w.re - b.im * w.im, the imaginary ones as b.im * w.re + b.re * w.im
// (the order of a sum's terms does not change its bits).
struct Pair {
    __m256d top;
    __m256d bottom;
};

inline Pair twoButterflies(__m256d t, __m256d b, __m256d wRe, __m256d wIm) {
    const __m256d p1 = _mm256_mul_pd(b, wRe);
    const __m256d p2 = _mm256_mul_pd(_mm256_permute_pd(b, 0x5), wIm);
    const __m256d v = _mm256_addsub_pd(p1, p2);
    return {_mm256_add_pd(v, t), _mm256_sub_pd(t, v)};
}

inline __m256d load(const nuvek::ComplexFloat* z) {
    return _mm256_cvtps_pd(_mm_loadu_ps(&z->re));
}

inline void store(nuvek::ComplexFloat* z, __m256d v) {
    _mm_storeu_ps(&z->re, _mm256_cvtpd_ps(v));
}

// Butterflies j, j + 1 of a group; `flip` holds -0 where a twiddle's
// imaginary part is to be negated (the inverse, except for j = 0), else +0.
inline void pairAt(nuvek::ComplexFloat* top, nuvek::ComplexFloat* bottom, const double* w, __m256d flip) {
    const __m256d twiddle = _mm256_loadu_pd(w);
    const __m256d wRe = _mm256_movedup_pd(twiddle);
    const __m256d wIm = _mm256_xor_pd(_mm256_permute_pd(twiddle, 0xF), flip);
    const Pair out = twoButterflies(load(top), load(bottom), wRe, wIm);
    store(top, out.top);
    store(bottom, out.bottom);
}

// The first stage: every group is one butterfly (top, bottom) with the
// twiddle (1, +0), forward and inverse alike; two groups at a time.
void firstStage(nuvek::ComplexFloat* data, std::size_t begin, std::size_t end) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd();
    std::size_t g = begin;
    for (; g + 2 <= end; g += 2) {
        nuvek::ComplexFloat* z = data + 2 * g;
        const __m256d first = load(z);       // top 0, bottom 0
        const __m256d second = load(z + 2);  // top 1, bottom 1
        const Pair out = twoButterflies(_mm256_permute2f128_pd(first, second, 0x20),
                                        _mm256_permute2f128_pd(first, second, 0x31), one, zero);
        store(z, _mm256_permute2f128_pd(out.top, out.bottom, 0x20));
        store(z + 2, _mm256_permute2f128_pd(out.top, out.bottom, 0x31));
    }
    for (; g < end; ++g) {
        butterfly(data[2 * g], data[2 * g + 1], 1.0, 0.0);
    }
}

}  // namespace

namespace nuvek::detail {

void butterfliesAvx2(const StageJob& job, std::size_t begin, std::size_t end) {
    if (job.half == 1) {
        firstStage(job.data, begin, end);
        return;
    }
    const __m256d all = _mm256_set1_pd(job.conjugate ? -0.0 : 0.0);
    // Lanes 0, 1 hold j = 0, whose twiddle (1, +0) the inverse shares.
    const __m256d fromOne = _mm256_blend_pd(_mm256_setzero_pd(), all, 0xC);
    // Short groups, taken whole, without the loop over runs.
    const bool whole = begin % job.half == 0 && end % job.half == 0;
    if (whole && job.half == 2) {
        for (std::size_t g = begin / 2; g < end / 2; ++g) {
            ComplexFloat* z = job.data + 4 * g;
            pairAt(z, z + 2, job.w, fromOne);
        }
        return;
    }
    if (whole && job.half == 4) {
        for (std::size_t g = begin / 4; g < end / 4; ++g) {
            ComplexFloat* z = job.data + 8 * g;
            pairAt(z, z + 4, job.w, fromOne);
            pairAt(z + 2, z + 6, job.w + 4, all);
        }
        return;
    }
    forEachGroupRun(
        job, begin, end,
        [&job, all, fromOne](ComplexFloat* top, ComplexFloat* bottom, std::size_t j, std::size_t count) {
            const std::size_t stop = j + count;
            if (j % 2 == 1) {
                scalarRun(job, top, bottom, j, 1);
                ++j;
            }
            if (j == 0 && j + 2 <= stop) {
                pairAt(top, bottom, job.w, fromOne);
                j += 2;
            }
            for (; j + 4 <= stop; j += 4) {
                pairAt(top + j, bottom + j, job.w + 2 * j, all);
                pairAt(top + j + 2, bottom + j + 2, job.w + 2 * j + 4, all);
            }
            for (; j + 2 <= stop; j += 2) {
                pairAt(top + j, bottom + j, job.w + 2 * j, all);
            }
            scalarRun(job, top, bottom, j, stop - j);
        });
}

}  // namespace nuvek::detail
