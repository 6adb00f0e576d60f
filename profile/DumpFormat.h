#pragma once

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

// The dump's lines: x in 10 characters, a tab, the value, each with 8 decimals,
// formatted on `threads` threads (0: as many as pay). Returns false when the
// file could not be written whole.
bool writeDumpLines(const Profile& profile, const std::string& path, unsigned threads = 0);

// The same lines through a stream's fixed notation, one sample at a time: the
// form the dump had first, kept to compare the fast writer with.
bool writeDumpLinesWithStreams(const Profile& profile, const std::string& path);

}  // namespace nuvek::detail
