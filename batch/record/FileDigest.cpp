/*
 * Takes the SHA-256 digest, size, identity and modification time of regular files, one at a time
 * or many on several threads, and compares such facts with a file's present state. The hashing
 * entry points meet in factsOf(), which joins the digest to an identity taken from the opened file
 * or handed in by the caller. A file that cannot be read, is not regular or is cut short by the
 * stop flag yields an empty optional, not an exception. The rest makes paths absolute and normal
 * without touching the files, and turns dates into UTC text through the same isoTime() that writes
 * the modification times.
 */
#include "batch/record/FileDigest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>

#include "core/Parallel.h"

namespace nuvek::batch {
namespace {

// 262144 bytes a read; each hashing thread holds one buffer of this size.
constexpr std::size_t kReadSize = 1 << 18;

// OpenSSL 3 looks an algorithm named by EVP_sha256() up in its provider
// store under a process-wide lock at every use: with many files hashed at
// once the threads queue for that lock. Fetched once, the method is shared.
const EVP_MD* sha256Method() {
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
    // A local static is initialised once even when several threads arrive together. The fetched
    // method is kept for the life of the process, so callers must not free it. Where the fetch
    // fails, EVP_sha256() serves instead.
    static const EVP_MD* const method = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched != nullptr ? fetched : EVP_sha256();
    }();
    return method;
#else
    return EVP_sha256();
#endif
}

struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Made only once the descriptor is known to be valid, it closes it on every way out of
// digestWith(). It must not be copied, as each copy would close the same descriptor.
struct FdCloser {
    int fd;
    ~FdCloser() { close(fd); }
};

// `fraction` counts units of the last of `digits` places: 9 goes with nanoseconds, 6 with
// microseconds. It is padded with zeros, so 5000 with 6 digits gives ".005000Z"; without the
// padding it would read as half a second.
std::string isoTime(std::int64_t seconds, long fraction, int digits) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char tail[24];
    std::snprintf(tail, sizeof tail, ".%0*ldZ", digits, fraction);
    return std::string(text, n) + tail;
}

bool stopRequested(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load();
}

FileFacts factsOf(const unsigned char* digest, unsigned int length, const FileIdentity& identity) {
    FileFacts facts;
    static constexpr char kHex[] = "0123456789abcdef";
    facts.sha256.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // High half of the byte first: 0xa7 gives "a7", and a digest of 32 bytes 64 characters.
        facts.sha256 += kHex[digest[i] >> 4];
        facts.sha256 += kHex[digest[i] & 0xf];
    }
    facts.size = identity.size;
    facts.device = identity.device;
    facts.inode = identity.inode;
    facts.mtimeSeconds = identity.mtimeSeconds;
    facts.mtimeNanoseconds = identity.mtimeNanoseconds;
    facts.mtime = isoTime(facts.mtimeSeconds, static_cast<long>(facts.mtimeNanoseconds), 9);
    return facts;
}

// True only when the end of the file was reached; after false the context holds part of the
// content and its digest must not be used. The stop flag is tested before each read, so a large
// file is given up after at most one more buffer.
bool hashAll(int fd, EVP_MD_CTX* context, std::vector<unsigned char>& buffer, const std::atomic<bool>* stop) {
    for (;;) {
        if (stopRequested(stop)) {
            return false;
        }
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n == 0) {
            return true;
        }
        if (n < 0) {
            // A signal interrupted the read before any data came. Going round again also tests the
            // stop flag, which may have been set meanwhile.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(n)) != 1) {
            return false;
        }
    }
}

// `buffer` belongs to the caller, so that one allocation serves all the files a thread hashes.
std::optional<FileFacts> digestWith(const std::string& path, std::vector<unsigned char>& buffer,
                                    const std::atomic<bool>* stop) {
    // Opening a FIFO would let a waiting writer through, and closing it again
    // would leave that writer without a reader: only a regular file is opened.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    // O_NONBLOCK: should a pipe have taken the file's place since, the open
    // returns at once and the status below says it is no regular file.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    const FdCloser closer{fd};
    // This asks the open descriptor, not the path, so the identity is that of the file whose bytes
    // are hashed. It is taken before reading: a write during the hashing that moves the
    // modification time makes unchangedSince() return false later.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    const std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), sha256Method(), nullptr) != 1) {
        return std::nullopt;
    }
    buffer.resize(kReadSize);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!hashAll(fd, context.get(), buffer, stop) ||
        EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        return std::nullopt;
    }
    FileIdentity identity;
    identity.size = static_cast<std::int64_t>(status.st_size);
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.mtimeSeconds = status.st_mtim.tv_sec;
    identity.mtimeNanoseconds = status.st_mtim.tv_nsec;
    return factsOf(digest, length, identity);
}

}  // namespace

std::optional<FileFacts> digestFile(const std::string& path, const std::atomic<bool>* stop) {
    std::vector<unsigned char> buffer;
    return digestWith(path, buffer, stop);
}

// The size in the result is identity.size, not bytes.size(): the caller must pass the identity of
// the file the bytes came from.
std::optional<FileFacts> factsOfBytes(const std::string& bytes, const FileIdentity& identity) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, sha256Method(), nullptr) != 1) {
        return std::nullopt;
    }
    return factsOf(digest, length, identity);
}

// The result has one entry for each path, at the same index. An entry stays empty where the digest
// failed, where the index is `standardInput`, or where the stop flag came first.
std::vector<std::optional<FileFacts>> digestFiles(const std::vector<std::string>& paths, unsigned threads,
                                                  const std::atomic<bool>* stop,
                                                  std::optional<std::size_t> standardInput) {
    std::vector<std::optional<FileFacts>> facts(paths.size());
    std::atomic<std::size_t> next{0};
    const unsigned wanted = detail::threadsFor(threads, static_cast<double>(paths.size()), 4.0);
    detail::runOnThreads(wanted, [&] {
        // One buffer a thread, outside the loop over files. The threads share `facts` without a
        // lock, since it has its full size beforehand and each index writes only its own element.
        std::vector<unsigned char> buffer;
        detail::takeUnits(next, paths.size(), [&](std::size_t i) {
            if (stopRequested(stop)) {
                return false;
            }
            // An empty optional is unequal to every index, so without a standard input no path is
            // skipped.
            if (i != standardInput) {
                facts[i] = digestWith(paths[i], buffer, stop);
            }
            return true;
        });
    });
    return facts;
}

// -1 marks a path that is missing or not a regular file, which keeps it apart from an empty file's
// 0.
std::vector<std::int64_t> regularFileSizes(const std::vector<std::string>& paths, unsigned threads) {
    std::vector<std::int64_t> sizes(paths.size(), -1);
    std::atomic<std::size_t> next{0};
    constexpr std::size_t kPerTake = 64;
    const unsigned wanted = detail::threadsFor(threads, static_cast<double>(paths.size()), 256.0);
    detail::runOnThreads(wanted, [&] {
        detail::takeUnits(
            next, paths.size(),
            [&](std::size_t first) {
                // One take covers up to 64 paths, cut off at the end of the list: of 150 paths,
                // the take that starts at 128 covers 128 to 149.
                for (std::size_t i = first; i < std::min(paths.size(), first + kPerTake); ++i) {
                    struct stat status {};
                    if (stat(paths[i].c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
                        sizes[i] = static_cast<std::int64_t>(status.st_size);
                    }
                }
            },
            kPerTake);
    });
    return sizes;
}

// Compares status data only and does not hash again; a path that has gone or is no longer a
// regular file counts as changed.
bool unchangedSince(const std::string& path, const FileFacts& facts) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           static_cast<std::int64_t>(status.st_size) == facts.size && status.st_dev == facts.device &&
           status.st_ino == facts.inode && status.st_mtim.tv_sec == facts.mtimeSeconds &&
           status.st_mtim.tv_nsec == facts.mtimeNanoseconds;
}

// The facts without the digest: the content is not read and sha256 is not set.
std::optional<FileFacts> statFacts(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    FileFacts facts;
    facts.size = static_cast<std::int64_t>(status.st_size);
    facts.device = status.st_dev;
    facts.inode = status.st_ino;
    facts.mtimeSeconds = status.st_mtim.tv_sec;
    facts.mtimeNanoseconds = status.st_mtim.tv_nsec;
    facts.mtime = isoTime(facts.mtimeSeconds, static_cast<long>(facts.mtimeNanoseconds), 9);
    return facts;
}

// Compares the time as text, so both sides need the same number of decimals, as factsOf() and
// statFacts() write them. The digests play no part.
bool sameFile(const FileFacts& a, const FileFacts& b) {
    return a.size == b.size && a.mtime == b.mtime && a.device == b.device && a.inode == b.inode;
}

namespace {

// Whether a path has nothing to normalise: no ".", "..", or empty part.
bool plainPath(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    std::size_t start = path[0] == '/' ? 1 : 0;
    // `start` may equal the size, so that the empty part after a trailing slash is looked at too.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::size_t length = end - start;
        // An empty part is allowed only at the very end: "a/b/" and "/" pass, "a//b" does not. The
        // caller takes the trailing slash off.
        if (length == 0
                ? end != path.size() || start == 0
                : (length == 1 && path[start] == '.') || (length == 2 && path.compare(start, 2, "..") == 0)) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string absoluteNormalised(const std::string& path, const std::filesystem::path& cwd) {
    // The common case, a path such as "profiles/p1.prof" from a working
    // folder that is itself normal, without the general normalisation's cost.
    const std::string& folder = cwd.native();
    if (plainPath(path) && (path[0] == '/' || (plainPath(folder) && folder[0] == '/'))) {
        // A working folder of "/" gets no second slash: "p1" becomes "/p1", not "//p1".
        std::string text = path[0] == '/' ? path : folder == "/" ? "/" + path : folder + "/" + path;
        while (text.size() > 1 && text.back() == '/') {
            text.pop_back();
        }
        return text;
    }
    const std::filesystem::path given(path);
    // Works on the text alone: "a/../b" in "/data" gives "/data/b", with symbolic links not
    // followed and no need for the file to exist. An empty path gives the working folder itself.
    std::string text = (given.is_absolute() ? given : cwd / given).lexically_normal().string();
    // "/data/x/" and "/data/x" are one folder; a file never ends in "/".
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::string absoluteNormalised(const std::string& path) {
    std::error_code ignored;
    return absoluteNormalised(path, std::filesystem::current_path(ignored));
}

// Takes a date, optionally with hours and minutes, then seconds, then a fraction, and a zone as Z
// or an offset; without a zone the time is local. "2024-03-05T14:30+02:00" gives
// "2024-03-05T12:30:00.000000Z". `at` is the first character not yet read.
std::optional<std::string> utcOfDate(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    // %n stores how many characters were read and does not count in sscanf's result. Ten are
    // required, so "2024-3-5", with eight, is refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &consumed) != 3 || consumed != 10) {
        return std::nullopt;
    }
    std::size_t at = 10;
    long micros = 0;
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
        int used = 0;
        if (std::sscanf(text.c_str() + at + 1, "%2d:%2d%n", &hour, &minute, &used) != 2 || used != 5) {
            return std::nullopt;
        }
        at += 6;
        if (at < text.size() && text[at] == ':') {
            if (std::sscanf(text.c_str() + at + 1, "%2d%n", &second, &used) != 1 || used != 2) {
                return std::nullopt;
            }
            at += 3;
            if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
                // The first decimal is worth 100000 microseconds: ".25" gives 200000 + 50000.
                // After six digits the scale is 0, so further digits are read over but add
                // nothing.
                long scale = 100000;
                for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
                    micros += (text[at] - '0') * scale;
                    scale /= 10;
                }
            }
        }
    }
    // Empty means local time, which must stay distinct from the offset 0 of a Z.
    std::optional<long> offsetSeconds;
    if (at < text.size() && text[at] == 'Z') {
        offsetSeconds = 0;
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int oh = 0, om = 0, used = 0;
        if (std::sscanf(text.c_str() + at + 1, "%2d:%2d%n", &oh, &om, &used) != 2 || used != 5) {
            return std::nullopt;
        }
        offsetSeconds = (text[at] == '-' ? -1 : 1) * (oh * 3600L + om * 60L);
        at += 6;
    }
    // Anything left after the zone refuses the whole text. Second 60 is let through for leap
    // seconds.
    if (at != text.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60) {
        return std::nullopt;
    }
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // Lets mktime work out whether summer time applies on that date; 0 would take the time as
    // standard time.
    fields.tm_isdst = -1;
    // An offset is what local time is ahead of UTC, hence subtracted: "-05:30" is -19800 seconds
    // and makes the UTC time later.
    const std::time_t seconds = offsetSeconds ? timegm(&fields) - *offsetSeconds : std::mktime(&fields);
    // mktime reports failure as -1. With a zone given, the same number is a real time,
    // 1969-12-31T23:59:59Z, and passes.
    if (seconds == static_cast<std::time_t>(-1) && !offsetSeconds) {
        return std::nullopt;
    }
    return isoTime(static_cast<std::int64_t>(seconds), micros, 6);
}

// Six decimals, as utcOfDate() gives, so the two kinds of text compare in time order.
// 1700000000123456 microseconds split into 1700000000 seconds and a fraction of 123456.
std::string utcNow() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    return isoTime(micros / 1000000, static_cast<long>(micros % 1000000), 6);
}

}  // namespace nuvek::batch
