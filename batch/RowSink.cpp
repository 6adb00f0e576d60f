/*
 * Writes output rows to standard output or to a temporary file that replaces the destination at
 * the end. A caller gets a sink from standardOutput or replacing, writes the header and the rows,
 * and calls commit, which renames the temporary file into place. A sink destroyed before a
 * successful commit removes its temporary file. On a regular file a failed write is cut back to
 * the last whole line.
 */
#include "RowSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace nuvek::batch {
namespace {

// A bare name gives . and /rows.tsv gives /, not an empty folder.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

RowSink::RowSink(int fd, std::string destination, std::string temporary)
    : fd_(fd), destination_(std::move(destination)), temporary_(std::move(temporary)) {
    struct stat info {};
    regular_ = fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
    if (regular_) {
        // Appended output (>>) is written at the end whatever the offset says.
        const int flags = fcntl(fd_, F_GETFL);
        start_ = flags >= 0 && (flags & O_APPEND) != 0 ? info.st_size : lseek(fd_, 0, SEEK_CUR);
        // Without a known start no cut can be placed, so the output is treated like a pipe and
        // fail leaves it as it is.
        if (start_ < 0) {
            regular_ = false;
        }
    }
}

RowSink RowSink::standardOutput() {
    return RowSink(STDOUT_FILENO, {}, {});
}

RowSink RowSink::replacing(const std::string& destination) {
    // The temporary file lies in the destination's own folder because rename cannot cross file
    // systems: out/rows.tsv is written as out/.rows.tsv. plus six characters chosen by mkstemp.
    std::string pattern = folderOf(destination) + "/." + nameOf(destination) + ".XXXXXX";
    // mkstemp writes the chosen name into its argument, hence a writable buffer with its own NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        throw std::runtime_error("cannot create a temporary file beside " + destination + ": " +
                                 std::strerror(errno));
    }
    // mkstemp makes the file private; the result gets the mode a new file would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return RowSink(fd, destination, name.data());
}

// The source is left with an empty temporary_, so its destructor neither closes nor unlinks what
// now belongs to the new sink.
RowSink::RowSink(RowSink&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      destination_(std::move(other.destination_)),
      temporary_(std::exchange(other.temporary_, {})),
      regular_(other.regular_),
      start_(other.start_),
      complete_(other.complete_),
      rows_(other.rows_),
      failure_(std::move(other.failure_)) {}

RowSink::~RowSink() {
    if (!temporary_.empty()) {
        close(fd_);
        unlink(temporary_.c_str());
    }
}

// With start_ at 100, two finished lines of 40 bytes and 15 bytes of a third, the file is cut to
// 180.
void RowSink::fail(const std::string& what, int error) {
    failure_ = what + ": " + std::strerror(error);
    if (regular_) {
        // A line cut short by a full disk goes; the whole lines before it stay.
        static_cast<void>(ftruncate(fd_, start_ + complete_));
    }
}

bool RowSink::writeAll(const std::string& bytes) {
    if (failed()) {
        return false;
    }
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    while (done < bytes.size()) {
        const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;  // a signal: the rest of the line is still written
            }
            fail("cannot write the output", errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Counted once the whole line is out; until then fail cuts the line off.
    complete_ += static_cast<off_t>(bytes.size());
    return true;
}

bool RowSink::writeHeader(const std::string& line) {
    // JSON Lines has an empty header, which counts as written.
    return line.empty() || writeAll(line);
}

bool RowSink::writeRow(const std::string& line) {
    if (!writeAll(line)) {
        return false;
    }
    // Counts rows alone; the header goes through writeAll without passing here.
    ++rows_;
    return true;
}

bool RowSink::commit() {
    if (failed()) {
        return false;
    }
    // Standard output has nothing to rename and stays open.
    if (temporary_.empty()) {
        return true;
    }
    if (fsync(fd_) != 0 || close(fd_) != 0) {
        fd_ = -1;
        failure_ = std::string("cannot write the output: ") + std::strerror(errno);
        return false;
    }
    fd_ = -1;
    // Until this call the destination keeps its earlier content; rename replaces it in one step.
    if (rename(temporary_.c_str(), destination_.c_str()) != 0) {
        failure_ = "cannot rename the output into place: " + std::string(std::strerror(errno));
        return false;
    }
    // An empty name tells the destructor that nothing is left to remove.
    temporary_.clear();
    return true;
}

}  // namespace nuvek::batch
