#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "batch/record/Record.h"

namespace nuvek::batch {

// Writes a run's batches of rows into the record on a thread of its own,
// beside the analysis and the output, one batch at a time: while one batch
// is written the next one fills. The record is used by one thread at a time:
// the caller touches it again only after wait().
class RowWriter {
public:
    RowWriter(Record& record, std::int64_t runId) : record_(record), runId_(runId) {}
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;
    ~RowWriter();

    // Hands the rows over, once the batch before them is written, and gives
    // back an empty vector for the next batch (the memory of an earlier
    // one, already touched). Throws the RecordError of a batch that could
    // not be written.
    [[nodiscard]] std::vector<RecordedRow> write(std::vector<RecordedRow> rows, const RunCounts& counts);
    // Whether no batch is being written or waits to be.
    [[nodiscard]] bool idle();
    // Returns once every batch handed over is written. Throws as write().
    void wait();
    // Returns once no batch is being written, the failure of one forgotten;
    // never throws (the run is to be marked failed).
    void settle() noexcept;

private:
    struct Batch {
        std::vector<RecordedRow> rows;
        RunCounts counts;
    };
    void serve();
    // With the lock held: until the writer is idle, then its failure thrown.
    void idle(std::unique_lock<std::mutex>& lock);

    Record& record_;
    std::int64_t runId_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Batch> next_;
    std::vector<RecordedRow> spare_;
    bool writing_ = false, stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace nuvek::batch
