#include "BatchEngine.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "nuvek/AnalysisOptions.h"
#include "nuvek/Error.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/Score.h"

namespace nuvek::batch {
namespace {

// From about this length on the analysis's own threads shorten a file's time
// (the transform and the wide Gaussian dominate); below it they only cost
// thread starts.
constexpr std::size_t kLongProfileSamples = 65536;

// How often the emitting thread looks at the stop flag while it waits: a
// signal handler can set the flag but cannot wake a condition variable.
constexpr std::chrono::milliseconds kStopPoll{20};

// Reads and scores one file. `threads` picks the execution of each step:
// readingExecution() before the file is read, analysisExecution(samples) once
// its length is known.
template <typename Threads>
FileResult scoreWith(const std::string& path, const BatchOptions& options, const Threads& threads) {
    FileResult result;
    result.path = path;
    result.thresholded = options.thresholded;
    try {
        const LoadedProfile loaded = loadProfileWithReport(path, threads.readingExecution());
        result.samples = loaded.profile.values.size();
        result.xStep = loaded.profile.xStep;
        result.warning = loaded.report.warningText();
        AnalysisOptions analysis;
        analysis.thresholded = options.thresholded;
        const ScoreResult scored =
            score(loaded.profile, analysis, threads.analysisExecution(loaded.profile.values.size()));
        result.mean = scored.mean;
        result.score = scored.score;
        result.status = FileStatus::Scored;
    } catch (const Error& error) {
        const bool unreadable =
            error.code() == ErrorCode::CannotOpen || error.code() == ErrorCode::CannotRead;
        result.status = unreadable ? FileStatus::Unreadable : FileStatus::Refused;
        result.message = error.what();
    } catch (const std::exception& error) {
        result.status = FileStatus::Failed;
        result.message = error.what();
    } catch (...) {
        result.status = FileStatus::Failed;
        result.message = "unknown failure";
    }
    return result;
}

// Workers take the next path from a shared counter and leave their result in
// a window that starts at the first result not yet emitted. Only results wait
// there, never profiles: a worker holds one profile at a time.
class Pool {
public:
    Pool(const std::vector<std::string>& paths, const BatchOptions& options, unsigned jobs,
         const std::atomic<bool>* stop)
        : paths_(paths), options_(options), jobs_(jobs), stop_(stop) {}

    void work() {
        while (!quit_.load() && !stopRequested()) {
            const std::size_t index = next_.fetch_add(1);
            if (index >= paths_.size()) {
                return;
            }
            busy_.fetch_add(1);
            FileResult result = scoreWith(paths_[index], options_, *this);
            busy_.fetch_sub(1);
            {
                const std::lock_guard<std::mutex> hold(lock_);
                const std::size_t slot = index - windowStart_;
                if (slot >= window_.size()) {
                    window_.resize(slot + 1);
                }
                window_[slot] = std::move(result);
            }
            ready_.notify_one();
        }
    }

    // Waits a little for the next results in order; moves out those there are.
    void takeReady(std::vector<FileResult>& out) {
        std::unique_lock<std::mutex> hold(lock_);
        ready_.wait_for(hold, kStopPoll, [this] { return !window_.empty() && window_.front().has_value(); });
        while (!window_.empty() && window_.front().has_value()) {
            out.push_back(std::move(*window_.front()));
            window_.pop_front();
            ++windowStart_;
        }
    }

    [[nodiscard]] bool stopRequested() const { return stop_ != nullptr && stop_->load(); }
    void quit() { quit_.store(true); }

    // One thread per file while other files wait. Once the queue is empty, a
    // file gets the threads of the workers that have gone idle: the reader
    // starts them only for a large file, the analysis only for a long one.
    [[nodiscard]] ExecutionOptions readingExecution() const { return idleThreads(); }
    [[nodiscard]] ExecutionOptions analysisExecution(std::size_t samples) const {
        return samples < kLongProfileSamples ? ExecutionOptions{1} : idleThreads();
    }

private:
    [[nodiscard]] ExecutionOptions idleThreads() const {
        if (next_.load() < paths_.size()) {
            return ExecutionOptions{1};
        }
        const unsigned busy = busy_.load();
        const unsigned free = jobs_ > busy ? jobs_ - busy + 1 : 1;
        // The whole machine: the library decides how many pay, as in `nuvek`.
        if (free >= jobs_ && jobs_ >= usableProcessors()) {
            return ExecutionOptions{0};
        }
        return ExecutionOptions{free};
    }

    const std::vector<std::string>& paths_;
    const BatchOptions& options_;
    const unsigned jobs_;
    const std::atomic<bool>* stop_;
    std::atomic<std::size_t> next_{0};
    std::atomic<unsigned> busy_{0};
    std::atomic<bool> quit_{false};
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::optional<FileResult>> window_;
    std::size_t windowStart_ = 0;
};

// Ends the workers on every way out of scoreFiles, an exception from emit included.
class Workers {
public:
    Workers(Pool& pool, unsigned count) : pool_(pool) {
        threads_.reserve(count);
        try {
            for (unsigned i = 0; i < count; ++i) {
                threads_.emplace_back([&pool] { pool.work(); });
            }
        } catch (const std::system_error&) {
            if (threads_.empty()) {
                throw;  // not even one worker: nothing can be scored
            }
            // Fewer workers than asked for share the same queue.
        }
    }
    ~Workers() {
        pool_.quit();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

private:
    Pool& pool_;
    std::vector<std::thread> threads_;
};

}  // namespace

const char* statusName(FileStatus status) {
    switch (status) {
    case FileStatus::Scored:
        return "scored";
    case FileStatus::Refused:
        return "refused";
    case FileStatus::Unreadable:
        return "unreadable";
    case FileStatus::Failed:
        return "failed";
    }
    return "failed";
}

namespace {

// The same execution for every step of a file scored on its own.
struct FixedThreads {
    const ExecutionOptions& execution;
    [[nodiscard]] ExecutionOptions readingExecution() const { return execution; }
    [[nodiscard]] ExecutionOptions analysisExecution(std::size_t) const { return execution; }
};

}  // namespace

FileResult scoreFile(const std::string& path, const BatchOptions& options,
                     const ExecutionOptions& execution) {
    return scoreWith(path, options, FixedThreads{execution});
}

std::size_t scoreFiles(const std::vector<std::string>& paths, const BatchOptions& options,
                       const std::function<void(const FileResult&)>& emit, const std::atomic<bool>* stop) {
    const unsigned jobs = options.jobs > 0 ? options.jobs : usableProcessors();
    const auto workerCount = static_cast<unsigned>(std::min<std::size_t>(jobs, paths.size()));
    Pool pool(paths, options, jobs, stop);
    std::size_t emitted = 0;
    {
        const Workers workers(pool, workerCount);
        std::vector<FileResult> ready;
        while (emitted < paths.size() && !pool.stopRequested()) {
            ready.clear();
            pool.takeReady(ready);
            for (const FileResult& result : ready) {
                if (pool.stopRequested()) {
                    break;
                }
                emit(result);
                ++emitted;
            }
        }
    }
    return emitted;
}

}  // namespace nuvek::batch
