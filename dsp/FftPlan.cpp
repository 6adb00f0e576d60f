#include "nuvek/FftPlan.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "FftKernels.h"
#include "Parallel.h"

namespace nuvek {
namespace detail {
namespace {

// 2*pi as the double 0x401921FB54442D18.
constexpr double kTwoPi = 6.283185307179586;

ComplexDouble multiply(ComplexDouble x, ComplexDouble y) {
    return {x.re * y.re - x.im * y.im, x.im * y.re + x.re * y.im};
}

ComplexDouble square(ComplexDouble p) {
    return {p.re * p.re - p.im * p.im, p.im * p.re + p.im * p.re};
}

bool isPowerOfTwoAtLeastTwo(std::int32_t n) {
    return n >= 2 && (n & (n - 1)) == 0;
}

void requireTransformSize(std::int32_t n) {
    if (!isPowerOfTwoAtLeastTwo(n)) {
        throw std::invalid_argument("FFT size must be a power of two of at least 2, got " +
                                    std::to_string(n));
    }
}

}  // namespace

ComplexDouble complexPower(ComplexDouble base, std::int32_t j) {
    ComplexDouble acc{1.0, 0.0};
    ComplexDouble p = base;
    std::uint32_t e = static_cast<std::uint32_t>(j);
    for (;;) {
        if (e & 1u) {
            acc = multiply(acc, p);
        }
        e >>= 1;
        if (e == 0) {
            break;
        }
        p = square(p);
    }
    return acc;
}

std::vector<std::int32_t> makeBitReversalTable(std::int32_t n) {
    requireTransformSize(n);  // the doubling below fills exactly such a table
    std::vector<std::int32_t> t(static_cast<std::size_t>(n), 0);
    std::int32_t h = n / 2;
    t[1] = h;
    std::size_t b = 1;
    while (h >= 2) {
        h /= 2;
        for (std::size_t m = 0; m < b; ++m) {
            t[2 * b + m] = t[b + m] - h;
        }
        for (std::size_t m = 0; m < b; ++m) {
            t[3 * b + m] = t[b + m] + h;
        }
        b *= 2;
    }
    return t;
}

}  // namespace detail

FftPlan::FftPlan(std::int32_t size, unsigned threads_)
    : points(size), stageCount(0), threads(std::max(1u, threads_)) {
    detail::requireTransformSize(points);
    for (std::int64_t a = 1; a < points; a *= 2) {
        ++stageCount;
    }
    buffer.assign(static_cast<std::size_t>(points), ComplexFloat{});
    bitReversal = detail::makeBitReversalTable(points);
    twiddles.resize(static_cast<std::size_t>(points));
}

void FftPlan::forward(const float* samples) {
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] = {samples[bitReversal[i]], 0.0f};
    }
    runStages(false);
}

void FftPlan::inverse(const ComplexFloat* spectrum) {
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] = spectrum[bitReversal[i]];
    }
    runStages(true);
    scaleByInverseSize();
}

void FftPlan::inverseInPlace() {
    // The bit reversal is its own inverse, so swapping pairs loads the same order.
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        const auto r = static_cast<std::size_t>(bitReversal[i]);
        if (i < r) {
            std::swap(buffer[i], buffer[r]);
        }
    }
    runStages(true);
    scaleByInverseSize();
}

void FftPlan::scaleByInverseSize() {
    const double n = static_cast<double>(points);
    for (ComplexFloat& z : buffer) {
        z.re = static_cast<float>(static_cast<double>(z.re) / n);
        z.im = static_cast<float>(static_cast<double>(z.im) / n);
    }
}

void FftPlan::runStages(bool inverted) {
    constexpr std::int32_t kSmallestThreadedSize = 1 << 15;
    if (threads == 1 || points < kSmallestThreadedSize) {
        for (std::int32_t stage = 1; stage <= stageCount; ++stage) {
            formTwiddles(stage, inverted, 0, 1);
            runButterflies(stage, 0, 1);
        }
        return;
    }
    detail::runParallel(threads, [this, inverted](unsigned part, unsigned parts, std::barrier<>& sync) {
        for (std::int32_t stage = 1; stage <= stageCount; ++stage) {
            formTwiddles(stage, inverted, part, parts);
            sync.arrive_and_wait();
            runButterflies(stage, part, parts);
            sync.arrive_and_wait();
        }
    });
}

// Share `part` of `parts` of the stage's twiddles: each is the j-th power of
// (cos, +-sin) of 2*pi / len, with sine and cosine taken once per stage.
void FftPlan::formTwiddles(std::int32_t stage, bool inverted, unsigned part, unsigned parts) {
    const std::size_t half = std::size_t{1} << (stage - 1);
    const double theta = detail::kTwoPi / static_cast<double>(2 * half);
    const double c = std::cos(theta);
    const double s = inverted ? -std::sin(theta) : std::sin(theta);
    for (std::size_t j = half * part / parts; j < half * (part + 1) / parts; ++j) {
        const detail::ComplexDouble w = detail::complexPower({c, s}, static_cast<std::int32_t>(j));
        twiddles[2 * j] = w.re;
        twiddles[2 * j + 1] = w.im;
    }
}

// Share `part` of `parts` of the stage's N / 2 butterflies, taken in group
// order; butterfly j of a group pairs top = k + j with bottom = k + j + half.
void FftPlan::runButterflies(std::int32_t stage, unsigned part, unsigned parts) {
    const std::size_t half = std::size_t{1} << (stage - 1);
    const std::size_t butterflies = buffer.size() / 2;
    const std::size_t end = butterflies * (part + 1) / parts;
    for (std::size_t b = butterflies * part / parts; b < end;) {
        const std::size_t group = b / half;
        const std::size_t stop = std::min(end, (group + 1) * half);
        ComplexFloat* top = &buffer[2 * half * group];
        ComplexFloat* bottom = top + half;
        for (std::size_t j = b - group * half; b < stop; ++b, ++j) {
            const detail::ComplexDouble w{twiddles[2 * j], twiddles[2 * j + 1]};
            const double tRe = top[j].re;
            const double tIm = top[j].im;
            const double bRe = bottom[j].re;
            const double bIm = bottom[j].im;
            const double vRe = bRe * w.re - bIm * w.im;
            const double vIm = bRe * w.im + bIm * w.re;
            top[j] = {static_cast<float>(vRe + tRe), static_cast<float>(vIm + tIm)};
            bottom[j] = {static_cast<float>(tRe - vRe), static_cast<float>(tIm - vIm)};
        }
    }
}

}  // namespace nuvek
