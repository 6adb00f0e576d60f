#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/rows/RowFormat.h"
#include "batch/rows/RowSink.h"
#include "nuvek/ScoreFiles.h"

// nuvek-batch's record (--db): what the command line calls. Without the
// libraries the record needs, each of these throws a RecordError that says
// the record was not built.
namespace nuvek::batch {

// A failure of the record: it cannot be opened, has a newer schema, or a
// write failed. what() is the whole message after "nuvek-batch: ".
class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "scored" for a row of a file analysed in its run, "record" for one
// written from an earlier row of the same bytes.
enum class RowSource { Scored, Record };
[[nodiscard]] inline const char* sourceName(RowSource source) {
    return source == RowSource::Record ? "record" : "scored";
}

// How a run ends, as its row in runs says it: "running" stays for a run
// that was killed.
enum class RunState { Running, Completed, Interrupted, Failed };

// A batch whose rows are also kept in the record. With skipKnown, a file
// that is as it was (absolute path, size, modification time, device, inode)
// when the record took its row (this version, these options) is not read at
// all: its row is written as a reference to that row. Every other file is
// hashed (every file with rehash), and one whose bytes the record holds a row
// of is not analysed: its row is copied from the record. Rows are committed
// in batches.
class RecordedBatch {
public:
    // Opens the record (creating it if missing). Throws RecordError.
    RecordedBatch(const std::string& target, const BatchOptions& options, bool skipKnown,
                  bool rehash = false);
    RecordedBatch(const RecordedBatch&) = delete;
    RecordedBatch& operator=(const RecordedBatch&) = delete;
    ~RecordedBatch();

    // emit(result, source) for each input in input order, from this thread,
    // until *stop becomes true; a row is recorded when emit returns true
    // (it was written), with the tags of its input (JSON, "" for none; an
    // empty `tags` for none at all). Throws RecordError.
    using Emit = std::function<bool(const FileResult& result, RowSource source)>;
    void run(const std::vector<std::string>& inputs, const std::vector<std::string>& tags, const Emit& emit,
             const std::atomic<bool>* stop);

    // Commits the rows not yet committed. Throws RecordError.
    void commitRows();
    // Commits the rows not yet committed and marks the run. Throws RecordError.
    void finish(RunState state);
    // After a failure of the record: the run marked failed where the record
    // can still be written, the rows not yet committed dropped. Never throws.
    void markFailed() noexcept;

    [[nodiscard]] std::size_t analysed() const;
    [[nodiscard]] std::size_t fromRecord() const;
    // During emit: the position among the inputs of the row's file.
    [[nodiscard]] std::size_t input() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// --verify: every recorded file that still has its recorded bytes scored
// again with the options it was scored with (jobs from `options`), each
// difference listed on `sink`, a summary on standard error. Returns the
// exit status: 0 none differs, 1 some differ. Throws RecordError.
int verifyRecord(const std::string& target, const BatchOptions& options, RowFormat format, RowSink& sink,
                 const std::atomic<bool>* stop);

// --history PATH: every recorded row of PATH, and of files with the bytes
// PATH has now, oldest first, on `sink`. Returns the number of rows.
// Throws RecordError.
std::size_t printHistory(const std::string& target, const std::string& path, RowFormat format, RowSink& sink);

// The number of files hashed by the last RecordedBatch::run (for tests and
// the benchmark's report).
[[nodiscard]] std::size_t filesHashed();

}  // namespace nuvek::batch
