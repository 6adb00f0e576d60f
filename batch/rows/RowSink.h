#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <string>

namespace nuvek::batch {

// Where the rows go. Each row is written whole and at once; after a failure
// nothing more is written, and a regular file is cut back to the end of its
// last complete row (never before where this run began writing in it).
//
// With --output FILE, what FILE is decides how:
// - a regular file, or none yet: the rows go to a temporary beside it that
//   replaces it only when the run completes. Where FILE is a symbolic link,
//   the file it points to is replaced, beside itself, and the link stays.
// - the file standard output is already open on (/dev/stdout, or the file
//   the shell redirected it to): the rows go to standard output.
// - anything else (a device, a FIFO, a terminal): the rows are written into
//   it as they come, as to standard output; nothing is replaced.
class RowSink {
public:
    // Once *stop is true, a row not yet begun is not written: a write blocked
    // on a pipe that nobody reads gives way to a signal instead of being
    // retried for ever. A row begun is always finished.
    static RowSink standardOutput(const std::atomic<bool>* stop = nullptr);
    // Throws std::runtime_error when FILE cannot be opened or the temporary
    // beside it cannot be made.
    static RowSink toFile(const std::string& destination, const std::atomic<bool>* stop = nullptr);

    RowSink(RowSink&& other) noexcept;
    RowSink& operator=(RowSink&&) = delete;
    RowSink(const RowSink&) = delete;
    RowSink& operator=(const RowSink&) = delete;
    ~RowSink();  // an uncommitted temporary is removed

    // The header or one row; false once writing has failed or stopped.
    bool writeHeader(const std::string& line);
    bool writeRow(const std::string& line);

    // Moves the temporary into place, or closes what was opened.
    bool commit();
    // Closes the temporary and keeps it where it is, FILE left as it was:
    // the rows of a run that cannot complete, for the user to look at.
    // Returns its path, "" when nothing is replaced.
    std::string keepTemporary();

    [[nodiscard]] bool failed() const { return !failure_.empty(); }
    [[nodiscard]] const std::string& failure() const { return failure_; }
    [[nodiscard]] std::size_t rowsWritten() const { return rows_; }
    // Whether FILE appears only when the run completes.
    [[nodiscard]] bool replaces() const { return !temporary_.empty(); }
    [[nodiscard]] bool toTerminal() const;

private:
    RowSink(int fd, bool owned, std::string destination, std::string temporary,
            const std::atomic<bool>* stop);
    static RowSink replacing(const std::string& destination, const std::atomic<bool>* stop);
    bool writeAll(const std::string& bytes);
    void fail(const std::string& what, int error);

    int fd_ = -1;
    bool owned_ = false;       // opened here, closed here
    std::string destination_;  // the file the temporary replaces
    std::string temporary_;    // "" when nothing is replaced
    const std::atomic<bool>* stop_ = nullptr;
    bool regular_ = false;
    off_t start_ = 0;     // where this run's bytes begin in a regular file
    off_t complete_ = 0;  // bytes of whole lines written from start_
    std::size_t rows_ = 0;
    std::string failure_;
};

}  // namespace nuvek::batch
