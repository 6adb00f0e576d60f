#pragma once

#include <string_view>

// Whether a file name matches one segment of --pattern: *, ? and [...] as a
// POSIX shell has them (fnmatch with no flags; FileNameMatchPosix.cpp), and
// the same rules, written out, where the C library lacks fnmatch
// (FileNameMatchWindows.cpp).
namespace nuvek::batch {

[[nodiscard]] bool fileNameMatches(std::string_view pattern, std::string_view name);

}  // namespace nuvek::batch
