#include "nuvek/SpectralWeighting.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "nuvek/FftPlan.h"

namespace nuvek {
namespace {

constexpr double kReferenceFrequency = 0.074;
constexpr double kLogSlope = 1.33;
constexpr double kArctanGain = 0.4;
constexpr double kOffset = 0.617;
constexpr double kCutOffFrequency = 0.5;

}  // namespace

double spectralWeight(double f) {
    double g = kOffset + kArctanGain * std::atan(kLogSlope * std::log(f / kReferenceFrequency));
    if (g < 0.0) {
        g = 0.0;
    } else if (g > 1.0) {
        g = 1.0;
    }
    if (f > kCutOffFrequency) {
        g = 0.0;
    }
    return g;
}

Profile applySpectralWeighting(const Profile& input) {
    const std::size_t count = input.values.size();
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::invalid_argument("Spectral weighting needs a power-of-two length, got " +
                                    std::to_string(count));
    }
    const auto n = static_cast<std::int32_t>(count);
    const float mean = static_cast<float>(profileMean(input));

    FftPlan plan(n);
    plan.forward(input.values.data());
    std::vector<ComplexFloat> spectrum = plan.copyWork();

    const double df = 1.0 / (input.xStep * static_cast<double>(n));
    for (std::size_t i = 0; i < count; ++i) {
        const double f = static_cast<double>(i) * df;
        const double g = spectralWeight(f);
        spectrum[i].re = static_cast<float>(static_cast<double>(spectrum[i].re) * g);
        spectrum[i].im = static_cast<float>(static_cast<double>(spectrum[i].im) * g);
    }
    plan.inverse(spectrum.data());

    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = plan.work[i].re;
    }
    Profile result(std::move(out), input.xStep, input.xStart);

    const float delta = static_cast<float>(static_cast<double>(mean) - profileMean(result));
    for (float& v : result.values) {
        v = static_cast<float>(static_cast<double>(v) + static_cast<double>(delta));
    }
    return result;
}

}  // namespace nuvek
