#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nuvek/FftPlan.h"

// Internal to the transform: the twiddle powering, the bit-reversal table and
// the butterfly loops, one per instruction set.
namespace nuvek::detail {

struct ComplexDouble {
    double re = 0.0;
    double im = 0.0;
};

// base^j by repeated squaring from the lowest bit of j (j >= 0). The twiddles
// are formed this way, so their last bits differ from cos/sin of 2*pi*j/len.
[[nodiscard]] ComplexDouble complexPower(ComplexDouble base, std::int32_t j);

// Entry i is i with its log2(n) low bits reversed; n is a power of two >= 2.
// Throws std::invalid_argument for any other n. The plan moves its values by
// the same permutation without keeping such a table.
[[nodiscard]] std::vector<std::int32_t> makeBitReversalTable(std::int32_t n);

// The forward twiddles of the stage whose groups are 2 * half long, j = 0 ..
// half - 1, equal to complexPower(base, j) for the stage's base (cos, sin) of
// 2*pi / (2 * half) to the last bit. complexPower takes the bits of j from the
// lowest, squaring the base as it goes, so for j = 2^k + r with r < 2^k its
// result is multiply(power(r), base^(2^k)): each table doubles from its first
// half, with O(half) multiplications in all. Twiddle j goes to w[2j] (real
// part) and w[2j + 1].
void fillStageTwiddles(std::size_t half, double* w);

// The same in steps: stageSquares(half)[i] is base^(2^i), as complexPower
// forms it, for every 2^i < half; extendTwiddles(w, k, base^k, begin, end)
// fills entries k + r for r in [begin, end) once entries 0 .. k - 1 are there.
[[nodiscard]] std::vector<ComplexDouble> stageSquares(std::size_t half);
void extendTwiddles(double* w, std::size_t k, ComplexDouble p, std::size_t begin, std::size_t end);

// One stage's butterflies number b = 0 .. N/2 - 1 in group order: butterfly b
// pairs top = (b / half) * 2 * half + b % half with bottom = top + half, and
// uses twiddle j = b % half. The inverse uses the conjugates of the forward
// twiddles, which are its own twiddles exactly for j >= 1 (flipping the sign
// of a product's factor flips the product's sign); for j = 0 both are (1, +0).
struct StageJob {
    ComplexFloat* data;
    std::size_t half;
    const double* w;  // twiddle j at w[2j], w[2j + 1]
    bool conjugate;
};

// The butterflies b in [begin, end) of a stage; each rounds exactly as
// v = b * w in double (no fused multiply-add), top = v + t, bottom = t - v,
// each part stored in single precision.
void butterfliesPortable(const StageJob& job, std::size_t begin, std::size_t end);
void butterfliesAvx2(const StageJob& job, std::size_t begin, std::size_t end);
void butterfliesNeon(const StageJob& job, std::size_t begin, std::size_t end);

// The bit-reversed order, moved in tiles that keep neighbouring values
// together. The work is cut into bitReversalTiles(bits) independent parts
// (for N = 2^bits); each call moves parts [begin, end). In place, each pair
// is swapped by the part that holds the lower index.
[[nodiscard]] std::size_t bitReversalTiles(int bits);
// Samples from `count` on read as `fill`: the padding is never stored.
void loadBitReversed(const float* samples, std::size_t count, float fill, ComplexFloat* out, int bits,
                     std::size_t begin, std::size_t end);
void loadBitReversed(const ComplexFloat* spectrum, ComplexFloat* out, int bits, std::size_t begin,
                     std::size_t end);
void swapBitReversed(ComplexFloat* data, int bits, std::size_t begin, std::size_t end);
// The same, multiplying both parts of bin i by gain(context, i) in double, each
// rounded to single precision, as the bin is moved.
void swapBitReversedWeighted(ComplexFloat* data, int bits, std::size_t begin, std::size_t end,
                             const void* context, double (*gain)(const void* context, std::size_t bin));

using ButterflyLoop = void (*)(const StageJob& job, std::size_t begin, std::size_t end);

// Memory an FftPlan of N points works in: N values and 2 N twiddle parts,
// zero or not (fresh pages are).
struct FftMemory {
    ComplexFloat* work;
    double* twiddles;
    bool zeroed;
};

// The threads a transform of `points` runs on: `requested`, or for 0 as
// many as its work pays for (the plan and the weighting choose alike).
[[nodiscard]] unsigned transformThreads(std::size_t points, unsigned requested);

}  // namespace nuvek::detail
