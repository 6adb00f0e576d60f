#pragma once

// The scalar butterfly and its loop over a range of a stage, for every
// butterfly translation unit. Included inside an anonymous namespace, since
// those units are built with their own instruction-set flags and must not
// hand the linker an inline function that the others could pick up.

inline void butterfly(nuvek::ComplexFloat& top, nuvek::ComplexFloat& bottom, double wRe, double wIm) {
    const double tRe = top.re;
    const double tIm = top.im;
    const double bRe = bottom.re;
    const double bIm = bottom.im;
    const double vRe = bRe * wRe - bIm * wIm;
    const double vIm = bRe * wIm + bIm * wRe;
    top = {static_cast<float>(vRe + tRe), static_cast<float>(vIm + tIm)};
    bottom = {static_cast<float>(tRe - vRe), static_cast<float>(tIm - vIm)};
}

// Runs butterflies [begin, end) of the stage group by group: `run` gets the
// group's top and bottom halves, the first j and the number of butterflies.
template <typename Run>
void forEachGroupRun(const nuvek::detail::StageJob& job, std::size_t begin, std::size_t end, Run run) {
    const std::size_t half = job.half;
    std::size_t group = begin / half;
    std::size_t j = begin - group * half;
    for (std::size_t b = begin; b < end; ++group, j = 0) {
        const std::size_t count = end - b < half - j ? end - b : half - j;
        nuvek::ComplexFloat* top = job.data + 2 * half * group;
        run(top, top + half, j, count);
        b += count;
    }
}

// Butterflies j .. j + count - 1 of one group, one at a time.
inline void scalarRun(const nuvek::detail::StageJob& job, nuvek::ComplexFloat* top,
                      nuvek::ComplexFloat* bottom, std::size_t j, std::size_t count) {
    const std::size_t stop = j + count;
    if (!job.conjugate) {
        for (; j < stop; ++j) {
            butterfly(top[j], bottom[j], job.w[2 * j], job.w[2 * j + 1]);
        }
        return;
    }
    if (j == 0) {
        butterfly(top[0], bottom[0], job.w[0], job.w[1]);
        ++j;
    }
    for (; j < stop; ++j) {
        butterfly(top[j], bottom[j], job.w[2 * j], -job.w[2 * j + 1]);
    }
}
