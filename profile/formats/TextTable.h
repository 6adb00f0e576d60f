#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nuvek/ProfileReader.h"
#include "profile/formats/LineReader.h"
#include "profile/formats/ProfileBuilder.h"
#include "profile/formats/TableRows.h"

namespace nuvek::detail {

// At most this many lines before the first row.
inline constexpr std::size_t kMaxHeaderLines = 200;

// A line taken from the reader before the table was known to begin there.
struct KeptLine {
    std::string text;
    std::size_t number = 0;
};

// Reads the delimited rows after their header, from the `kept` lines and then
// the reader's: finds the delimiter, the names, units and count of the header,
// chooses the x and y columns and reads the rows up to the first that does not
// parse. White space before the header does not count against its bound.
// `firstNumber` is the number of the table's first line (for the header's
// length); `report` comes with what the caller found (format, parameters).
// The rows after the first few are read on the pool where the reader can
// hand over the rest of its text. `stated` is the grid a stylus export
// states, its x checked against it too.
[[nodiscard]] LoadedProfile readTable(LineReader& reader, std::vector<KeptLine> kept, std::size_t firstNumber,
                                      const std::string& name, const ReadOptions& options, ReadReport report,
                                      const TablePool& pool = {},
                                      std::optional<StatedGrid> stated = std::nullopt);

// Refusals of lines that no text export holds.
[[noreturn]] void refuseNulLine(const std::string& name, std::size_t line);
[[noreturn]] void refuseLongLine(const std::string& name, std::size_t line);

}  // namespace nuvek::detail
