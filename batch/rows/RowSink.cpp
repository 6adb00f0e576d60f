/*
 * Holds the part of writing rows that is the same on each system: making the temporary, counting
 * rows, recording a failure and finishing the output. A failure message, once set, makes failed()
 * true, and writeAll() and commit() then refuse to go on. Output that replaces a file gets its
 * final name only in commit(), after it is synced and closed.
 */
#include "batch/rows/RowSink.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "batch/rows/RowSinkSystem.h"
#include "core/NewFile.h"

namespace nuvek::batch {

void sink_system::cannot(const std::string& what, const std::string& path, int error) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

RowSink RowSink::replacing(const std::string& destination, const std::atomic<bool>* stop) {
    // The temporary shares the destination's folder because a rename cannot cross file systems.
    // For out/rows.tsv the pattern is out/.rows.tsv.XXXXXX.
    std::string name =
        sink_system::folderOf(destination) + "/." + sink_system::nameOf(destination) + ".XXXXXX";
    const int fd = detail::createNewFile(name);  // with the mode a new file gets
    if (fd < 0) {
        sink_system::cannot("cannot create a temporary file beside", destination, errno);
    }
    return RowSink(fd, true, destination, name, stop);
}

// The source is left without descriptor, ownership or temporary, so its destructor neither closes
// nor removes what this object now holds.
RowSink::RowSink(RowSink&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owned_(std::exchange(other.owned_, false)),
      destination_(std::move(other.destination_)),
      temporary_(std::exchange(other.temporary_, {})),
      stop_(other.stop_),
      regular_(other.regular_),
      start_(other.start_),
      complete_(other.complete_),
      rows_(other.rows_),
      failure_(std::move(other.failure_)) {}

void RowSink::fail(const std::string& what, int error) {
    failure_ = what + ": " + std::strerror(error);
    if (regular_) {
        // A line cut short by a full disk goes; the whole lines before it stay.
        sink_system::cutBack(fd_, start_ + complete_);
    }
}

bool RowSink::writeHeader(const std::string& line) {
    return line.empty() || writeAll(line);
}

bool RowSink::writeRow(const std::string& line) {
    if (!writeAll(line)) {
        return false;
    }
    ++rows_;
    return true;
}

bool RowSink::commit() {
    if (failed()) {
        return false;
    }
    if (!owned_) {
        return true;
    }
    // A file system may report a write it could not keep only here.
    const bool kept = temporary_.empty() || sink_system::syncToDisk(fd_);
    // Saved before closing, which may overwrite errno.
    const int error = kept ? 0 : errno;
    const bool closed = sink_system::closeFile(fd_);
    // Cleared before the results are examined, so the destructor cannot close the same number
    // twice.
    fd_ = -1;
    if (!kept || !closed) {
        failure_ = std::string("cannot write the output: ") + std::strerror(kept ? errno : error);
        return false;
    }
    if (!temporary_.empty()) {
        if (!sink_system::moveIntoPlace(temporary_, destination_)) {
            failure_ = "cannot rename the output into place: " + std::string(std::strerror(errno));
            return false;
        }
        // The destructor removes whatever is still named here, so the name is cleared only after
        // the rename has succeeded.
        temporary_.clear();
    }
    return true;
}

std::string RowSink::keepTemporary() {
    if (temporary_.empty()) {
        return {};
    }
    static_cast<void>(sink_system::syncToDisk(fd_));
    sink_system::closeFile(fd_);
    fd_ = -1;
    // Emptying the member keeps the destructor from deleting the file whose path is returned.
    return std::exchange(temporary_, {});
}

}  // namespace nuvek::batch
