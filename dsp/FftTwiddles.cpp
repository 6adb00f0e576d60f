/*
 * Builds each FFT stage's cosine and sine pairs by repeated doubling from a single angle, instead
 * of one trigonometric call per entry. fillStageTwiddles does a whole stage alone; stageSquares
 * gives the same powers up front, so that threads can share the extendTwiddles steps. Those steps
 * must run in order, since each reads what the earlier ones wrote.
 */
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/EngineMath.h"
#include "dsp/FftKernels.h"

namespace nuvek::detail {
namespace {

// 2*pi as the double 0x401921FB54442D18.
constexpr double kTwoPi = 6.283185307179586;

ComplexDouble multiply(ComplexDouble x, ComplexDouble y) {
    return {x.re * y.re - x.im * y.im, x.im * y.re + x.re * y.im};
}

ComplexDouble square(ComplexDouble p) {
    return {p.re * p.re - p.im * p.im, p.im * p.re + p.im * p.re};
}

}  // namespace

// Squares and multiplies from the lowest bit up: j = 5 gives base times base^4, and j = 0 gives 1.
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

// Entry b is base^(2^b), the factor for the doubling step k = 2^b; half = 8 gives powers 1, 2 and
// 4.
std::vector<ComplexDouble> stageSquares(std::size_t half) {
    const double theta = kTwoPi / static_cast<double>(2 * half);
    std::vector<ComplexDouble> squares{{engineCos(theta), engineSin(theta)}};
    for (std::size_t k = 2; k < half; k *= 2) {
        squares.push_back(square(squares.back()));
    }
    return squares;
}

// Reads entries below k and writes from k on, so while end <= k, disjoint ranges can run
// concurrently.
void extendTwiddles(double* w, std::size_t k, ComplexDouble p, std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r < end; ++r) {
        const ComplexDouble z = multiply({w[2 * r], w[2 * r + 1]}, p);
        w[2 * (k + r)] = z.re;
        w[2 * (k + r) + 1] = z.im;
    }
}

void fillStageTwiddles(std::size_t half, double* w) {
    const double theta = kTwoPi / static_cast<double>(2 * half);
    ComplexDouble p{engineCos(theta), engineSin(theta)};
    w[0] = 1.0;
    w[1] = 0.0;
    for (std::size_t k = 1; k < half; k *= 2) {
        extendTwiddles(w, k, p, 0, k);  // p is base^k, as complexPower holds it at bit log2(k)
        p = square(p);
    }
}

// For n = 8 the entries appear as 0, 4, then 2, 6, then 1, 5, 3, 7.
std::vector<std::int32_t> makeBitReversalTable(std::int32_t n) {
    if (n < 2 || (n & (n - 1)) != 0) {  // the doubling below fills exactly such a table
        throw std::invalid_argument("FFT size must be a power of two of at least 2, got " +
                                    std::to_string(n));
    }
    std::vector<std::int32_t> t(static_cast<std::size_t>(n), 0);
    std::int32_t h = n / 2;
    t[1] = h;
    std::size_t b = 1;
    while (h >= 2) {
        h /= 2;
        // Moving the top index bit from b to 2b halves its reversed weight from 2h to h, hence
        // minus h; keeping both bits adds h.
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

}  // namespace nuvek::detail
