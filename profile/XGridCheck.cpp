#include "XGridCheck.h"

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
    if (xs_.size() == profile.values.size() && xs_.size() >= 2) {
        const std::size_t off = firstOffGrid(xs_.data(), xs_.size(), 0, profile.xStart, profile.xStep);
        if (off < xs_.size()) {
            report.unevenSpacing = true;
            report.unevenPair = off + 1;
            report.unevenX = xs_[off];
            report.expectedX = profile.xAt(off);
        }
    }
    std::vector<double>().swap(xs_);
}

}  // namespace nuvek::detail
