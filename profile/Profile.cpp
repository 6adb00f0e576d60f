#include "nuvek/Profile.h"

#include <algorithm>
#include <utility>

namespace nuvek {

Profile::Profile(const float* samples, int count, double xStep_, double xStart_)
    : values(samples, samples + count), xStart(xStart_), xStep(xStep_) {}

Profile::Profile(std::vector<float> samples, double xStep_, double xStart_)
    : values(std::move(samples)), xStart(xStart_), xStep(xStep_) {}

Profile Profile::makePaddedCopy(int size, float fill) const {
    Profile copy;
    copy.xStart = xStart;
    copy.xStep = xStep;
    copy.values.resize(static_cast<std::size_t>(size), fill);
    std::copy(values.begin(), values.end(), copy.values.begin());
    return copy;
}

double profileMean(const Profile& profile) {
    double sum = 0.0;
    for (float v : profile.values) {
        sum += static_cast<double>(v);
    }
    return sum / static_cast<double>(profile.values.size());
}

}  // namespace nuvek
