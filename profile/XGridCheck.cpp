#include "profile/XGridCheck.h"

#include <cmath>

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

void XGridCheck::finish(const Profile& profile, ReadReport& report) {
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
    }
    blocks_.clear();
    blocks_.shrink_to_fit();
    used_ = kBlockSize;
}

}  // namespace nuvek::detail
