#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "nuvek/ScoreFiles.h"

namespace nuvek::batch {

// What the record keeps of a file's bytes.
struct FileFacts {
    std::string sha256;  // 64 lower-case hex digits
    std::int64_t size = 0;
    std::string mtime;  // UTC, ISO 8601 with nanoseconds
    // What tells that the file changed since it was hashed.
    std::uint64_t device = 0, inode = 0;
    std::int64_t mtimeSeconds = 0, mtimeNanoseconds = 0;
};

// The facts of a regular file, read whole; nullopt for anything else (a
// folder, a pipe, a file that cannot be read), which the record keeps
// without them. Opens nothing but a regular file: a FIFO is left for the
// analysis to open, its writer untouched. Gives up (nullopt) once *stop is true.
[[nodiscard]] std::optional<FileFacts> digestFile(const std::string& path,
                                                  const std::atomic<bool>* stop = nullptr);

// The facts of a file from its whole content, read once for its analysis, and
// what its status said while it was read; nullopt where the digest fails.
[[nodiscard]] std::optional<FileFacts> factsOfBytes(const std::string& bytes, const FileIdentity& identity);

// digestFile of every path but the one at `standardInput` (read from standard
// input, it has no facts), on the process's pool: up to `threads` at once
// (0: one a processor). Once *stop is true the paths not yet hashed stay
// without facts.
[[nodiscard]] std::vector<std::optional<FileFacts>> digestFiles(
    const std::vector<std::string>& paths, unsigned threads, const std::atomic<bool>* stop = nullptr,
    std::optional<std::size_t> standardInput = std::nullopt);

// The size of each path's regular file, -1 for anything else; stat alone,
// on the process's pool, up to `threads` at once (0: one a processor).
[[nodiscard]] std::vector<std::int64_t> regularFileSizes(const std::vector<std::string>& paths,
                                                         unsigned threads);

// Whether the file at `path` still has the size, time and identity it had
// when it was hashed (a file replaced or written since then has not).
[[nodiscard]] bool unchangedSince(const std::string& path, const FileFacts& facts);

// The size, time and identity of a regular file, without its digest;
// nullopt for anything else.
[[nodiscard]] std::optional<FileFacts> statFacts(const std::string& path);

// Whether two facts name the same file, unchanged: size, modification time
// (to the nanosecond), device and inode.
[[nodiscard]] bool sameFile(const FileFacts& a, const FileFacts& b);

// The path made absolute (from the working folder) and normalised: no ".",
// no "..", no doubled "/". Symbolic links are kept as they are.
[[nodiscard]] std::string absoluteNormalised(const std::string& path);
// The same from the working folder `cwd`, asked once for many paths.
[[nodiscard]] std::string absoluteNormalised(const std::string& path, const std::filesystem::path& cwd);

// A date as a file states it, ISO 8601 ("2024-03-01", "2024-03-01T10:20:30",
// with fractions of a second, and Z or an offset such as +02:00; without one
// it is the local time of this machine), in UTC as utcNow() writes it;
// nullopt for a text that is none of these.
[[nodiscard]] std::optional<std::string> utcOfDate(const std::string& text);

// The current time, UTC, ISO 8601 to the microsecond: "2026-05-04T03:00:12.345678Z".
[[nodiscard]] std::string utcNow();

}  // namespace nuvek::batch
