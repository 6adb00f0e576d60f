#include "Parallel.h"

#include <algorithm>

#include "nuvek/ExecutionOptions.h"

namespace nuvek::detail {

unsigned threadsFor(double work, double workPerThread) {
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
