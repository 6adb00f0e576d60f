#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace nuvek::batch {

// Where the rows go: standard output, or a temporary beside --output FILE
// that becomes FILE only when the run completes. Each row is written whole
// and at once; after a failure nothing more is written, and a regular file is
// cut back to its last complete row.
class RowSink {
public:
    // Throws std::runtime_error when the temporary cannot be made.
    static RowSink standardOutput();
    static RowSink replacing(const std::string& destination);

    RowSink(RowSink&& other) noexcept;
    RowSink& operator=(RowSink&&) = delete;
    RowSink(const RowSink&) = delete;
    RowSink& operator=(const RowSink&) = delete;
    ~RowSink();  // an uncommitted temporary is removed

    // The header or one row; false once writing has failed.
    bool writeHeader(const std::string& line);
    bool writeRow(const std::string& line);

    // Moves the temporary into place (standard output: nothing to do).
    bool commit();

    [[nodiscard]] bool failed() const { return !failure_.empty(); }
    [[nodiscard]] const std::string& failure() const { return failure_; }
    [[nodiscard]] std::size_t rowsWritten() const { return rows_; }
    [[nodiscard]] const std::string& destination() const { return destination_; }

private:
    RowSink(int fd, std::string destination, std::string temporary);
    bool writeAll(const std::string& bytes);
    void fail(const std::string& what, int error);

    int fd_ = -1;
    std::string destination_;  // "" for standard output
    std::string temporary_;    // "" for standard output
    bool regular_ = false;
    off_t start_ = 0;     // where this run's bytes begin in a regular file
    off_t complete_ = 0;  // bytes of whole lines written from start_
    std::size_t rows_ = 0;
    std::string failure_;
};

}  // namespace nuvek::batch
