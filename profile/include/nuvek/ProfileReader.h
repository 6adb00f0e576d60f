#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "nuvek/ExecutionOptions.h"
#include "nuvek/Profile.h"

namespace nuvek {

// Where reading stopped, and whether the x values were evenly spaced. Reading
// ends quietly at the first pair that does not convert; this tells the caller
// whether anything but white space was left.
struct ReadReport {
    bool stoppedEarly = false;
    long long stopLine = 0;  // 1-based line of the first unread character that is not white space
    std::size_t pairsKept = 0;

    // Only the first and last x count, for xStart and xStep. This is the first
    // pair whose x lies more than half a spacing from its grid position
    // xStart + i * xStep: a missing sample, a duplicated line, unsorted x.
    bool unevenSpacing = false;
    std::size_t unevenPair = 0;  // 1-based
    double unevenX = 0.0;        // that pair's x as read
    double expectedX = 0.0;      // its grid position

    // What a caller should tell the user, one text a warning, without a
    // "Warning: " prefix; empty when the file was read whole.
    [[nodiscard]] std::vector<std::string> warnings() const;
    // The same joined by "; ", as one field of a table; empty when there are none.
    [[nodiscard]] std::string warningText() const;
};

struct LoadedProfile {
    Profile profile;
    ReadReport report;
};

// Reads whitespace-separated x y pairs as the C library's "%lf %lf" reads
// them, pair after pair, up to the end or the first pair that does not convert.
// The y values become the samples; the first and last x fix xStart and xStep.
// Large files are parsed by several threads, with the same result;
// `execution.threads` asks for a number of them (0: as many as pay, up to the
// processors this process may use). Throws nuvek::Error (CannotOpen,
// CannotRead) when the file cannot be opened or read.
[[nodiscard]] LoadedProfile loadProfileWithReport(const std::string& path);
[[nodiscard]] LoadedProfile loadProfileWithReport(const std::string& path, const ExecutionOptions& execution);
// The same without the report: a profile cut short goes unremarked.
[[nodiscard]] Profile loadProfile(const std::string& path);

// The same on a stream already open for reading; `name` goes into messages.
[[nodiscard]] LoadedProfile readProfile(std::FILE* file, const std::string& name);
[[nodiscard]] LoadedProfile readProfile(std::FILE* file, const std::string& name,
                                        const ExecutionOptions& execution);

}  // namespace nuvek
