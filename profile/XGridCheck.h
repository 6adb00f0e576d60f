#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "nuvek/ReadReport.h"

namespace nuvek::detail {

// Only the first and the last x fix the grid, and the last one is known only
// at the end of the file: a reader hands every x to this check as it goes, so
// that a missing sample, a duplicated line or unsorted x can be named once
// the grid is known.
class XGridCheck {
public:
    void add(double x) {
        if (used_ == kBlockSize) {
            blocks_.push_back(std::make_unique_for_overwrite<double[]>(kBlockSize));
            used_ = 0;
        }
        blocks_.back()[used_++] = x;
    }

    // Sets the report's uneven-spacing fields for the grid of `profile`, whose
    // samples are the pairs added, and lets go of the x values.
    void finish(const Profile& profile, ReadReport& report);

private:
    // Fixed blocks rather than one growing array: no copies while the file is
    // read, and blocks small enough for the heap to hand them on to the
    // analysis once they are released.
    static constexpr std::size_t kBlockSize = 4096;
    std::vector<std::unique_ptr<double[]>> blocks_;
    std::size_t used_ = kBlockSize;  // in the last block
};

// The position in xs of the first x that lies more than half a spacing from
// its grid position (firstIndex + i) * xStep + xStart, or count if none does.
// xs[i] is the x of pair firstIndex + i, so a reader that works in pieces can
// check each piece on its own. A NaN x lies nowhere and is not reported.
[[nodiscard]] std::size_t firstOffGrid(const double* xs, std::size_t count, std::size_t firstIndex,
                                       double xStart, double xStep);

}  // namespace nuvek::detail
