#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "nuvek/AnalysisOptions.h"
#include "nuvek/ExecutionOptions.h"
#include "nuvek/ReadOptions.h"
#include "nuvek/Tags.h"

namespace nuvek {

// What became of one input file.
enum class FileStatus {
    Scored,      // mean and score computed
    Refused,     // a nuvek::Error about the profile itself
    Unreadable,  // the file could not be opened or read
    Failed,      // anything else, such as memory running out
};

// "scored", "refused", "unreadable", "failed".
[[nodiscard]] const char* statusName(FileStatus status);

// Everything `nuvek` would say about one file, as values.
struct FileResult {
    std::string path;
    FileStatus status = FileStatus::Failed;
    std::optional<double> mean, score;   // set when scored
    std::optional<std::size_t> samples;  // set when the file was read
    std::optional<double> xStep;         // set when the file held two samples or more
    std::string warning;                 // the reader's warnings joined by "; ", "" if none
    std::string message;                 // what() of the refusal or failure, "" if scored
    bool thresholded = false;            // the analysis stopped its sum below 0.05
    std::string format;                  // the format read ("xy", "text", ...), "" if none was
    std::string units;                   // ReadReport::unitsText(): the unit of the lengths, "" if undeclared
    std::string date;                    // when it was measured, as the file states it; "" if it does not
    // The row of a surface (ReadOptions::rows or ::row); none for a profile.
    // The path stays the file's.
    std::optional<std::size_t> row;
    // With ReadOptions::fill, once the profile was read: the points the fill
    // rule gave a value and those it dropped at the ends.
    std::optional<std::size_t> filled, trimmed;
    std::map<std::string, std::string> tags;  // the batch's tags that have a value for this file
};

// What a regular file's status said of it when it was read: enough to tell
// that it changed since.
struct FileIdentity {
    std::int64_t size = 0;
    std::int64_t mtimeSeconds = 0, mtimeNanoseconds = 0;
    std::uint64_t device = 0, inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Shown the whole content of a regular file of at most kSeenFileBytes that a
// batch reads, before it is parsed from those same bytes: the file is opened
// and read once. Called on the worker's thread, with the file's index among
// the paths, only for a file whose size, time and identity stayed the same
// while it was read. A larger file is read as ever, without holding it whole.
inline constexpr std::int64_t kSeenFileBytes = std::int64_t{64} << 20;
using SeeFileBytes =
    std::function<void(std::size_t index, const std::string& bytes, const FileIdentity& identity)>;

struct BatchOptions {
    AnalysisOptions analysis;
    // Files scored at once; 0 or more than usableProcessors(): one for each
    // processor this process may use.
    unsigned jobs = 0;
    // How each file is read: by default in the format its content shows.
    ReadOptions read;
    // The position in scoreFiles' paths of the one input read from standard
    // input, as `nuvek -` reads it; its result carries the path as given
    // there (such as "-"). Every other path, "-" included, names a file.
    std::optional<std::size_t> standardInput = std::nullopt;
    // When set, every regular file is read whole into memory and shown to it
    // before it is parsed (the others are read as ever). It must not throw:
    // the file's row would say failed.
    SeeFileBytes seeBytes = nullptr;
    // Each file's tags (FileResult::tags), from these rules and its path as given.
    std::vector<TagRule> tags = {};
};

// Reads and scores one file (options.standardInput plays no part). Never
// throws for anything the file does: every outcome is a status with its message.
[[nodiscard]] FileResult scoreFile(const std::string& path, const BatchOptions& options,
                                   const ExecutionOptions& execution = {});

// Reads one file once and scores each row that options.read.rows (or .row)
// chooses of a surface, in that order, the rows shared among `execution`'s
// threads; each row's mean and score are the bits of that row read with
// `row` alone. A file that is not a surface gives its one result, and so does
// one that cannot be read as asked (without a row). Never throws for
// anything the file does.
[[nodiscard]] std::vector<FileResult> scoreFileRows(const std::string& path, const BatchOptions& options,
                                                    const ExecutionOptions& execution = {});

// What the rows of one file come to.
struct RowsSummary {
    std::size_t scored = 0;
    std::size_t notScored = 0;  // refused, unreadable or failed
    // Of the scores (when any row is scored): the median is the middle score,
    // or the mean of the two middle ones, (a + b) / 2 in double.
    std::optional<double> minimum, median, maximum;
    // The row of the highest score (the first of equal ones); none for a
    // profile.
    std::optional<std::size_t> worstRow;
    std::optional<std::size_t> worstIndex;  // its place among the results
};
[[nodiscard]] RowsSummary summarizeRows(const std::vector<FileResult>& rows);

// Scores every path, `options.jobs` files at a time, each on one thread but
// for a long file (or a surface's rows) met when no other file is waiting.
// Calls emit(result) for each path in input order, from the calling thread;
// with options.read.rows, once for each row of a surface, in the rows'
// order. Once *stop becomes true it returns early, having emitted only whole
// results in order, without waiting for files still being read (a read may
// block for ever on a pipe with no writer). Returns the number of inputs
// whose results were all emitted. An exception from emit is passed on the
// same way.
std::size_t scoreFiles(const std::vector<std::string>& paths, const BatchOptions& options,
                       const std::function<void(const FileResult&)>& emit,
                       const std::atomic<bool>* stop = nullptr);
// The same, emit(input, result) also told the position of the input in `paths`.
std::size_t scoreFiles(const std::vector<std::string>& paths, const BatchOptions& options,
                       const std::function<void(std::size_t input, const FileResult&)>& emit,
                       const std::atomic<bool>* stop = nullptr);

}  // namespace nuvek
