/*
 * Builds a synthetic profile from sines of amplitude 0.5 and 0.1, with periods near 61 and 8.2 in
 * x, plus one noise draw per sample in index order.
 */
#include "tests/SampleSurface.h"

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace nuvek::test {

Profile wavySurface(std::size_t n, double step, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> roughness(0.0, 0.01);
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i) * step;
        v[i] = static_cast<float>(0.5 * std::sin(x / 9.7) + 0.1 * std::sin(x / 1.3) + roughness(random));
    }
    return Profile(std::move(v), step, 0.0);
}

}  // namespace nuvek::test
