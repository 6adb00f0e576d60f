#include <arm_neon.h>

#include "dsp/FftKernels.h"

// Built, as everything, with -ffp-contract=off: every product is rounded on
// its own before the sum, as in the scalar butterfly.
namespace {
#include "dsp/FftButterfly.h"

// One butterfly with its parts held as (re, im) in double; `flip` holds the
// sign bit in both lanes to conjugate the twiddle, else zeros. The real part comes out as
// b.re * w.re + (-(b.im * w.im)), which rounds as the difference does.
inline void butterflyAt(nuvek::ComplexFloat* top, nuvek::ComplexFloat* bottom, const double* w,
                        uint64x2_t flip) {
    const float64x2_t t = vcvt_f64_f32(vld1_f32(&top->re));
    const float64x2_t b = vcvt_f64_f32(vld1_f32(&bottom->re));
    const float64x2_t twiddle = vld1q_f64(w);
    const float64x2_t wRe = vdupq_laneq_f64(twiddle, 0);
    const float64x2_t wIm =
        vreinterpretq_f64_u64(veorq_u64(vreinterpretq_u64_f64(vdupq_laneq_f64(twiddle, 1)), flip));
    const float64x2_t p1 = vmulq_f64(b, wRe);                   // b.re * w.re, b.im * w.re
    const float64x2_t p2 = vmulq_f64(vextq_f64(b, b, 1), wIm);  // b.im * w.im, b.re * w.im
    const uint64x2_t negateReal = {0x8000000000000000u, 0u};
    const float64x2_t v =
        vaddq_f64(p1, vreinterpretq_f64_u64(veorq_u64(vreinterpretq_u64_f64(p2), negateReal)));
    vst1_f32(&top->re, vcvt_f32_f64(vaddq_f64(v, t)));
    vst1_f32(&bottom->re, vcvt_f32_f64(vsubq_f64(t, v)));
}

}  // namespace

namespace nuvek::detail {

void butterfliesNeon(const StageJob& job, std::size_t begin, std::size_t end) {
    const uint64x2_t none = {0u, 0u};
    const std::uint64_t sign = job.conjugate ? 0x8000000000000000u : 0u;
    const uint64x2_t flip = {sign, sign};
    forEachGroupRun(
        job, begin, end,
        [&job, none, flip](ComplexFloat* top, ComplexFloat* bottom, std::size_t j, std::size_t count) {
            const std::size_t stop = j + count;
            if (j == 0) {
                butterflyAt(top, bottom, job.w, none);  // (1, +0) for the inverse too
                ++j;
            }
            for (; j < stop; ++j) {
                butterflyAt(top + j, bottom + j, job.w + 2 * j, flip);
            }
        });
}

}  // namespace nuvek::detail
