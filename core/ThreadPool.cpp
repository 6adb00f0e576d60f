#include "core/ThreadPool.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <thread>

#include "core/AtomicWait.h"
#include "core/SpinPause.h"
#include "nuvek/ExecutionOptions.h"

namespace nuvek::detail {
namespace {

// Waking a sleeping thread takes tens of microseconds, more under a
// hypervisor: a thread that waits spins that long first. When threads share
// processors, the spinning costs at most that much per wait.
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
            std::this_thread::yield();  // a thread that shares this processor may hold the work
        }
    }
    for (Word seen = word.load(std::memory_order_acquire); !done();
         seen = word.load(std::memory_order_acquire)) {
        detail::waitForChange(word, seen, std::memory_order_acquire);
    }
}

// Whether a counter that wraps around has reached `target`.
bool reached(unsigned counter, unsigned target) {
    return static_cast<int>(counter - target) >= 0;
}

ThreadPool* processPool = nullptr;

#if !defined(_WIN32)
void renewAfterFork() {
    // The child has only the thread that forked: the old pool's threads are
    // gone, and so may be the holder of its lock. It is left as it is.
    processPool = new ThreadPool();
}
#endif

}  // namespace

struct ThreadPool::Failure {
    std::mutex lock;
    std::exception_ptr first;

    void keep(std::exception_ptr failure) {
        const std::lock_guard<std::mutex> hold(lock);
        if (!first) {
            first = std::move(failure);
        }
    }
};

// One thread of the pool and its mailbox. The asking thread fills in the
// task, then raises `assigned`; the worker raises `finished` to the same
// number once it has run the task and is idle again.
struct ThreadPool::Worker {
    std::atomic<unsigned> assigned{0};
    std::atomic<unsigned> finished{0};
    const CrewTask* task = nullptr;
    Crew* crew = nullptr;
    Failure* failure = nullptr;
    unsigned part = 0;
    std::shared_ptr<const void> keep;  // what a launched task needs, until it ends
};

void Crew::sync() {
    if (size_ == 1) {
        return;
    }
    const unsigned now = phase_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == size_) {
        arrived_.store(0, std::memory_order_relaxed);
        phase_.store(now + 1, std::memory_order_release);
        detail::wakeAll(phase_);
        return;
    }
    spinThenWait(phase_, [&] { return phase_.load(std::memory_order_acquire) != now; });
}

void waitUntilAtLeast(const std::atomic<std::size_t>& counter, std::size_t target) {
    spinThenWait(counter, [&] { return counter.load(std::memory_order_acquire) >= target; });
}

ThreadPool& ThreadPool::shared() {
    static const bool registered = [] {
        processPool = new ThreadPool();
#if !defined(_WIN32)
        pthread_atfork(nullptr, nullptr, renewAfterFork);
#endif
        return true;
    }();
    (void)registered;
    return *processPool;
}

ThreadPool::ThreadPool() = default;

// The processors as the affinity mask has them now: a process whose mask
// widens after its first stage (taskset, a benchmark that pins itself for a
// while) gets the threads of the wider one.
unsigned ThreadPool::limit() {
    return std::max(grownForTests_.load(std::memory_order_relaxed), usableProcessors());
}

void ThreadPool::growForTests(unsigned threads) {
    grownForTests_.store(std::max(grownForTests_.load(), threads));
    startUpTo(limit());
}

// One worker per processor, so that a task of all of them still leaves a
// thread for the one that asked (the batch's writer of rows). If the system
// gives fewer threads, the pool has fewer.
void ThreadPool::startUpTo(unsigned wanted) {
    if (started_.load(std::memory_order_acquire) >= wanted) {
        return;
    }
    const std::lock_guard<std::mutex> hold(lock_);
    while (workers_.size() < wanted) {
        auto* worker = new Worker;
        try {
            std::thread([this, worker] { serve(*worker); }).detach();
        } catch (const std::system_error&) {
            delete worker;
            break;
        }
        workers_.push_back(worker);
        idle_.push_back(worker);
    }
    // Where the system gives no more, it is not asked again for this many.
    started_.store(std::max<unsigned>(wanted, started_.load()), std::memory_order_release);
}

void ThreadPool::serve(Worker& worker) {
    unsigned seen = 0;
    for (;;) {
        spinThenWait(worker.assigned,
                     [&] { return worker.assigned.load(std::memory_order_acquire) != seen; });
        seen = worker.assigned.load(std::memory_order_acquire);
        try {
            (*worker.task)(*worker.crew, worker.part);
        } catch (...) {
            worker.failure->keep(std::current_exception());
        }
        worker.keep.reset();
        {
            const std::lock_guard<std::mutex> hold(lock_);
            idle_.push_back(&worker);
        }
        worker.finished.store(seen, std::memory_order_release);
        detail::wakeAll(worker.finished);
    }
}

std::size_t ThreadPool::reserve(unsigned count, std::vector<Worker*>& into) {
    const std::lock_guard<std::mutex> hold(lock_);
    const std::size_t taken = std::min<std::size_t>(count, idle_.size());
    into.assign(idle_.end() - static_cast<std::ptrdiff_t>(taken), idle_.end());
    idle_.resize(idle_.size() - taken);
    return taken;
}

unsigned ThreadPool::launch(unsigned count, std::function<void(unsigned part)> task) {
    if (count == 0) {
        return 0;
    }
    startUpTo(limit());
    std::vector<Worker*> members;
    members.reserve(count);
    // Whatever the parts share lives on the heap, held by each worker until its part ends.
    struct Launched {
        std::function<void(unsigned)> body;
        CrewTask task;
        Crew crew;        // unused by the parts, which share nothing but the body
        Failure failure;  // unused: a part that throws ends the process, as no one would hear of it
        explicit Launched(std::function<void(unsigned)> b, unsigned size) : body(std::move(b)), crew(size) {
            task = [this](Crew&, unsigned part) noexcept {
                body(part);
            };
        }
    };
    // Made before any worker is taken from the idle ones, so that running out
    // of memory here loses none of them.
    auto launched = std::make_shared<Launched>(std::move(task), count);
    reserve(count, members);
    if (members.empty()) {
        return 0;
    }
    for (std::size_t m = 0; m < members.size(); ++m) {
        Worker& worker = *members[m];
        worker.task = &launched->task;
        worker.crew = &launched->crew;
        worker.failure = &launched->failure;
        worker.part = static_cast<unsigned>(m) + 1;
        worker.keep = launched;
        worker.assigned.fetch_add(1, std::memory_order_acq_rel);
        detail::wakeOne(worker.assigned);
    }
    return static_cast<unsigned>(members.size());
}

void ThreadPool::run(unsigned wanted, const CrewTask& task) {
    std::vector<Worker*> members;
    std::vector<unsigned> tickets;
    if (wanted > 1) {
        startUpTo(limit());
        // Room first: once workers are taken from the idle ones, nothing here may throw.
        members.reserve(wanted - 1);
        tickets.reserve(wanted - 1);
        reserve(wanted - 1, members);
    }
    Crew crew(static_cast<unsigned>(members.size()) + 1);
    Failure failure;
    tickets.resize(members.size());
    for (std::size_t m = 0; m < members.size(); ++m) {
        Worker& worker = *members[m];
        worker.task = &task;
        worker.crew = &crew;
        worker.failure = &failure;
        worker.part = static_cast<unsigned>(m) + 1;
        tickets[m] = worker.assigned.fetch_add(1, std::memory_order_acq_rel) + 1;
        detail::wakeOne(worker.assigned);
    }
    try {
        task(crew, 0);
    } catch (...) {
        failure.keep(std::current_exception());
    }
    for (std::size_t m = 0; m < members.size(); ++m) {
        const std::atomic<unsigned>& finished = members[m]->finished;
        spinThenWait(finished, [&] { return reached(finished.load(std::memory_order_acquire), tickets[m]); });
    }
    if (failure.first) {
        std::rethrow_exception(failure.first);
    }
}

}  // namespace nuvek::detail
