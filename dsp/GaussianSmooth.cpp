#include "nuvek/GaussianSmooth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace nuvek {
namespace {

[[noreturn]] void reject(const char* what, double value) {
    std::ostringstream message;
    message << what << value;
    throw std::invalid_argument(message.str());
}

bool isPositiveFinite(double v) { return v > 0.0 && std::isfinite(v); }

}  // namespace

// The product is formed first: 3 * 0.3 / 0.1 is just below 9 and gives 8.
std::int32_t gaussianHalfLength(double width, double xStep) {
    if (!isPositiveFinite(width)) {
        reject("Gaussian width must be a positive finite number, found ", width);
    }
    if (!isPositiveFinite(xStep)) {
        reject("Gaussian smoothing needs a positive finite x spacing, found ", xStep);
    }
    const double reach = (3.0 * width) / xStep;
    if (!(reach < 2147483648.0)) {
        reject("Gaussian half-length (3 x width / x spacing) does not fit a 32-bit integer: ", reach);
    }
    return static_cast<std::int32_t>(reach);
}

namespace {

// Normalised weights k(0..used-1) of a kernel of half-length n. The raw weights
// are summed over all 2n + 1 taps even when only the first `used` are stored.
std::vector<float> normalisedKernel(double width, double xStep, std::int32_t n, std::size_t used) {
    const double widthSquared = width * width;
    std::vector<float> kernel(used);
    double sum = 0.0;
    for (std::int64_t i = 0; i <= n; ++i) {
        const double t = xStep * static_cast<double>(i);
        const double q = (t * t) / widthSquared;
        const float w = static_cast<float>(std::exp(-q));
        sum += i == 0 ? static_cast<double>(w) : 2.0 * static_cast<double>(w);
        if (static_cast<std::size_t>(i) < used) {
            kernel[static_cast<std::size_t>(i)] = w;
        }
    }
    for (float& k : kernel) {
        k = static_cast<float>(static_cast<double>(k) / sum);
    }
    return kernel;
}

}  // namespace

Profile gaussianSmooth(const Profile& profile, double width) {
    const std::int32_t n = gaussianHalfLength(width, profile.xStep);
    const std::size_t count = profile.values.size();
    // Taps beyond the profile's length never meet a sample.
    const std::size_t used = std::min<std::size_t>(static_cast<std::size_t>(n), count > 0 ? count - 1 : 0) + 1;
    const std::vector<float> kernel = normalisedKernel(width, profile.xStep, n, used);

    const float* v = profile.values.data();
    const auto last = static_cast<std::int64_t>(count) - 1;
    std::vector<float> out(count);
    for (std::int64_t j = 0; j <= last; ++j) {
        const std::int64_t lo = std::max<std::int64_t>(j - n, 0);
        const std::int64_t hi = std::min<std::int64_t>(j + n, last);
        double acc = 0.0;
        double weights = 0.0;
        for (std::int64_t i = lo; i <= hi; ++i) {
            const double k = kernel[static_cast<std::size_t>(j > i ? j - i : i - j)];
            acc += static_cast<double>(v[i]) * k;
            weights += k;
        }
        out[static_cast<std::size_t>(j)] = static_cast<float>(acc / weights);
    }
    return Profile(std::move(out), profile.xStep, profile.xStart);
}

}  // namespace nuvek
