#pragma once

#include <barrier>
#include <latch>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace nuvek::detail {

// Runs work(index, count, sync) on `count` threads, this one included, where
// count is `wanted` or fewer if the system has no more threads to give.
// `sync` is a barrier for all `count` of them.
template <typename Work>
void runParallel(unsigned wanted, Work work) {
    unsigned count = 1;
    std::optional<std::barrier<>> sync;
    std::latch ready(1);
    std::vector<std::thread> workers;
    workers.reserve(wanted > 1 ? wanted - 1 : 0);
    for (unsigned index = 1; index < wanted; ++index) {
        try {
            workers.emplace_back([&, index] {
                ready.wait();
                work(index, count, *sync);
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    count = static_cast<unsigned>(workers.size()) + 1;
    sync.emplace(count);
    ready.count_down();
    work(0u, count, *sync);
    for (std::thread& worker : workers) {
        worker.join();
    }
}

// Runs work() on up to `wanted` threads, this one included; each starts as
// soon as it exists. For work that shares itself out through counters.
template <typename Work>
void runOnThreads(unsigned wanted, Work work) {
    std::vector<std::thread> workers;
    workers.reserve(wanted > 1 ? wanted - 1 : 0);
    for (unsigned index = 1; index < wanted; ++index) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& worker : workers) {
        worker.join();
    }
}

// The threads worth using for `work` multiply-adds: all hardware threads for
// large work, one for small.
unsigned threadsFor(double work, double workPerThread);

}  // namespace nuvek::detail
