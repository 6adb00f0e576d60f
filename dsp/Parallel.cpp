#include "Parallel.h"

#include <algorithm>

namespace nuvek::detail {

unsigned threadsFor(double work, double workPerThread) {
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::clamp(work / workPerThread, 1.0, static_cast<double>(hardware)));
}

}  // namespace nuvek::detail
