#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nuvek/Profile.h"

// Surfaces with invalid points for the tests of --rows and --fill, and the
// rule worked out by the tests on their own.
namespace nuvek::test {

// A surface in metres, scored with --units m: its lengths as written.
struct Surface {
    std::size_t sizeX = 0, sizeY = 0;
    double step = 0.05;
    double offset = 0.0;
    std::vector<double> z;            // row after row; NaN for a height not measured
    std::vector<std::uint8_t> valid;  // 1 a point, 0 for one the validity map marks; empty: no map
};

// Writes it as an X3P SUR archive (incremental x, heights as doubles).
void writeSurface(const std::string& path, const Surface& surface);

// Whether point i of row r is invalid: a NaN height or marked.
[[nodiscard]] bool invalidPoint(const Surface& surface, std::size_t r, std::size_t i);

// Row r as a profile, by a straightforward loop: ends dropped, interior runs
// of at most `fill` filled linearly in double and rounded once; nullopt when
// the row is refused (any invalid point without a fill, a longer run, no
// valid point).
[[nodiscard]] std::optional<Profile> rowByLoop(const Surface& surface, std::size_t r,
                                               std::optional<std::size_t> fill);

// The shape of a real optical scan: 918 x 256 points, about 11 % of them
// marked invalid in runs of 1 to 80 points, some at the ends of rows, every
// row holding some; the same for the same seed.
[[nodiscard]] Surface maskedScan(std::uint64_t seed = 2027);

// The rows of a surface that the fill limit K leaves scorable, counted by
// looking at the runs alone.
[[nodiscard]] std::size_t scorableRows(const Surface& surface, std::size_t fill);

}  // namespace nuvek::test
