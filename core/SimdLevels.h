#pragma once

#include <vector>

#include "nuvek/ExecutionOptions.h"

// The one instruction-set vocabulary of the library's kernels. Which sets a
// build holds follows its target processor (one SimdLevels*.cpp file is built,
// see cmake/Processor.cmake), which of those the processor runs is asked once,
// here. A kernel family lists its loops per set in a table, and every caller
// picks from that table with kernelFor.
namespace nuvek::detail {

// The sets this build holds and this processor runs, narrowest first, the
// portable one always first. Like the kernel tables, made once and never
// destroyed: a pool thread still reading a file while the process exits
// must not meet a table already gone.
[[nodiscard]] const std::vector<SimdLevel>& runnableSimdLevels();

[[nodiscard]] bool simdLevelRuns(SimdLevel level);

template <typename Kernel>
struct SimdKernel {
    SimdLevel level;
    Kernel kernel;
};

// A family's kernels, one entry per set that this build holds.
template <typename Kernel>
using SimdTable = std::vector<SimdKernel<Kernel>>;

// The family's kernel for `level`, or null when this build or this processor
// lacks it.
template <typename Kernel>
[[nodiscard]] const Kernel* kernelFor(const SimdTable<Kernel>& table, SimdLevel level) {
    if (!simdLevelRuns(level)) {
        return nullptr;
    }
    for (const SimdKernel<Kernel>& entry : table) {
        if (entry.level == level) {
            return &entry.kernel;
        }
    }
    return nullptr;
}

}  // namespace nuvek::detail
