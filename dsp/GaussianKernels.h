#pragma once

#include <cstddef>
#include <cstdint>

// Internal to the Gaussian filter: the per-instruction-set convolution loops.
// These translation units are built with their own instruction-set flags, so
// they hold no inline library code that the linker could pick for the rest.
namespace nuvek::detail {

// Every output j is sum(values[i] * kernel(j - i)) / sum(kernel(j - i)) over
// the inputs i within `half` of j, both sums in ascending i. The values and
// the taps are single-precision numbers held as doubles, so every product is
// exact and a fused multiply-add rounds exactly as a multiply and an add.
struct ConvolutionJob {
    const double* values;  // samples first, first + 1, ... as far as the outputs reach
    std::int64_t first;
    std::int64_t count;    // samples in the whole profile, all finite
    const double* centre;  // centre[d]: tap at distance d, |d| <= min(half, count - 1);
                           // zero for the kKernelPad places beyond that on each side
    std::int64_t half;
    double interiorWeight;  // sum of all 2*half + 1 taps in ascending order
    float* out;
    std::int64_t begin;  // outputs [begin, end)
    std::int64_t end;
};

// Zero taps on each side of the kernel: at least the widest block of outputs.
inline constexpr std::int64_t kKernelPad = 64;

// Each built only where its processor is (see cmake/Processor.cmake).
void convolvePortable(const ConvolutionJob& job);  // plain C++, everywhere
void convolveSse2(const ConvolutionJob& job);      // x86-64
void convolveAvx2(const ConvolutionJob& job);      // x86-64
void convolveAvx512(const ConvolutionJob& job);    // x86-64
void convolveNeon(const ConvolutionJob& job);      // aarch64

}  // namespace nuvek::detail
