#include "Parallel.h"

#include <algorithm>

#if defined(__linux__)
#include <sched.h>
#endif

namespace nuvek {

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
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace detail {

unsigned threadsFor(double work, double workPerThread) {
    return static_cast<unsigned>(
        std::clamp(work / workPerThread, 1.0, static_cast<double>(usableProcessors())));
}

}  // namespace detail
}  // namespace nuvek
