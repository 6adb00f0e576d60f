#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "nuvek/ProfileReader.h"
#include "nuvek/ReadOptions.h"
#include "profile/formats/LengthUnits.h"
#include "profile/formats/LineReader.h"

// The rows of a table after its first ones, read on the pool: the rest of the
// text is cut into slabs at line ends, the slabs are parsed in parallel, and
// the first slab whose rows end early ends the reading, as the line-by-line
// loop would.
namespace nuvek::detail {

// How the rows after the first ones are read. Tests shrink the slabs to put
// their boundaries everywhere.
struct TablePool {
    unsigned threads = 0;                       // 0: as many as pay
    std::size_t slab = std::size_t{256} << 10;  // the bytes a thread takes at a time
    bool lineByLine = false;                    // the reader's own loop alone, on this thread
};

// What a row of the table is: its delimiter and fields, the two columns
// taken, and the scales of their lengths.
struct RowShape {
    Delimiter delimiter = Delimiter::Comma;
    std::size_t columns = 2;
    std::size_t x = 0;
    std::size_t y = 1;
    AxisScales scales;
};

// The profile of the rows in `firstRows` (already read, all whole rows) and
// then those of `rest`, up to the first line that is neither a row nor blank,
// made as ProfileBuilder makes it. `usedComma` says whether the first rows
// were read with a decimal comma; `report` comes with what the header gave.
[[nodiscard]] LoadedProfile readRowsOnPool(const LineReaderRest& rest, const RowShape& shape,
                                           const std::vector<std::vector<double>>& firstRows, bool usedComma,
                                           ReadReport report, const std::string& name, const TablePool& pool);

}  // namespace nuvek::detail
