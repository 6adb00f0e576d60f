#include "core/ThreadPool.h"

namespace {

// The tests share work among up to 7 threads and check that the bits stay
// those of one: the pool gives that many even on a machine with fewer
// processors, where a stage would otherwise be capped at what it has.
const bool kPoolGrown = [] {
    nuvek::detail::ThreadPool::shared().growForTests(8);
    return true;
}();

}  // namespace
