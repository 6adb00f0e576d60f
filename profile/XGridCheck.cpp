/*
 * Tests the x values a reader parsed against the evenly spaced grid that the profile's start and
 * step fix, and reports the first one that strays. One finishing routine takes x held in fixed
 * blocks, the other takes pieces and spreads them over threads; both use the same range check and
 * need the profile's grid and values set beforehand. When an x strays and the calling thread's
 * resample flag is set, the x are joined into one array and the heights interpolated onto the
 * grid. Both routines let go of the x at the end, whatever the outcome.
 */
#include "profile/XGridCheck.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include "core/Parallel.h"

namespace nuvek::detail {

std::size_t firstOffGrid(const double* xs, std::size_t count, std::size_t firstIndex, double xStart,
                         double xStep) {
    // Without a finite grid the spacing itself is refused; nothing to compare with.
    if (!std::isfinite(xStart) || !std::isfinite(xStep)) {
        return count;
    }
    // The absolute value lets a descending grid, with a negative step, pass through the same
    // comparison.
    const double halfStep = std::fabs(xStep) / 2.0;
    for (std::size_t i = 0; i < count; ++i) {
        // The position the dump writes for this sample.
        const double expected = static_cast<double>(firstIndex + i) * xStep + xStart;
        // The comparison is strict: with start 0 and step 0.5, an x of 1.75 at index 3 is exactly
        // 0.25 from 1.5 and passes, while 2.0 is returned as 3.
        if (std::fabs(xs[i] - expected) > halfStep) {
            return i;
        }
    }
    return count;
}

void finishXPieces(Profile& profile, std::vector<XPiece>&& pieces, std::size_t count, ReadReport& report,
                   unsigned threads) {
    if (count >= 2) {
        // Each piece has its own slot, so the threads share no element and need no lock.
        std::vector<std::size_t> offGrid(pieces.size());
        std::atomic<std::size_t> next{0};
        auto check = [&] {
            takeUnits(next, pieces.size(), [&](std::size_t p) {
                const XPiece& piece = pieces[p];
                offGrid[p] = firstOffGrid(piece.xs.data(), piece.xs.size(), piece.first, profile.xStart,
                                          profile.xStep);
            });
        };
        // The reading has started the pool's threads: they are worth waking for this loop too.
        runOnThreads(std::min(threads, threadsFor(static_cast<double>(count), kSamplesPerThread)), check);
        // Scanning in piece order names the earliest stray x, whichever thread found its own
        // first. A result equal to the piece's size means none, which also skips empty pieces.
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            if (offGrid[p] < pieces[p].xs.size()) {
                report.unevenSpacing = true;
                // Pairs are reported counting from one: offset 3 in a piece that begins at 8192
                // gives pair 8196, whose expected x is xAt(8195).
                report.unevenPair = pieces[p].first + offGrid[p] + 1;
                report.unevenX = pieces[p].xs[offGrid[p]];
                report.expectedX = profile.xAt(pieces[p].first + offGrid[p]);
                break;
            }
        }
    }
    // The flag is thread-local, so it is read here on the calling thread; a pool thread would see
    // its own value.
    if (report.unevenSpacing && ResampleScope::active()) {
        std::vector<double> xs;
        xs.reserve(count);
        for (const XPiece& piece : pieces) {
            xs.insert(xs.end(), piece.xs.begin(), piece.xs.end());
        }
        report.resampled = resampleOntoGrid(profile, xs);
    }
    // Counted from the pieces themselves, because `count` may be 0 while they still hold x.
    std::size_t kept = 0;
    for (const XPiece& piece : pieces) {
        kept += piece.xs.size();
    }
    if (kept >= (std::size_t{1} << 18)) {
        releaseInBackground(std::move(pieces));
    } else {
        pieces.clear();
    }
}

namespace {
thread_local bool resampleOnThisThread = false;
}  // namespace

ResampleScope::ResampleScope(bool resample) : before_(resampleOnThisThread) {
    // The earlier value is kept and restored by the destructor, so scopes can nest; a scope must
    // end on the thread that began it.
    resampleOnThisThread = resample;
}
ResampleScope::~ResampleScope() {
    resampleOnThisThread = before_;
}
bool ResampleScope::active() noexcept {
    return resampleOnThisThread;
}

bool resampleOntoGrid(Profile& profile, const std::vector<double>& xs) {
    const std::size_t n = profile.values.size();
    if (xs.size() != n || n < 2) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // The negated comparison refuses NaN as well as equal or falling x, which would make the
        // division below meaningless. The second test refuses a gap that overflows, such as -1e308
        // to 1e308.
        if (!(xs[i + 1] > xs[i]) || !std::isfinite(xs[i + 1] - xs[i])) {
            return false;
        }
    }
    // A separate buffer, since later samples may still read old heights at positions already
    // computed.
    std::vector<float> heights(n);
    std::size_t segment = 0;  // xs[segment] .. xs[segment + 1]
    for (std::size_t i = 0; i < n; ++i) {
        const double x = profile.xAt(i);
        // Both the grid and the x increase: the segment only moves on. The
        // last grid position may pass the last x by a rounding; the last
        // segment's line carries on to it.
        while (segment + 2 < n && xs[segment + 1] < x) {
            ++segment;
        }
        const double y0 = profile.values[segment];
        const double y1 = profile.values[segment + 1];
        // With xs 0, 1, 4, heights 10, 10, 40 and grid 0, 2, 4, the sample at 2 uses the segment
        // from 1 to 4: t is 1/3 and the height 20.
        const double t = (x - xs[segment]) / (xs[segment + 1] - xs[segment]);
        heights[i] = static_cast<float>(y0 + (y1 - y0) * t);
    }
    profile.values = std::move(heights);
    return true;
}

std::optional<int> lastDigitExponent(std::string_view number) {
    std::size_t i = 0;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
        ++i;
    }
    bool digits = false;
    bool point = false;
    int fraction = 0;
    for (; i < number.size(); ++i) {
        const char c = number[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            fraction += point ? 1 : 0;
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
        } else {
            // A second point or any other character ends the mantissa; unless it starts an
            // exponent, the final length check refuses the text.
            break;
        }
    }
    if (!digits) {
        return std::nullopt;
    }
    int exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        i += i < number.size() && (number[i] == '-' || number[i] == '+') ? 1 : 0;
        if (i == number.size()) {
            return std::nullopt;
        }
        for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
            // The cap keeps a long run of exponent digits from overflowing int.
            exponent = std::min(exponent * 10 + (number[i] - '0'), 100'000);
        }
        exponent = negative ? -exponent : exponent;
    }
    if (i != number.size()) {
        return std::nullopt;
    }
    // "2.50e4" has two decimals and exponent 4, giving 2: its last digit counts hundreds.
    return exponent - fraction;
}

// Whether one grid start puts every x within half a digit of its place on
// the stated grid: the offsets x - i * step then all lie in a window two
// half digits wide, widened by the drift of the stated step.
bool XGridCheck::onStatedGrid(std::size_t count) const {
    // The caller must have made sure that a stated grid is present.
    const Stated& stated = *stated_;
    if (!(stated.step > 0.0) || !std::isfinite(stated.step) || !std::isfinite(stated.halfDigit)) {
        return false;
    }
    double lowest = 0.0;
    double highest = 0.0;
    double largest = 0.0;  // magnitude, for the rounding of the sums themselves
    for (std::size_t i = 0; i < count; ++i) {
        const double x = blocks_[i / kBlockSize][i % kBlockSize];
        const double place = static_cast<double>(i) * stated.step;
        const double offset = x - place;
        // Checked before the bounds are updated, because std::min and std::max would silently pass
        // over a NaN here.
        if (!std::isfinite(offset)) {
            return false;
        }
        // The first offset seeds both bounds, so a grid starting far from zero does not widen the
        // spread.
        lowest = i == 0 ? offset : std::min(lowest, offset);
        highest = i == 0 ? offset : std::max(highest, offset);
        largest = std::max({largest, std::fabs(x), std::fabs(place)});
    }
    // With step 0.25 and one decimal, x of 0.0, 0.2, 0.5, 0.8 have offsets 0, -0.05, 0, 0.05: a
    // spread of 0.1, just the window for a half digit of 0.05 without drift.
    const double window = 2.0 * stated.halfDigit + stated.drift;
    // A little beyond it: the x and the products are rounded to double.
    return highest - lowest <= window * (1.0 + 1e-9) + 8.0 * DBL_EPSILON * largest;
}

void XGridCheck::finish(Profile& profile, ReadReport& report) {
    // Every block but the last is full: three blocks with 10 used in the last make 8202.
    const std::size_t count = blocks_.empty() ? 0 : (blocks_.size() - 1) * kBlockSize + used_;
    if (count == profile.values.size() && count >= 2) {
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            const std::size_t first = b * kBlockSize;
            const std::size_t inBlock = b + 1 == blocks_.size() ? used_ : kBlockSize;
            const std::size_t off =
                firstOffGrid(blocks_[b].get(), inBlock, first, profile.xStart, profile.xStep);
            if (off < inBlock) {
                report.unevenSpacing = true;
                report.unevenPair = first + off + 1;
                report.unevenX = blocks_[b][off];
                report.expectedX = profile.xAt(first + off);
                break;
            }
        }
        // This must come before resampling: x that are merely written short clear the report, and
        // the heights then stay untouched.
        if (report.unevenSpacing && stated_ && onStatedGrid(count)) {
            report.unevenSpacing = false;
            report.unevenPair = 0;
            report.unevenX = 0.0;
            report.expectedX = 0.0;
        }
        if (report.unevenSpacing && ResampleScope::active()) {
            std::vector<double> xs;
            xs.reserve(count);
            for (std::size_t b = 0; b < blocks_.size(); ++b) {
                const std::size_t inBlock = b + 1 == blocks_.size() ? used_ : kBlockSize;
                xs.insert(xs.end(), blocks_[b].get(), blocks_[b].get() + inBlock);
            }
            report.resampled = resampleOntoGrid(profile, xs);
        }
    }
    blocks_.clear();
    blocks_.shrink_to_fit();
    // A full mark with no blocks makes the next add allocate, as in a new object.
    used_ = kBlockSize;
    stated_.reset();
}

}  // namespace nuvek::detail
