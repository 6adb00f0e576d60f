#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "batch/rows/RowSink.h"
#include "batch/rows/RowSinkSystem.h"
#include "core/FileSystem.h"

// The rows' destination on Windows: the same promises as elsewhere (a
// regular file replaced whole when the run completes, whole rows only), with
// the system's calls. Windows has no symbolic links an ordinary user makes,
// nor a /dev/stdout: a FILE that is a link is replaced itself.
namespace nuvek::batch {
namespace {

std::size_t lastSeparator(const std::string& path) {
    return path.find_last_of("/\\");
}

}  // namespace

std::string sink_system::folderOf(const std::string& path) {
    const std::size_t slash = lastSeparator(path);
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string sink_system::nameOf(const std::string& path) {
    const std::size_t slash = lastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sink_system::syncToDisk(int fd) {
    return _commit(fd) == 0;
}

bool sink_system::closeFile(int fd) {
    return _close(fd) == 0;
}

bool sink_system::moveIntoPlace(const std::string& temporary, const std::string& destination) {
    return detail::replaceFile(temporary, destination);
}

void sink_system::cutBack(int fd, off_t length) {
    static_cast<void>(_chsize_s(fd, static_cast<long long>(length)));
}

using sink_system::cannot;

RowSink::RowSink(int fd, bool owned, std::string destination, std::string temporary,
                 const std::atomic<bool>* stop)
    : fd_(fd),
      owned_(owned),
      destination_(std::move(destination)),
      temporary_(std::move(temporary)),
      stop_(stop) {
    struct _stat64 info {};
    regular_ = _fstat64(fd_, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
    if (regular_) {
        start_ = static_cast<off_t>(_lseeki64(fd_, 0, SEEK_CUR));
        if (start_ < 0) {
            regular_ = false;
        }
    }
}

RowSink RowSink::standardOutput(const std::atomic<bool>* stop) {
    return RowSink(1, false, {}, {}, stop);
}

RowSink RowSink::toFile(const std::string& destination, const std::atomic<bool>* stop) {
    struct _stat64 named {};
    if (_wstat64(detail::nativePath(destination).c_str(), &named) != 0) {
        if (errno != ENOENT) {
            cannot("cannot write to", destination, errno);
        }
        return replacing(destination, stop);
    }
    if ((named.st_mode & _S_IFMT) == _S_IFREG) {
        return replacing(destination, stop);
    }
    // A device (NUL, CON) or a pipe: written into as the rows come.
    const int fd = _wopen(detail::nativePath(destination).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        cannot("cannot write to", destination, errno);
    }
    return RowSink(fd, true, destination, {}, stop);
}

RowSink::~RowSink() {
    if (owned_ && fd_ >= 0) {
        _close(fd_);
    }
    if (!temporary_.empty()) {
        detail::removeFile(temporary_);
    }
}

bool RowSink::toTerminal() const {
    return _isatty(fd_) != 0;
}

bool RowSink::writeAll(const std::string& bytes) {
    if (failed()) {
        return false;
    }
    if (stop_ != nullptr && stop_->load()) {
        return false;  // stopped before the line began: the output stays whole lines
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;
        const std::size_t left = bytes.size() - done;
        const int n =
            _write(fd_, bytes.data() + done, static_cast<unsigned>(left < kMostAtOnce ? left : kMostAtOnce));
        if (n <= 0) {
            fail("cannot write the output", n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    complete_ += static_cast<off_t>(bytes.size());
    return true;
}

}  // namespace nuvek::batch
