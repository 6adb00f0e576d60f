/*
 * Opens, writes and closes the rows' destination with POSIX calls. toFile() decides between a
 * temporary, standard output and direct writing, and the constructor then records where this run's
 * bytes begin. writeAll() advances that record by whole lines, which is what lets fail() cut off a
 * torn one.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/rows/RowSink.h"
#include "batch/rows/RowSinkSystem.h"

namespace nuvek::batch {

std::string sink_system::folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // For /rows.tsv the part before the slash is empty, so the root has to be named.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string sink_system::nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sink_system::syncToDisk(int fd) {
    return fsync(fd) == 0;
}

bool sink_system::closeFile(int fd) {
    return close(fd) == 0;
}

bool sink_system::moveIntoPlace(const std::string& temporary, const std::string& destination) {
    return rename(temporary.c_str(), destination.c_str()) == 0;
}

void sink_system::cutBack(int fd, off_t length) {
    static_cast<void>(ftruncate(fd, length));
}

namespace {

using sink_system::cannot;

// The file a chain of symbolic links ends at, existing or not: the file that
// a link to a regular file, or a dangling one, has replaced.
std::string followLinks(const std::string& path) {
    constexpr int kMostLinks = 40;  // as the system follows them
    std::string at = path;
    for (int links = 0;; ++links) {
        struct stat info {};
        // A name that does not exist also ends the walk, so a dangling link yields the file it
        // would create.
        if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return at;
        }
        // Forty links are followed and one more is an error, so links that form a circle end here.
        if (links == kMostLinks) {
            cannot("cannot write to", path, ELOOP);
        }
        // One byte more than the reported length: a link of 10 bytes gets a buffer of 11, and a
        // result that fills it may have been cut short. A reported size of 0 gets 256 bytes.
        std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t length = readlink(at.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            cannot("cannot follow the link", at, length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG);
        }
        const std::string_view next(target.data(), static_cast<std::size_t>(length));
        if (next.front() == '/') {
            at = next;
        } else {
            // A relative target counts from the link's own folder: out/latest pointing to rows.tsv
            // gives out/rows.tsv.
            at = sink_system::folderOf(at).append("/").append(next);
        }
    }
}

// Device and inode together identify a file, whatever path led to it.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

RowSink::RowSink(int fd, bool owned, std::string destination, std::string temporary,
                 const std::atomic<bool>* stop)
    : fd_(fd),
      owned_(owned),
      destination_(std::move(destination)),
      temporary_(std::move(temporary)),
      stop_(stop) {
    struct stat info {};
    regular_ = fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
    if (regular_) {
        // Appended output (>>) is written at the end whatever the offset says.
        const int flags = fcntl(fd_, F_GETFL);
        // If a file already holds 100 bytes and this run adds 40 bytes of whole lines, a later
        // failure cuts it back to 140.
        start_ = flags >= 0 && (flags & O_APPEND) != 0 ? info.st_size : lseek(fd_, 0, SEEK_CUR);
        if (start_ < 0) {
            // Without a known beginning there is no length to cut back to, so fail() must leave
            // the file alone.
            regular_ = false;
        }
    }
}

RowSink RowSink::standardOutput(const std::atomic<bool>* stop) {
    return RowSink(STDOUT_FILENO, false, {}, {}, stop);
}

RowSink RowSink::toFile(const std::string& destination, const std::atomic<bool>* stop) {
    struct stat named {};
    if (stat(destination.c_str(), &named) != 0) {
        // Only a missing file may be created; any other reason, such as a folder that may not be
        // searched, is reported at once.
        if (errno != ENOENT) {
            cannot("cannot write to", destination, errno);
        }
        return replacing(followLinks(destination), stop);
    }
    struct stat output {};
    // This has to come before the test for a regular file. Otherwise a file that standard output
    // is redirected to would be replaced by a rename, while the open descriptor went on pointing
    // to the old one.
    if (fstat(STDOUT_FILENO, &output) == 0 && sameFile(named, output)) {
        return standardOutput(stop);
    }
    if (S_ISREG(named.st_mode)) {
        return replacing(followLinks(destination), stop);
    }
    // A device, a FIFO (which waits here for its reader), a terminal.
    const int fd = open(destination.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        cannot("cannot write to", destination, errno);
    }
    return RowSink(fd, true, destination, {}, stop);
}

// After a successful commit() or after keepTemporary() both conditions are false for a replaced
// file, so only an unfinished run loses its temporary.
RowSink::~RowSink() {
    if (owned_ && fd_ >= 0) {
        close(fd_);
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
    }
}

bool RowSink::toTerminal() const {
    return isatty(fd_) == 1;
}

bool RowSink::writeAll(const std::string& bytes) {
    if (failed()) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno != EINTR) {
                fail("cannot write the output", errno);
                return false;
            }
            if (done == 0 && stop_ != nullptr && stop_->load()) {
                return false;  // stopped before the line began: the output stays whole lines
            }
            continue;  // a signal: the rest of the line is still written
        }
        // A write may take only part of the line: if 60 of 100 bytes are taken, the next call
        // starts at byte 60 with the 40 left.
        done += static_cast<std::size_t>(n);
    }
    // Counted only once the line is whole, so a failure above cuts back to the end of the line
    // before it.
    complete_ += static_cast<off_t>(bytes.size());
    return true;
}

}  // namespace nuvek::batch
