#include "profile/formats/FormatReaders.h"
#include "score/ReadOnce.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#endif

namespace nuvek::detail {

#if defined(__unix__) || defined(__APPLE__)
namespace {

FileIdentity identityOf(const struct stat& status) {
    FileIdentity identity;
    identity.size = static_cast<std::int64_t>(status.st_size);
#if defined(__APPLE__)
    identity.mtimeSeconds = status.st_mtimespec.tv_sec;
    identity.mtimeNanoseconds = status.st_mtimespec.tv_nsec;
#else
    identity.mtimeSeconds = status.st_mtim.tv_sec;
    identity.mtimeNanoseconds = status.st_mtim.tv_nsec;
#endif
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.inode = static_cast<std::uint64_t>(status.st_ino);
    return identity;
}

// Everything up to the end of the file; false on a failure to read, or
// once it grew past the bytes that are held whole.
bool readAll(int fd, std::string& bytes, std::size_t expected) {
    // One byte more than the size: a file that grew is seen to.
    bytes.resize(expected + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (bytes.size() > static_cast<std::size_t>(kSeenFileBytes)) {
                return false;
            }
            bytes.resize(2 * bytes.size());
        }
        const ssize_t got = read(fd, bytes.data() + used, bytes.size() - used);
        if (got == 0) {
            bytes.resize(used);
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        used += static_cast<std::size_t>(got);
    }
}

}  // namespace

LoadedRows loadSeeingBytes(const std::string& path, std::size_t index, const ReadOptions& read,
                           const ExecutionOptions& execution, const SeeFileBytes& seeBytes) {
    // Opening a FIFO would let a waiting writer through: only what is a
    // regular file is opened here, anything else by the reader as ever.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kSeenFileBytes) {
        return loadProfileRows(path, read, execution);
    }
    // O_NONBLOCK: should a pipe have taken the file's place since, the open
    // returns at once, and the pipe is then read as the reader reads one.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return loadProfileRows(path, read, execution);  // its message
    }
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int flags = fcntl(fd, F_GETFL);
        std::FILE* stream =
            flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "r") : nullptr;
        if (stream == nullptr) {
            close(fd);
            return loadProfileRows(path, read, execution);
        }
        struct Closer {
            std::FILE* stream;
            ~Closer() { std::fclose(stream); }
        } closer{stream};
        return readProfileRows(stream, path, read, execution);
    }
    const FileIdentity before = identityOf(status);
    std::string bytes;
    if (!readAll(fd, bytes, static_cast<std::size_t>(status.st_size)) || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        // The reader meets the failure where it would have, or stops before it.
        return loadProfileRows(path, read, execution);
    }
    std::FILE* stream = fdopen(fd, "r");
    if (stream == nullptr) {
        close(fd);
        return loadProfileRows(path, read, execution);
    }
    struct Closer {
        std::FILE* stream;
        ~Closer() { std::fclose(stream); }
    } closer{stream};
    // The bytes are shown once the reader is done (a refusal included), if
    // the file stayed as it was while both read it.
    const auto show = [&] {
        struct stat after {};
        if (bytes.size() == static_cast<std::size_t>(before.size) && fstat(fd, &after) == 0 &&
            identityOf(after) == before) {
            seeBytes(index, bytes, before);
        }
    };
    LoadedRows rows;
    try {
        rows = readProfileRows(stream, path, read, execution);
    } catch (...) {
        show();
        throw;
    }
    show();
    return rows;
}

#else

LoadedRows loadSeeingBytes(const std::string& path, std::size_t, const ReadOptions& read,
                           const ExecutionOptions& execution, const SeeFileBytes&) {
    return loadProfileRows(path, read, execution);
}

#endif

}  // namespace nuvek::detail
