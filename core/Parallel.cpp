#include "core/Parallel.h"

#include <algorithm>

#include "nuvek/ExecutionOptions.h"

namespace nuvek::detail {

unsigned threadsFor(double work, double workPerThread) {
    // Starting the pool's threads costs far more than waking them: a process
    // whose pool has not started yet starts it only for work of many shares.
    constexpr double kSharesWorthStarting = 32.0;
    if (work < kSharesWorthStarting * workPerThread && !ThreadPool::shared().started()) {
        return 1;
    }
    return static_cast<unsigned>(
        std::clamp(work / workPerThread, 1.0,
                   static_cast<double>(std::min(usableProcessors(), ThreadPool::shared().limit()))));
}

unsigned threadsFor(unsigned requested, double work, double workPerThread) {
    if (requested == 0) {
        return threadsFor(work, workPerThread);
    }
    return std::min(requested, ThreadPool::shared().limit());
}

}  // namespace nuvek::detail
