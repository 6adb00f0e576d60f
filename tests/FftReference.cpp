/*
 * Computes a radix-2 FFT in one buffer. The constructor works out the bit-reversal permutation
 * once; forward and inverse load their input through it, so runStages can merge blocks of length
 * 2, 4, 8 and so on up to size and leave the result in natural order. Both directions share the
 * buffer and the twiddles, so each call overwrites the last result.
 */
#include "tests/FftReference.h"

#include <cmath>

#include "core/EngineMath.h"

namespace nuvek::test {
namespace {

// i with its `bits` low bits in reverse order, bit by bit.
std::int32_t reverseBits(std::int32_t i, int bits) {
    std::int32_t r = 0;
    for (int b = 0; b < bits; ++b) {
        // With bits = 3, i = 6 (110) takes r through 0, 1 and 3, so 6 maps to 3 (011).
        r = (r << 1) | ((i >> b) & 1);
    }
    return r;
}

}  // namespace

ReferenceFft::ReferenceFft(std::int32_t size_)
    : size(size_),
      buffer(static_cast<std::size_t>(size_)),
      reversed(static_cast<std::size_t>(size_)),
      twiddles(static_cast<std::size_t>(size_ / 2)) {
    // size must be a power of two: bits is then its log2 (8 gives 3) and the reversed indices stay
    // below size.
    int bits = 0;
    while ((std::int32_t{1} << bits) < size) {
        ++bits;
    }
    for (std::int32_t i = 0; i < size; ++i) {
        reversed[static_cast<std::size_t>(i)] = reverseBits(i, bits);
    }
}

void ReferenceFft::forward(const float* samples) {
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] = {samples[reversed[i]], 0.0f};
    }
    runStages(false);
}

void ReferenceFft::inverse(const ComplexFloat* spectrum) {
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] = spectrum[reversed[i]];
    }
    runStages(true);
    const double n = static_cast<double>(size);
    // Only the inverse divides by the size, so forward then inverse gives back the samples.
    for (ComplexFloat& z : buffer) {
        z.re = static_cast<float>(static_cast<double>(z.re) / n);
        z.im = static_cast<float>(static_cast<double>(z.im) / n);
    }
}

void ReferenceFft::runStages(bool inverted) {
    const std::size_t n = buffer.size();
    for (std::size_t half = 1; half < n; half *= 2) {
        const double theta = 6.283185307179586 / static_cast<double>(2 * half);
        const double c = detail::engineCos(theta);
        const double s = inverted ? -detail::engineSin(theta) : detail::engineSin(theta);
        for (std::size_t j = 0; j < half; ++j) {
            twiddles[j] = detail::complexPower({c, s}, static_cast<std::int32_t>(j));
        }
        for (std::size_t k = 0; k < n; k += 2 * half) {
            for (std::size_t j = 0; j < half; ++j) {
                const detail::ComplexDouble w = twiddles[j];
                const ComplexFloat t = buffer[k + j];
                const ComplexFloat b = buffer[k + j + half];
                // The product stays in double; each output is rounded to float once, after the sum
                // or difference.
                const double vRe = static_cast<double>(b.re) * w.re - static_cast<double>(b.im) * w.im;
                const double vIm = static_cast<double>(b.re) * w.im + static_cast<double>(b.im) * w.re;
                buffer[k + j] = {static_cast<float>(vRe + static_cast<double>(t.re)),
                                 static_cast<float>(vIm + static_cast<double>(t.im))};
                buffer[k + j + half] = {static_cast<float>(static_cast<double>(t.re) - vRe),
                                        static_cast<float>(static_cast<double>(t.im) - vIm)};
            }
        }
    }
}

}  // namespace nuvek::test
