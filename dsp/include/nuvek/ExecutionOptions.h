#pragma once

#include <vector>

namespace nuvek {

// Instruction sets the vectorised filters can run on; every one gives the
// same bits.
enum class SimdLevel { Sse2, Avx2, Avx512 };

// The instruction sets this processor can run, narrowest first.
[[nodiscard]] std::vector<SimdLevel> supportedSimdLevels();

// The last of supportedSimdLevels().
[[nodiscard]] SimdLevel widestSimdLevel();

// How an analysis runs. The results are the same bits whatever is chosen.
struct ExecutionOptions {
    unsigned threads = 0;                // 0: as many as pay, up to the processors this process may use
    SimdLevel simd = widestSimdLevel();  // must be one of supportedSimdLevels()
};

}  // namespace nuvek
