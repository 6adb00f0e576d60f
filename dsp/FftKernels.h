#pragma once

#include <cstdint>
#include <vector>

// Internal to the transform: the twiddle powering and the bit-reversal table.
namespace nuvek::detail {

struct ComplexDouble {
    double re = 0.0;
    double im = 0.0;
};

// base^j by repeated squaring from the lowest bit of j (j >= 0). The twiddles
// are formed this way, so their last bits differ from cos/sin of 2*pi*j/len.
[[nodiscard]] ComplexDouble complexPower(ComplexDouble base, std::int32_t j);

// Entry i is i with its log2(n) low bits reversed; n is a power of two >= 2.
// Throws std::invalid_argument for any other n.
[[nodiscard]] std::vector<std::int32_t> makeBitReversalTable(std::int32_t n);

}  // namespace nuvek::detail
