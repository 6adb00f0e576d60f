#pragma once

#include <barrier>
#include <exception>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "nuvek/ExecutionOptions.h"

namespace nuvek::detail {

// Starts up to `extra` threads running task(index), index 1, 2, ...; if the
// system has no more threads to give, fewer. Never throws.
template <typename Task>
std::vector<std::thread> startThreads(unsigned extra, const Task& task) {
    std::vector<std::thread> workers;
    try {
        workers.reserve(extra);
        for (unsigned index = 1; index <= extra; ++index) {
            workers.emplace_back(task, index);
        }
    } catch (...) {
        // Fewer threads than asked for: the caller shares the work among those there.
    }
    return workers;
}

// Runs work(index, count, sync) on `count` threads, this one included, where
// count is `wanted` or fewer if the system has no more threads to give.
// `sync` is a barrier for all `count` of them, so work must not throw.
template <typename Work>
void runParallel(unsigned wanted, Work work) {
    wanted = wanted > 0 ? wanted : 1;
    unsigned count = 1;
    std::barrier<> sync(static_cast<std::ptrdiff_t>(wanted));
    std::latch ready(1);
    std::vector<std::thread> workers = startThreads(wanted - 1, [&](unsigned index) {
        ready.wait();
        work(index, count, sync);
    });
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
    auto guarded = [&](unsigned) {
        try {
            work();
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> workers = startThreads(wanted > 1 ? wanted - 1 : 0, guarded);
    guarded(0u);
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The threads worth using for `work` multiply-adds: all usable processors for
// large work, one for small.
unsigned threadsFor(double work, double workPerThread);

}  // namespace nuvek::detail
