#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "nuvek/Profile.h"

namespace nuvek {

// Where reading stopped. Reading ends quietly at the first pair that does not
// convert; this tells the caller whether anything but white space was left.
struct ReadReport {
    bool stoppedEarly = false;
    long long stopLine = 0;  // 1-based line of the first unread character that is not white space
    std::size_t pairsKept = 0;
};

// Reads whitespace-separated x y pairs as the C library's "%lf %lf" reads
// them, pair after pair, up to the end or the first pair that does not convert.
// The y values become the samples; the first and last x fix xStart and xStep.
// Large files are parsed by several threads, with the same result; `threads`
// asks for a number of them (0, the default: as many as the process may run
// on). Throws std::string when the file cannot be opened or read.
[[nodiscard]] Profile loadProfile(const std::string& path);
[[nodiscard]] Profile loadProfile(const std::string& path, ReadReport& report);
[[nodiscard]] Profile loadProfile(const std::string& path, ReadReport& report, unsigned threads);

// The same with fscanf itself doing every conversion: slower, and the
// definition that loadProfile reproduces.
[[nodiscard]] Profile loadProfileWithFscanf(const std::string& path, ReadReport& report);

// The same on a stream already open for reading; `name` goes into messages.
[[nodiscard]] Profile readProfile(std::FILE* file, const std::string& name, ReadReport& report);
[[nodiscard]] Profile readProfile(std::FILE* file, const std::string& name, ReadReport& report,
                                  unsigned threads);
[[nodiscard]] Profile readProfileWithFscanf(std::FILE* file, const std::string& name, ReadReport& report);

}  // namespace nuvek
