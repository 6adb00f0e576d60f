#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nuvek/ExecutionOptions.h"

namespace nuvek::batch {

// What became of one input file.
enum class FileStatus {
    Scored,      // mean and score computed
    Refused,     // a nuvek::Error about the profile itself
    Unreadable,  // the file could not be opened or read
    Failed,      // anything else, such as memory running out
};

// "scored", "refused", "unreadable", "failed".
[[nodiscard]] const char* statusName(FileStatus status);

// One row of a batch: everything `nuvek` would say about the file, as values.
struct FileResult {
    std::string path;
    FileStatus status = FileStatus::Failed;
    std::optional<double> mean, score;   // set when scored
    std::optional<std::size_t> samples;  // set when the file was read
    std::optional<double> xStep;         // set when the file was read
    std::string warning;                 // the reader's warnings joined by "; ", "" if none
    std::string message;                 // what() of the refusal or failure, "" if scored
    bool thresholded = false;
};

struct BatchOptions {
    bool thresholded = false;
    unsigned jobs = 0;  // 0: the processors this process may run on
};

// Reads and scores one file. Never throws for anything the file does: every
// outcome is a status with its message.
[[nodiscard]] FileResult scoreFile(const std::string& path, const BatchOptions& options,
                                   const ExecutionOptions& execution = {});

// Scores every path on a pool of `jobs` workers, each file on one thread but
// for a long file met when the pool has nothing else to do. Calls emit(result)
// for each path in input order, from one thread at a time (the caller's).
// Once *stop becomes true it returns early, having emitted only whole results
// in order. Returns the number of results emitted. An exception from emit is
// passed on after the workers have ended.
std::size_t scoreFiles(const std::vector<std::string>& paths, const BatchOptions& options,
                       const std::function<void(const FileResult&)>& emit,
                       const std::atomic<bool>* stop = nullptr);

}  // namespace nuvek::batch
