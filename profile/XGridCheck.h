#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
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

    // The grid an export states, in the unit of the x added: its step, how
    // far its last position may lie from the true one (the stated length's
    // rounding) and half a unit of the last digit the x are written with.
    // x that lie off the grid their first and last x fix, yet on this one
    // within those roundings, are evenly spaced x written short.
    void expectStated(double step, double drift, double halfDigit) {
        stated_ = Stated{step, drift, halfDigit};
    }

    // Sets the report's uneven-spacing fields for the grid of `profile`, whose
    // samples are the pairs added, resamples it where ResampleScope asks, and
    // lets go of the x values.
    void finish(Profile& profile, ReadReport& report);

private:
    struct Stated {
        double step;
        double drift;
        double halfDigit;
    };
    [[nodiscard]] bool onStatedGrid(std::size_t count) const;

    // Fixed blocks rather than one growing array: no copies while the file is
    // read, and blocks small enough for the heap to hand them on to the
    // analysis once they are released.
    static constexpr std::size_t kBlockSize = 4096;
    std::vector<std::unique_ptr<double[]>> blocks_;
    std::size_t used_ = kBlockSize;  // in the last block
    std::optional<Stated> stated_;
};

// The power of ten of the last digit a number is written with: -1 for
// "0.1", 0 for "30", -4 for "1.5e-3"; nullopt for a text that is no plain
// decimal number (nan, inf, hexadecimal). A decimal comma counts as a point.
[[nodiscard]] std::optional<int> lastDigitExponent(std::string_view number);

// The position in xs of the first x that lies more than half a spacing from
// its grid position (firstIndex + i) * xStep + xStart, or count if none does.
// xs[i] is the x of pair firstIndex + i, so a reader that works in pieces can
// check each piece on its own. A NaN x lies nowhere and is not reported.
[[nodiscard]] std::size_t firstOffGrid(const double* xs, std::size_t count, std::size_t firstIndex,
                                       double xStart, double xStep);

// The x of pairs first, first + 1, ... as a reader that works in pieces
// parsed them: kept in those pieces, and checked against the grid piece by
// piece at the end.
struct XPiece {
    std::size_t first = 0;
    std::vector<double> xs;
};

// What XGridCheck::finish does, for x kept in pieces: sets the report's
// uneven-spacing fields for the grid of `profile`, whose `count` samples are
// the pieces' pairs in order (0: x that are not all there, nothing to
// check), the pieces checked on up to `threads`; resamples
// the profile where ResampleScope asks; and lets go of the pieces, a large
// set of them on a thread of the pool.
void finishXPieces(Profile& profile, std::vector<XPiece>&& pieces, std::size_t count, ReadReport& report,
                   unsigned threads);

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
