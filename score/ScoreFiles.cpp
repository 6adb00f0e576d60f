#include "nuvek/ScoreFiles.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

#include "core/Parallel.h"
#include "nuvek/Error.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/Score.h"
#include "profile/formats/FormatReaders.h"
#include "score/ReadOnce.h"
#include "score/RowScores.h"

namespace nuvek {
namespace {

// From about this length on the analysis's own threads shorten a file's time
// (the transform and the wide Gaussian dominate); below it they only cost
// their wake-ups.
constexpr std::size_t kLongProfileSamples = 65536;

// How often the emitting thread looks at the stop flag while it waits: a
// signal handler can set the flag but cannot wake a condition variable.
constexpr std::chrono::milliseconds kStopPoll{20};

// Where one input's bytes come from.
enum class Source { File, StandardInput };

// Reads and scores one input: its one result, or one for each row chosen of
// a surface. `threads` picks the execution of each step:
// readingExecution() before the input is read, analysisExecution(samples)
// once a single profile's length is known, rowsExecution() for the rows.
template <typename Threads>
std::vector<FileResult> scoreWith(const std::string& path, std::size_t index, Source source,
                                  const BatchOptions& options, const Threads& threads) {
    FileResult common;
    common.path = path;
    common.thresholded = options.analysis.thresholded;
    detail::LoadedRows rows;
    try {
        if (!options.tags.empty()) {
            const std::vector<std::optional<std::string>> values = tagValues(options.tags, path);
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (values[i]) {
                    common.tags.emplace(options.tags[i].key, *values[i]);
                }
            }
        }
        rows = source == Source::StandardInput
                   ? detail::readProfileRows(stdin, path, options.read, threads.readingExecution())
               : options.seeBytes ? detail::loadSeeingBytes(path, index, options.read,
                                                            threads.readingExecution(), options.seeBytes)
                                  : detail::loadProfileRows(path, options.read, threads.readingExecution());
    } catch (...) {
        return {detail::failedResult(std::move(common))};
    }
    const ExecutionOptions execution =
        rows.rows.size() == 1 ? threads.analysisExecution(rows.rows.front().loaded.profile.values.size())
                              : threads.rowsExecution();
    return detail::scoreLoadedRows(std::move(rows), common, options, execution);
}

Source sourceOf(const BatchOptions& options, std::size_t index) {
    return options.standardInput == index ? Source::StandardInput : Source::File;
}

// The same execution for every step of a file scored on its own.
struct FixedThreads {
    const ExecutionOptions& execution;
    [[nodiscard]] ExecutionOptions readingExecution() const { return execution; }
    [[nodiscard]] ExecutionOptions analysisExecution(std::size_t) const { return execution; }
    [[nodiscard]] ExecutionOptions rowsExecution() const { return execution; }
};

// What the workers of one batch share. Workers take the next path from a
// counter and leave their result in a window that starts at the first result
// not yet emitted; only results wait there, never profiles, so a worker holds
// one profile at a time. It lives until the last worker has let go of it,
// which may be after scoreFiles has returned.
class Queue {
public:
    Queue(const std::vector<std::string>& paths, const BatchOptions& options)
        : paths_(paths), options_(options) {}

    // A result that cannot be made or kept (memory run out even for its
    // message) would leave a gap the emitter waits at for ever: the batch
    // ends there instead, and scoreFiles rethrows it.
    void work() {
        while (!quit_.load()) {
            const std::size_t index = next_.fetch_add(1);
            if (index >= paths_.size()) {
                return;
            }
            try {
                std::vector<FileResult> result =
                    scoreWith(paths_[index], index, sourceOf(options_, index), options_, *this);
                const std::lock_guard<std::mutex> hold(lock_);
                const std::size_t slot = index - windowStart_;
                if (slot >= window_.size()) {
                    window_.resize(slot + 1);
                }
                window_[slot] = std::move(result);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(lock_);
                if (!failure_) {
                    failure_ = std::current_exception();
                }
                quit_.store(true);
            }
            ready_.notify_one();
        }
    }

    // Waits a little for the next results in order; moves out those there are.
    void takeReady(std::vector<std::vector<FileResult>>& out) {
        std::unique_lock<std::mutex> hold(lock_);
        ready_.wait_for(hold, kStopPoll,
                        [this] { return failure_ || (!window_.empty() && window_.front().has_value()); });
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        while (!window_.empty() && window_.front().has_value()) {
            out.push_back(std::move(*window_.front()));
            window_.pop_front();
            ++windowStart_;
        }
    }

    void quit() { quit_.store(true); }

    // One thread per file while other files wait. Once none waits, a file
    // gets as many threads as pay, of those the pool has idle: the reader
    // shares only a large file, the analysis only a long profile.
    [[nodiscard]] ExecutionOptions readingExecution() const { return idleThreads(); }
    [[nodiscard]] ExecutionOptions analysisExecution(std::size_t samples) const {
        return samples < kLongProfileSamples ? ExecutionOptions{1} : idleThreads();
    }
    [[nodiscard]] ExecutionOptions rowsExecution() const { return idleThreads(); }

private:
    [[nodiscard]] ExecutionOptions idleThreads() const {
        return ExecutionOptions{next_.load() < paths_.size() ? 1u : 0u};
    }

    const std::vector<std::string> paths_;
    const BatchOptions options_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> quit_{false};
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::optional<std::vector<FileResult>>> window_;
    std::size_t windowStart_ = 0;
    std::exception_ptr failure_;  // of a worker that could not place its result
};

bool stopRequested(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load();
}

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

FileResult scoreFile(const std::string& path, const BatchOptions& options,
                     const ExecutionOptions& execution) {
    BatchOptions one = options;
    one.read.rows.reset();
    return std::move(scoreWith(path, 0, Source::File, one, FixedThreads{execution}).front());
}

std::vector<FileResult> scoreFileRows(const std::string& path, const BatchOptions& options,
                                      const ExecutionOptions& execution) {
    return scoreWith(path, 0, Source::File, options, FixedThreads{execution});
}

std::size_t scoreFiles(const std::vector<std::string>& paths, const BatchOptions& options,
                       const std::function<void(const FileResult&)>& emit, const std::atomic<bool>* stop) {
    return scoreFiles(
        paths, options, [&emit](std::size_t, const FileResult& result) { emit(result); }, stop);
}

std::size_t scoreFiles(const std::vector<std::string>& paths, const BatchOptions& options,
                       const std::function<void(std::size_t, const FileResult&)>& emit,
                       const std::atomic<bool>* stop) {
    if (paths.empty()) {
        return 0;
    }
    // The results of one input, in order; false when a stop came between them.
    auto emitAll = [&](std::size_t input, const std::vector<FileResult>& results) {
        for (const FileResult& result : results) {
            if (stopRequested(stop)) {
                return false;
            }
            emit(input, result);
        }
        return true;
    };
    const unsigned jobs = detail::threadsFor(options.jobs, std::numeric_limits<double>::infinity(), 1.0);
    const auto queue = std::make_shared<Queue>(paths, options);
    // The workers run on the pool; this thread only hands their results on.
    const unsigned workers =
        detail::ThreadPool::shared().launch(static_cast<unsigned>(std::min<std::size_t>(jobs, paths.size())),
                                            [queue](unsigned) { queue->work(); });
    if (workers == 0) {
        // No thread to spare (a batch inside a busy pool): one file after the other, here.
        std::size_t emitted = 0;
        for (; emitted < paths.size() && !stopRequested(stop); ++emitted) {
            if (!emitAll(emitted, scoreWith(paths[emitted], emitted, sourceOf(options, emitted), options,
                                            FixedThreads{ExecutionOptions{0}}))) {
                break;
            }
        }
        return emitted;
    }
    std::size_t emitted = 0;
    std::vector<std::vector<FileResult>> ready;
    try {
        while (emitted < paths.size() && !stopRequested(stop)) {
            ready.clear();
            queue->takeReady(ready);
            for (const std::vector<FileResult>& results : ready) {
                if (stopRequested(stop) || !emitAll(emitted, results)) {
                    break;
                }
                ++emitted;
            }
        }
    } catch (...) {
        queue->quit();
        throw;
    }
    queue->quit();
    return emitted;
}

}  // namespace nuvek
