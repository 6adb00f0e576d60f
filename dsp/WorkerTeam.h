#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace nuvek::detail {

// Threads started once and given one task after another, for work that runs
// many short parallel steps: each step costs a wake-up, not a thread start,
// and the steps inside a task meet at a barrier that spins briefly before it
// sleeps. Tasks must not throw.
class WorkerTeam {
public:
    // Up to `wanted` members, this thread included; fewer if the system has
    // no more threads to give.
    explicit WorkerTeam(unsigned wanted);
    ~WorkerTeam();
    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;

    [[nodiscard]] unsigned size() const { return members; }

    // Runs task(part) for part = 0 .. size() - 1, part 0 on this thread, and
    // returns when all have ended.
    void run(const std::function<void(unsigned)>& task);

    // Inside a task: waits until every member has arrived here.
    void sync();

private:
    void serve(unsigned part);

    unsigned members = 1;
    const std::function<void(unsigned)>* current = nullptr;
    std::atomic<unsigned> generation{0};  // a new task, or 0 ... with `stopping`, the end
    std::atomic<unsigned> finished{0};
    std::atomic<unsigned> arrived{0};
    std::atomic<unsigned> phase{0};
    std::atomic<bool> stopping{false};
    std::vector<std::thread> workers;
};

// Returns once counter >= target, spinning first as the team's waits do.
void waitUntilAtLeast(const std::atomic<std::size_t>& counter, std::size_t target);

}  // namespace nuvek::detail
