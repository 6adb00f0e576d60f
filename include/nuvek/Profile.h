#pragma once

#include <cstddef>
#include <vector>

namespace nuvek {

// An evenly sampled profile: sample i lies at x = i * xStep + xStart.
// Nothing is validated here; the score pipeline decides what it accepts.
class Profile {
public:
    std::vector<float> values;
    double xStart = 0.0;
    double xStep = 0.0;

    Profile() = default;
    // The step comes before the start, as the filters pass them on.
    Profile(const float* samples, int count, double xStep, double xStart);
    Profile(std::vector<float> samples, double xStep, double xStart);

    // A copy of `size` samples: these values followed by `fill`.
    // `size` must not be below the number of values.
    [[nodiscard]] Profile makePaddedCopy(int size, float fill) const;

    // The x position of sample i, rebuilt from the start and the spacing: a
    // product, then a sum, each rounded on its own. Out of line, so that a
    // caller built with fused multiply-adds gets the library's x.
    [[nodiscard]] double xAt(std::size_t i) const;
};

// Left-to-right sum in double, divided by the count (NaN when empty).
[[nodiscard]] double profileMean(const Profile& profile);

}  // namespace nuvek
