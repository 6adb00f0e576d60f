/*
 * Keeps threads alive between tasks and coordinates them through atomic counters. run() publishes
 * a task and raises `generation`; each worker in serve() sees the change, calls the task with its
 * part and adds to `finished`, on which run() waits. Inside a task, sync() is a barrier made of
 * `arrived` and `phase`. The waits on these counters spin first and then sleep. All runs share the
 * same counters, so run() takes one caller at a time.
 */
#include "WorkerTeam.h"

#include <chrono>

#include "SpinPause.h"

namespace nuvek::detail {
namespace {

// Waking a sleeping thread takes tens of microseconds, more under a
// hypervisor: members on processors of their own spin that long first. When
// they share processors, the spinning costs at most that much per wait.
constexpr auto kSpinTime = std::chrono::microseconds(100);

template <typename Word, typename Done>
void spinThenWait(const std::atomic<Word>& word, Done done) {
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    for (unsigned i = 1;; ++i) {
        if (done()) {
            return;
        }
        spinPause();
        if (i % 64 == 0) {
            if (std::chrono::steady_clock::now() > until) {
                break;
            }
            std::this_thread::yield();  // a member that shares this processor may hold the work
        }
    }
    // The value is read before done() is tested: a change after the read makes wait() return at
    // once, so its wake-up is not missed.
    for (unsigned seen = word.load(std::memory_order_acquire); !done();
         seen = word.load(std::memory_order_acquire)) {
        word.wait(seen, std::memory_order_acquire);
    }
}

}  // namespace

void waitUntilAtLeast(const std::atomic<std::size_t>& counter, std::size_t target) {
    spinThenWait(counter, [&] { return counter.load(std::memory_order_acquire) >= target; });
}

WorkerTeam::WorkerTeam(unsigned wanted) {
    try {
        workers.reserve(wanted > 1 ? wanted - 1 : 0);
        for (unsigned part = 1; part < wanted; ++part) {
            workers.emplace_back([this, part] { serve(part); });
        }
    } catch (...) {
        // Fewer threads than asked for: the team is smaller.
    }
    // Workers read this only after run() has raised `generation`, so it is settled by then.
    members = static_cast<unsigned>(workers.size()) + 1;
}

WorkerTeam::~WorkerTeam() {
    // Set before `generation` rises, because a woken worker looks at `stopping` next and would
    // otherwise call a task.
    stopping.store(true, std::memory_order_release);
    generation.fetch_add(1, std::memory_order_acq_rel);
    generation.notify_all();
    for (std::thread& worker : workers) {
        worker.join();
    }
}

void WorkerTeam::serve(unsigned part) {
    unsigned seen = 0;
    for (;;) {
        spinThenWait(generation, [&] { return generation.load(std::memory_order_acquire) != seen; });
        seen = generation.load(std::memory_order_acquire);
        if (stopping.load(std::memory_order_acquire)) {
            return;
        }
        (*current)(part);
        if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == members - 1) {
            finished.notify_all();
        }
    }
}

void WorkerTeam::run(const std::function<void(unsigned)>& task) {
    if (members == 1) {
        task(0);
        return;
    }
    // The task and the cleared count must be in place before `generation` rises, which releases
    // the workers to use both.
    current = &task;
    finished.store(0, std::memory_order_relaxed);
    generation.fetch_add(1, std::memory_order_acq_rel);
    generation.notify_all();
    task(0);
    spinThenWait(finished, [&] { return finished.load(std::memory_order_acquire) == members - 1; });
}

void WorkerTeam::sync() {
    if (members == 1) {
        return;
    }
    // Read before arriving: afterwards the last member may already have moved the phase on, and
    // this one would wait for a change that has passed.
    const unsigned now = phase.load(std::memory_order_acquire);
    if (arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == members) {
        // Cleared before the phase moves, since released members may enter the next sync()
        // immediately.
        arrived.store(0, std::memory_order_relaxed);
        phase.store(now + 1, std::memory_order_release);
        phase.notify_all();
        return;
    }
    spinThenWait(phase, [&] { return phase.load(std::memory_order_acquire) != now; });
}

}  // namespace nuvek::detail
