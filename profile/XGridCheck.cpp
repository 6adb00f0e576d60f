#include "profile/XGridCheck.h"

#include <cmath>
#include <utility>
#include <vector>

namespace nuvek::detail {

std::size_t firstOffGrid(const double* xs, std::size_t count, std::size_t firstIndex, double xStart,
                         double xStep) {
    // Without a finite grid the spacing itself is refused; nothing to compare with.
    if (!std::isfinite(xStart) || !std::isfinite(xStep)) {
        return count;
    }
    const double halfStep = std::fabs(xStep) / 2.0;
    for (std::size_t i = 0; i < count; ++i) {
        // The position the dump writes for this sample.
        const double expected = static_cast<double>(firstIndex + i) * xStep + xStart;
        if (std::fabs(xs[i] - expected) > halfStep) {
            return i;
        }
    }
    return count;
}

namespace {
thread_local bool resampleOnThisThread = false;
}  // namespace

ResampleScope::ResampleScope(bool resample) : before_(resampleOnThisThread) {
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
        if (!(xs[i + 1] > xs[i]) || !std::isfinite(xs[i + 1] - xs[i])) {
            return false;
        }
    }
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
        const double t = (x - xs[segment]) / (xs[segment + 1] - xs[segment]);
        heights[i] = static_cast<float>(y0 + (y1 - y0) * t);
    }
    profile.values = std::move(heights);
    return true;
}

void XGridCheck::finish(Profile& profile, ReadReport& report) {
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
    used_ = kBlockSize;
}

}  // namespace nuvek::detail
