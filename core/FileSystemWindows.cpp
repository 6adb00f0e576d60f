/*
 * Carries out the file operations with the wide-character Windows calls, and converts program
 * arguments the other way, to UTF-8. Paths pass through widePath() before they reach the system.
 * Failures of native calls that set no errno are translated by setErrnoFromSystem() where callers
 * are promised one.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <limits>

#include "core/FileSystem.h"
#include "core/WideArguments.h"

namespace nuvek::detail {
namespace {

// UTF-8 where the bytes are UTF-8; otherwise one character per byte, which
// gives back the characters U+0001 to U+00FF that nuvek's narrowing kept.
std::wstring widePath(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    // MultiByteToWideChar takes its length as an int, so a longer path skips to the byte-by-byte
    // form.
    if (path.size() < static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        const int size = static_cast<int>(path.size());
        // The first call only measures, and returns 0 for malformed UTF-8 because of
        // MB_ERR_INVALID_CHARS. Bytes C3 A9 give one unit, U+00E9; a lone E9 is refused here and
        // becomes U+00E9 in the loop below.
        const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
        if (units > 0) {
            std::wstring wide(static_cast<std::size_t>(units), L'\0');
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, wide.data(), units);
            return wide;
        }
    }
    std::wstring wide;
    wide.reserve(path.size());
    for (const char byte : path) {
        // Without the step through unsigned char, a signed char E9 would be sign-extended to FFE9.
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    }
    return wide;
}

int openWide(const std::string& path, int flags) {
    return _wopen(widePath(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// The C library's errno for the system's last error, where it has one.
void setErrnoFromSystem() {
    // Must run straight after the failing call, before another system call replaces the last
    // error.
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        errno = EACCES;
        break;
    case ERROR_DISK_FULL:
        errno = ENOSPC;
        break;
    default:
        errno = EIO;
    }
}

}  // namespace

std::filesystem::path nativePath(const std::string& path) {
    return {widePath(path)};
}

std::string pathText(const std::filesystem::path& path) {
    // generic_u8string() yields char8_t, which does not convert to std::string, hence the copy by
    // iterators.
    const std::u8string text = path.generic_u8string();
    return {text.begin(), text.end()};
}

std::FILE* openForReadingBytes(const std::string& path) {
    // Binary: a carriage return is white space to the reader anyway, and a
    // Ctrl-Z byte must not end the file early as text mode would.
    return _wfopen(widePath(path).c_str(), L"rbN");
}

std::FILE* openScratchFile() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    wchar_t name[MAX_PATH + 1];
    // GetTempFileNameW makes the file under a name no other process holds.
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"nvk", 0, name) == 0) {
        return nullptr;
    }
    std::FILE* file = _wfopen(name, L"w+bDN");  // D: removed when closed; N: not inherited
    // The file already exists, empty, so this opens it by name. If that fails, nothing would
    // remove it on closing, and it is deleted by hand.
    if (file == nullptr) {
        DeleteFileW(name);
    }
    return file;
}

bool refusedAsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it has to be ruled
    // out first or a missing path would pass for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int openNewFile(const std::string& path) {
    return openWide(path, _O_WRONLY | _O_CREAT | _O_EXCL);
}

int openForReading(const std::string& path) {
    return openWide(path, _O_RDONLY);
}

int openForWriting(const std::string& path) {
    return openWide(path, _O_WRONLY | _O_CREAT | _O_TRUNC);
}

long long tellStream(std::FILE* file) {
    return _ftelli64(file);
}

bool seekStream(std::FILE* file, long long offset, int whence) {
    return _fseeki64(file, offset, whence) == 0;
}

bool writeAt(int fd, const char* bytes, std::size_t size, long long offset) {
    // The handle still belongs to fd and must not be closed here.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        // WriteFile counts in 32 bits, so large writes go in pieces of at most 1 GiB: 2.5 GiB
        // takes at least three turns.
        constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;
        const auto asked = static_cast<DWORD>(size - done < kMostAtOnce ? size - done : kMostAtOnce);
        const auto at = static_cast<unsigned long long>(offset) + done;
        // The offset travels with each request, in two 32-bit halves, instead of coming from the
        // shared file position. For 5 GiB, Offset is 0x40000000 and OffsetHigh is 1.
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD wrote = 0;
        if (WriteFile(handle, bytes + done, asked, &wrote, &where) == 0 || wrote == 0) {
            setErrnoFromSystem();
            return false;
        }
        done += wrote;
    }
    return true;
}

bool closeFile(int fd) {
    return _close(fd) == 0;
}

// Without MOVEFILE_COPY_ALLOWED a move to another volume fails rather than turning into a copy,
// which a reader could see half done.
bool replaceFile(const std::string& from, const std::string& to) {
    // One rename that replaces the destination, as rename(2) does.
    if (MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        setErrnoFromSystem();
        return false;
    }
    return true;
}

void removeFile(const std::string& path) {
    _wunlink(widePath(path).c_str());
}

void dropCachedCopy(const std::string&) {
    // The system's cache takes no such hint.
}

std::vector<std::string> utf8Arguments(int argc, const wchar_t* const* argv) {
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) {
        // A length of -1 makes the count include the terminating zero: "ab" measures 3 bytes, and
        // pop_back() leaves 2. A failed conversion returns 0; the string then starts as a single
        // zero and ends up empty, so later arguments keep their positions.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(static_cast<std::size_t>(bytes > 0 ? bytes : 1), '\0');
        if (bytes > 0) {
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, argument.data(), bytes, nullptr, nullptr);
        }
        argument.pop_back();  // the terminating zero
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

void useBinaryStandardStreams() {
    // Text mode would turn each line feed written into a carriage return and line feed, and end
    // input at a Ctrl-Z byte. Call this before any stream is used, so that no data passes in the
    // other mode.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace nuvek::detail
