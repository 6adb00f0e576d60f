#pragma once

#include <cstddef>

namespace nuvek::bench {

// `rounds` of 32 double multiply-adds (8 chains of 4 lanes), each a multiply
// and an add; returns a value the compiler must keep.
double multiplyAddsAvx2(std::size_t rounds);
// Whether this processor runs AVX2.
bool avx2Runs();

}  // namespace nuvek::bench
