#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nuvek/AnalysisOptions.h"
#include "nuvek/ExecutionOptions.h"
#include "nuvek/ReadOptions.h"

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
};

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
