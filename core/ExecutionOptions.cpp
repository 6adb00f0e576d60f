/*
 * Reports what the running process can use: its SIMD levels, all read from the one list
 * runnableSimdLevels() gives, and its processors, counted from the affinity mask first and from
 * the hardware where that yields nothing.
 */
#include "nuvek/ExecutionOptions.h"

#include <algorithm>
#include <thread>

#include "core/SimdLevels.h"

#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#include "core/ProcessorCount.h"
#endif

namespace nuvek {

std::vector<SimdLevel> supportedSimdLevels() {
    return detail::runnableSimdLevels();
}

SimdLevel widestSimdLevel() {
    // Relies on the list being non-empty and ending with the widest level.
    return detail::runnableSimdLevels().back();
}

bool detail::simdLevelRuns(SimdLevel level) {
    const std::vector<SimdLevel>& levels = runnableSimdLevels();
    return std::find(levels.begin(), levels.end(), level) != levels.end();
}

unsigned usableProcessors() {
#if defined(__linux__)
    // taskset, cgroup cpusets and batch schedulers narrow the mask, not the
    // count of online processors.
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        const int count = CPU_COUNT(&mask);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
    }
#elif defined(_WIN32)
    if (const unsigned count = detail::processorsInAffinityMask(); count > 0) {
        return count;
    }
#endif
    // hardware_concurrency() may return 0 when the count is unknown; the floor of 1 keeps the
    // result usable as a thread count.
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace nuvek
