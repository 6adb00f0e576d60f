/*
 * Carries out the file operations with POSIX calls, passing path bytes through unchanged.
 * Descriptors are opened close-on-exec, and most failures reach the caller as the system call's
 * own result with errno left as it set it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/FileSystem.h"

namespace nuvek::detail {

std::filesystem::path nativePath(const std::string& path) {
    return {path};
}

std::string pathText(const std::filesystem::path& path) {
    return path.string();
}

std::FILE* openForReadingBytes(const std::string& path) {
    return std::fopen(path.c_str(), "r");
}

std::FILE* openScratchFile() {
    return std::tmpfile();
}

bool refusedAsFolder(const std::string&) {
    return false;
}

int openNewFile(const std::string& path) {
    // 0666 less the umask, which the system applies as it creates the file.
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int openForReading(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

int openForWriting(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

long long tellStream(std::FILE* file) {
    return static_cast<long long>(ftello(file));
}

bool seekStream(std::FILE* file, long long offset, int whence) {
    return fseeko(file, static_cast<off_t>(offset), whence) == 0;
}

// pwrite takes its own offset and leaves the descriptor's position alone, so threads sharing fd do
// not disturb each other. It may write less than asked: if 6 of 10 bytes go first, the next turn
// asks for 4 at offset + 6.
bool writeAt(int fd, const char* bytes, std::size_t size, long long offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote =
            pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) {
            continue;  // a signal interrupted it
        }
        // Zero counts as failure too, since retrying without progress could loop for ever.
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool closeFile(int fd) {
    return close(fd) == 0;
}

bool replaceFile(const std::string& from, const std::string& to) {
    // rename cannot cross file systems, so both paths must lie on the same one.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void removeFile(const std::string& path) {
    unlink(path.c_str());
}

void dropCachedCopy(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; O_NOFOLLOW refuses a
    // symbolic link as the last part.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        // A length of 0 means up to the end of the file.
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    close(fd);
}

}  // namespace nuvek::detail
