#pragma once

#include <vector>

namespace nuvek {

// Instruction sets the vectorised filters can run on; every one gives the
// same bits. Portable is plain C++ and built everywhere; Sse2, Avx2 and Avx512
// are built for x86-64 only, Neon (Advanced SIMD) for aarch64 only.
enum class SimdLevel { Sse2, Avx2, Avx512, Portable, Neon };

// The instruction sets this build holds and this processor runs, narrowest
// first: Portable, then the processor's own (none in a portable-only build).
[[nodiscard]] std::vector<SimdLevel> supportedSimdLevels();

// The last of supportedSimdLevels().
[[nodiscard]] SimdLevel widestSimdLevel();

// The processors this process may run on: its affinity mask where the system
// has one (taskset, cgroup cpusets, batch schedulers narrow it), at least 1.
// No stage runs on more threads than this, whatever it is asked for: the
// library starts one pool of that many threads per process, and a larger
// count would only make threads wait for each other.
[[nodiscard]] unsigned usableProcessors();

// How an analysis runs. The results are the same bits whatever is chosen.
struct ExecutionOptions {
    // 0: as many as pay; any count is capped at usableProcessors().
    unsigned threads = 0;
    SimdLevel simd = widestSimdLevel();  // must be one of supportedSimdLevels()
};

}  // namespace nuvek
