/*
 * Holds float heights on an even grid, where x is not stored but follows from index, start and
 * step.
 */
#include "nuvek/Profile.h"

#include <algorithm>
#include <utility>

#include "core/LeftToRight.h"

namespace nuvek {

Profile::Profile(const float* samples, int count, double xStep_, double xStart_)
    : values(samples, samples + count), xStart(xStart_), xStep(xStep_) {}

Profile::Profile(std::vector<float> samples, double xStep_, double xStart_)
    : values(std::move(samples)), xStart(xStart_), xStep(xStep_) {}

Profile Profile::makePaddedCopy(int size, float fill) const {
    Profile copy;
    copy.xStart = xStart;
    copy.xStep = xStep;
    // Each sample written once: the copy is the size of the padded transform.
    copy.values.reserve(static_cast<std::size_t>(size));
    // A `size` below the sample count makes the resize cut the tail instead of padding.
    copy.values.assign(values.begin(), values.end());
    copy.values.resize(static_cast<std::size_t>(size), fill);
    return copy;
}

double Profile::xAt(std::size_t i) const {
    // Computed from the index, not by repeated adding, so rounding does not build up: start 1.5,
    // step 0.5, index 3 gives 3.0.
    return static_cast<double>(i) * xStep + xStart;
}

double profileMean(const Profile& profile) {
    const double sum = detail::leftToRightSum(profile.values.data(), profile.values.size());
    return sum / static_cast<double>(profile.values.size());
}

}  // namespace nuvek
