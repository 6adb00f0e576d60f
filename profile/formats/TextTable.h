#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "nuvek/ProfileReader.h"

namespace nuvek::detail {

// At most this many lines before the first row.
inline constexpr std::size_t kMaxHeaderLines = 200;

// Reads the delimited rows of lines[first...] after their header: finds the
// delimiter, the names, units and count of the header, chooses the x and y
// columns and reads the rows up to the first that does not parse. Line
// numbers in messages count lines[0] as line 1. `report` comes with what the
// caller found (encoding, format, parameters).
[[nodiscard]] LoadedProfile readTable(const std::vector<std::string_view>& lines, std::size_t first,
                                      const std::string& name, const ReadOptions& options, ReadReport report);

}  // namespace nuvek::detail
