#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/AtomicWait.h"
#include "core/ThreadPool.h"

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

// A task run on a thread of the pool while the caller does other work;
// get() waits for its result (or rethrows what it threw). Where no thread of
// the pool is idle, get() runs the task itself. The task must not depend on
// the caller's stack after get() has returned; it cannot, as get() waits.
template <typename Result>
class InBackground {
public:
    template <typename Task>
    explicit InBackground(Task task) : state_(std::make_shared<State>()) {
        state_->task = std::move(task);
        ThreadPool::shared().launch(1, [state = state_](unsigned) { state->runOnce(); });
    }
    InBackground(const InBackground&) = delete;
    InBackground& operator=(const InBackground&) = delete;
    // A task no thread has started is not run at all.
    ~InBackground() {
        if (state_) {
            state_->cancel();
            waitUntilAtLeast(state_->stage, kDone);
        }
    }

    [[nodiscard]] Result get() {
        state_->runOnce();
        waitUntilAtLeast(state_->stage, kDone);
        const std::shared_ptr<State> state = std::move(state_);
        if (state->failure) {
            std::rethrow_exception(state->failure);
        }
        return std::move(*state->result);
    }

private:
    static constexpr std::size_t kDone = 2;
    struct State {
        std::function<Result()> task;
        std::optional<Result> result;
        std::exception_ptr failure;
        std::atomic<std::size_t> stage{0};  // 0 waiting, 1 running, kDone done

        void cancel() {
            std::size_t waiting = 0;
            if (stage.compare_exchange_strong(waiting, kDone)) {
                detail::wakeAll(stage);
            }
        }

        // The first to come, the pool's thread or the caller, runs the task.
        void runOnce() {
            std::size_t waiting = 0;
            if (!stage.compare_exchange_strong(waiting, 1)) {
                return;
            }
            try {
                result.emplace(task());
            } catch (...) {
                failure = std::current_exception();
            }
            stage.store(kDone, std::memory_order_release);
            detail::wakeAll(stage);
        }
    };
    std::shared_ptr<State> state_;
};

// Lets go of `object` on a thread of the pool, where one is idle (else
// here): the memory of large buffers goes back to the system while the
// caller goes on. A process whose pool has not started has had no large
// work to release: it is let go here, rather than start the pool for it.
template <typename Object>
void releaseInBackground(Object&& object) {
    if (!ThreadPool::shared().started()) {
        [[maybe_unused]] const std::decay_t<Object> released(std::forward<Object>(object));
        return;
    }
    auto kept = std::make_shared<std::decay_t<Object>>(std::forward<Object>(object));
    ThreadPool::shared().launch(1, [kept = std::move(kept)](unsigned) mutable { kept.reset(); });
}

// Hands out the units [0, count) of a counter that several threads share,
// `step` at a time, to whichever thread asks next: calls take(begin) for
// each begin this thread claims, in increasing order, until the counter
// passes `count` or take returns false. Every unit is claimed once.
template <typename Index, typename Take>
void takeUnits(std::atomic<Index>& next, Index count, Take&& take, Index step = 1) {
    for (Index begin = next.fetch_add(step); begin < count; begin = next.fetch_add(step)) {
        if constexpr (std::is_same_v<std::invoke_result_t<Take&, Index>, bool>) {
            if (!take(begin)) {
                return;
            }
        } else {
            take(begin);
        }
    }
}

// The threads worth using for `work` units at `workPerThread` each: all
// usable processors for large work, one for small.
[[nodiscard]] unsigned threadsFor(double work, double workPerThread);

// The threads a stage runs on: `requested` where the caller chose a number,
// capped at what the pool gives a stage (the processors this process may
// use: more threads than that only wait for each other); for 0, as many as
// `work` pays for.
[[nodiscard]] unsigned threadsFor(unsigned requested, double work, double workPerThread);

}  // namespace nuvek::detail
