#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace nuvek::detail {

// The threads that run one task of the pool together. Each knows its part
// (0 for the thread that asked) and how many parts there are, and can meet
// the others at a barrier that spins briefly before it sleeps.
class Crew {
public:
    explicit Crew(unsigned size) : size_(size) {}
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    [[nodiscard]] unsigned size() const { return size_; }
    // Waits until every member has arrived here.
    void sync();

private:
    unsigned size_;
    std::atomic<unsigned> arrived_{0};
    std::atomic<unsigned> phase_{0};
};

using CrewTask = std::function<void(Crew& crew, unsigned part)>;

// The process's worker threads: started together the first time a task
// asks for more than one thread, one for each processor the process may use
// (more, should its affinity mask widen later), and then given task after
// task. Every stage that shares its work
// among threads (the reader, the transform, the Gaussian, the extremum scan,
// the ranking, the dump, the batch of files) takes them from here, so a run
// starts its threads once, and a stage started from inside another one's
// task gets only the threads nobody is using.
class ThreadPool {
public:
    // The pool of this process; after a fork, a new one in the child.
    static ThreadPool& shared();

    // Runs task(crew, part) for every part 0 .. crew.size() - 1, part 0 on
    // this thread, the others on the pool's idle threads: crew.size() is
    // `wanted`, or fewer when there are not that many idle threads. Returns
    // once every part has ended, then rethrows the first exception a part
    // threw. A task that meets at the barrier must not throw.
    void run(unsigned wanted, const CrewTask& task);

    // Starts task(part) for part = 1 .. n on n of the pool's idle threads,
    // n at most `count`, and returns n without waiting for them. The task is
    // kept until its last part has ended; a part that throws ends the
    // process. For work whose starter may have to leave before it ends (a
    // read that blocks).
    unsigned launch(unsigned count, std::function<void(unsigned part)> task);

    // The most threads a stage is given, however many it asks for: the
    // processors this process may use now.
    [[nodiscard]] unsigned limit();

    // Whether the pool has started its threads.
    [[nodiscard]] bool started() const { return started_.load(std::memory_order_relaxed) > 0; }

    // Raises limit() to at least `threads` and starts that many workers, so
    // that tests can share work in ways this machine would not.
    void growForTests(unsigned threads);

    ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool() = delete;  // lives as long as the process: its threads may be blocked in a read

private:
    struct Worker;
    struct Failure;

    void startUpTo(unsigned workers);
    void serve(Worker& worker);
    std::size_t reserve(unsigned count, std::vector<Worker*>& into);

    std::mutex lock_;
    std::atomic<unsigned> started_{0};  // workers asked of the system so far
    std::atomic<unsigned> grownForTests_{0};
    std::vector<Worker*> workers_;  // never freed: a thread may outlive any owner
    std::vector<Worker*> idle_;
};

// Returns once counter >= target, spinning first as the pool's waits do.
void waitUntilAtLeast(const std::atomic<std::size_t>& counter, std::size_t target);

}  // namespace nuvek::detail
