/*
 * Hands batches from the caller to one thread through a single slot. write() fills next_, and
 * serve() moves it out, sets writing_ and calls record_.addRows() with the mutex released.
 * changed_ announces both new work and finished work, so each wait tests its own predicate and
 * wakes go to all waiters. The first failure stays in failure_ and is rethrown by later write()
 * and wait() calls until settle() clears it.
 */
#include "batch/record/RowWriter.h"

#include <utility>

namespace nuvek::batch {

RowWriter::~RowWriter() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void RowWriter::idle(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !writing_ && !next_; });
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

std::vector<RecordedRow> RowWriter::write(std::vector<RecordedRow> rows, const RunCounts& counts) {
    std::vector<RecordedRow> empty;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        idle(lock);
        next_ = Batch{std::move(rows), counts};
        empty.swap(spare_);
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { serve(); });
        }
    }
    changed_.notify_all();
    return empty;
}

bool RowWriter::idle() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return !writing_ && !next_;
}

void RowWriter::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle(lock);
}

void RowWriter::settle() noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !writing_; });
    // A batch handed over but not yet taken by the thread is dropped here, unwritten.
    next_.reset();
    failure_ = nullptr;
}

void RowWriter::serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return next_.has_value() || stopping_; });
        // next_ is tested rather than stopping_, so a batch still waiting when the destructor runs
        // is written before the thread ends.
        if (!next_) {
            return;
        }
        Batch batch = std::move(*next_);
        next_.reset();
        writing_ = true;
        lock.unlock();
        std::exception_ptr failed;
        try {
            record_.addRows(runId_, batch.rows, batch.counts);
        } catch (...) {
            failed = std::current_exception();
        }
        batch.rows.clear();
        lock.lock();
        // Only the larger buffer is kept, for a later write() to give back.
        if (batch.rows.capacity() > spare_.capacity()) {
            spare_.swap(batch.rows);
        }
        writing_ = false;
        if (failed && !failure_) {
            failure_ = failed;
        }
        changed_.notify_all();
    }
}

}  // namespace nuvek::batch
