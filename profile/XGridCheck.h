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
    // samples are the pairs added, resamples it where ResampleScope asks, and
    // lets go of the x values.
    void finish(Profile& profile, ReadReport& report);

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

// Heights interpolated linearly from the pairs (xs[i], profile.values[i]) onto
// the profile's own grid xAt(i): in double, each sample rounded to single
// precision once. False, the profile left as it is, when the x do not
// increase strictly (no line through them).
[[nodiscard]] bool resampleOntoGrid(Profile& profile, const std::vector<double>& xs);

// Whether the reading on this thread resamples a profile whose x leave the
// grid. The readers of pairs take no ReadOptions (the `nuvek` tool calls them
// as they are), yet only they hold every x; the entry point that takes the
// options sets this around one read.
class ResampleScope {
public:
    explicit ResampleScope(bool resample);
    ~ResampleScope();
    ResampleScope(const ResampleScope&) = delete;
    ResampleScope& operator=(const ResampleScope&) = delete;
    [[nodiscard]] static bool active() noexcept;

private:
    bool before_;
};

}  // namespace nuvek::detail
