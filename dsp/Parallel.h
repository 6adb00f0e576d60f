#pragma once

#include <barrier>
#include <exception>
#include <latch>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace nuvek::detail {

// Runs work(index, count, sync) on `count` threads, this one included, where
// count is `wanted` or fewer if the system has no more threads to give.
// `sync` is a barrier for all `count` of them, so work must not throw.
template <typename Work>
void runParallel(unsigned wanted, Work work) {
    wanted = wanted > 0 ? wanted : 1;
    unsigned count = 1;
    std::barrier<> sync(static_cast<std::ptrdiff_t>(wanted));
    std::latch ready(1);
    std::vector<std::thread> workers;
    try {
        workers.reserve(wanted - 1);
        for (unsigned index = 1; index < wanted; ++index) {
            workers.emplace_back([&, index] {
                ready.wait();
                work(index, count, sync);
            });
        }
    } catch (...) {
        // Fewer threads than asked for: the count below tells the ones there.
    }
    count = static_cast<unsigned>(workers.size()) + 1;
    for (unsigned missing = count; missing < wanted; ++missing) {
        sync.arrive_and_drop();
    }
    ready.count_down();
    work(0u, count, sync);
    for (std::thread& worker : workers) {
        worker.join();
    }
}

// Runs work() on up to `wanted` threads, this one included; each starts as
// soon as it exists. For work that shares itself out through counters. An
// exception in any of them (memory running out) is thrown here once all
// have ended.
template <typename Work>
void runOnThreads(unsigned wanted, Work work) {
    std::exception_ptr failure;
    std::mutex failureLock;
    auto guarded = [&] {
        try {
            work();
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> workers;
    try {
        workers.reserve(wanted > 1 ? wanted - 1 : 0);
        for (unsigned index = 1; index < wanted; ++index) {
            workers.emplace_back(guarded);
        }
    } catch (...) {
        // Fewer threads than asked for: the ones there share the work.
    }
    guarded();
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The threads worth using for `work` multiply-adds: all hardware threads for
// large work, one for small.
unsigned threadsFor(double work, double workPerThread);

}  // namespace nuvek::detail
