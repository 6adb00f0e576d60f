#include <immintrin.h>

#include "bench/MachineYardsticks.h"

namespace nuvek::bench {

// Eight independent chains of v = v * m + c in AVX2 registers, the multiply
// and the add as two instructions, as the engine's arithmetic is built
// (-ffp-contract=off): the most multiply-adds a processor of this machine
// does in a second without fused instructions.
__attribute__((target("avx2"))) double multiplyAddsAvx2(std::size_t rounds) {
    const __m256d m = _mm256_set1_pd(0.999999);
    const __m256d c = _mm256_set1_pd(1e-7);
    __m256d v[8];
    for (int k = 0; k < 8; ++k) {
        v[k] = _mm256_set1_pd(1.0 + k);
    }
    for (std::size_t r = 0; r < rounds; ++r) {
        for (int k = 0; k < 8; ++k) {
            v[k] = _mm256_add_pd(_mm256_mul_pd(v[k], m), c);
        }
    }
    __m256d sum = v[0];
    for (int k = 1; k < 8; ++k) {
        sum = _mm256_add_pd(sum, v[k]);
    }
    double lanes[4];
    _mm256_storeu_pd(lanes, sum);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

bool avx2Runs() {
    return __builtin_cpu_supports("avx2") != 0;
}

}  // namespace nuvek::bench
