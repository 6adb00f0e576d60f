#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "nuvek/Profile.h"

namespace nuvek::detail {

// The longest text appendFixed8 writes: sign, 309 integer digits, point, 8 decimals.
constexpr std::size_t kFixed8Capacity = 320;

// Writes `value` as printf's "%.8f" does (exact decimal, ties to even, "-0",
// "nan", "inf"), right-aligned in `width` characters; returns the end.
// `out` must have room for kFixed8Capacity characters.
char* appendFixed8(char* out, double value, std::size_t width);
// A height as the double it widens to, unpadded, by a shorter path.
char* appendFixed8(char* out, float value);

// The dump's lines written into an open file in pieces handed out in order,
// so that any number of threads can join in at any time, each leaving when
// no piece is left.
class DumpLines {
public:
    DumpLines(const Profile& profile, int fd) : profile_(profile), fd_(fd) {}
    DumpLines(const DumpLines&) = delete;
    DumpLines& operator=(const DumpLines&) = delete;

    // Formats and writes pieces until every piece is taken.
    void work();
    [[nodiscard]] bool failed() const { return failed_.load(); }
    [[nodiscard]] std::size_t linesLeft() const;

private:
    const Profile& profile_;
    int fd_;
    std::atomic<std::size_t> nextPiece_{0};
    std::atomic<std::size_t> placed_{0};  // pieces whose place in the file is known
    std::atomic<bool> failed_{false};
    long long end_ = 0;  // where the next piece to be placed begins: the placing thread's alone
};

// The threads worth giving to `lines` lines of a dump.
[[nodiscard]] unsigned dumpThreadsFor(std::size_t lines, unsigned requested = 0);

// The dump's lines: x in 10 characters, a tab, the value, each with 8 decimals,
// formatted on `threads` threads (0: as many as pay). Returns false when the
// file could not be written whole.
bool writeDumpLines(const Profile& profile, const std::string& path, unsigned threads = 0);

// The same lines through a stream's fixed notation, one sample at a time: the
// form the dump had first, kept to compare the fast writer with.
bool writeDumpLinesWithStreams(const Profile& profile, const std::string& path);

}  // namespace nuvek::detail
