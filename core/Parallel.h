#pragma once

#include <cstddef>

#include "ThreadPool.h"

namespace nuvek::detail {

// Runs work(crew, part) on up to `wanted` threads of the process's pool,
// this one included (see ThreadPool::run).
template <typename Work>
void runParallel(unsigned wanted, const Work& work) {
    ThreadPool::shared().run(wanted, work);
}

// Runs work() on up to `wanted` threads, this one included, for work that
// shares itself out through counters. An exception in any of them (memory
// running out) is thrown here once all have ended.
template <typename Work>
void runOnThreads(unsigned wanted, const Work& work) {
    ThreadPool::shared().run(wanted, [&work](Crew&, unsigned) { work(); });
}

// Runs body(begin, end) on contiguous pieces of [0, n), one a thread, on
// `threads` threads or fewer. For loops whose every result depends on its
// own index alone, so that the pieces give the bits of one loop.
template <typename Body>
void forEachPiece(std::size_t n, unsigned threads, const Body& body) {
    runParallel(threads, [&](Crew& crew, unsigned part) {
        const std::size_t parts = crew.size();
        body(n * part / parts, n * (part + 1) / parts);
    });
}

// Samples a thread takes in a loop that touches each sample once: below this
// a thread's wake-up costs more than its share of the loop saves.
inline constexpr double kSamplesPerThread = 1 << 17;

// The threads worth using for `work` units at `workPerThread` each: all
// usable processors for large work, one for small.
[[nodiscard]] unsigned threadsFor(double work, double workPerThread);

// The threads a stage runs on: `requested` where the caller chose a number,
// capped at what the pool gives a stage (the processors this process may
// use: more threads than that only wait for each other); for 0, as many as
// `work` pays for.
[[nodiscard]] unsigned threadsFor(unsigned requested, double work, double workPerThread);

}  // namespace nuvek::detail
