#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>  // integer sequences, for the lanes template

// Internal to the Gaussian filter: the per-instruction-set convolution loops.
// These translation units are built with their own instruction-set flags, so
// they hold no inline library code that the linker could pick for the rest.
namespace nuvek::detail {

// Every output j is sum(values[i] * kernel(j - i)) / sum(kernel(j - i)) over
// the inputs i within `half` of j, both sums in ascending i. The values and
// the taps are single-precision numbers held as doubles, so every product is
// exact and a fused multiply-add rounds exactly as a multiply and an add.
//
// The direct form: lanes hold consecutive outputs, and the edge windows sum
// their own weights as they go.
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

// The interleaved form: the profile is cut into as many parts as a vector
// has lanes, and lane l of row r is output r + l * partRows. Row q of `rows`
// holds, in lane l, sample q - reach + l * partRows, or zero outside the
// profile; so row r's sums run over rows r .. r + tapCount - 1, each row
// against taps[t], and consecutive rows of outputs share their input rows.
// Zero samples and zero taps add +0 or -0 to a sum that is never -0 (it
// starts at +0), so the data sums are exactly those of the cut windows.
// The weights of the cut windows come from exact prefix sums of the taps
// (see exactWindowWeights in GaussianSmooth.cpp).
struct RowJob {
    const double* rows;     // lanes doubles a row, 64-byte aligned
    std::int64_t partRows;  // outputs a lane
    const double* taps;     // taps[t]: tap at distance t - reach; zero past 2 * reach
    std::int64_t tapCount;  // a multiple of the lane set's blockRows
    const double* prefix;   // prefix[t]: sum of taps[0 .. t - 1], exact; 2 * reach + 2 of them
    std::int64_t reach;     // min(half, count - 1)
    std::int64_t count;     // samples in the whole profile, all finite
    float* out;
    std::int64_t begin;  // rows [begin, end), multiples of blockRows
    std::int64_t end;
};

// One lane set's loops and the shape of its interleaved rows.
struct Convolution {
    int lanes;      // doubles a vector
    int blockRows;  // rows of outputs summed together, sharing their input rows
    void (*direct)(const ConvolutionJob& job);
    void (*interleaved)(const RowJob& job);
};

// Each built only where its processor is (see cmake/Processor.cmake); call
// one only where the processor runs its instructions.
Convolution portableConvolution();  // plain C++, everywhere
Convolution sse2Convolution();      // x86-64
Convolution avx2Convolution();      // x86-64
Convolution avx512Convolution();    // x86-64
Convolution neonConvolution();      // aarch64

}  // namespace nuvek::detail
