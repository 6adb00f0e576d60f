#include "nuvek/SpectralWeighting.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>

#include "Parallel.h"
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
    return applySpectralWeighting(input, 0);
}

Profile applySpectralWeighting(const Profile& input, unsigned threads) {
    return applySpectralWeighting(input, ExecutionOptions{threads});
}

Profile applySpectralWeighting(const Profile& input, const ExecutionOptions& execution) {
    const std::size_t count = input.values.size();
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::invalid_argument("Spectral weighting needs a power-of-two length, got " +
                                    std::to_string(count));
    }
    const auto n = static_cast<std::int32_t>(count);
    const float mean = static_cast<float>(profileMean(input));

    // About 5 N log2 N operations per transform; threads pay from a few million on.
    constexpr double kWorkPerThread = 1 << 22;
    const unsigned threads = detail::threadsFor(
        execution.threads, 5.0 * static_cast<double>(count) * std::log2(static_cast<double>(count) + 1.0),
        kWorkPerThread);
    FftPlan plan(n, threads, execution.simd);
    plan.forward(input.values.data());

    // The spectrum is weighted where it lies, and transformed back from there.
    const double df = 1.0 / (input.xStep * static_cast<double>(n));
    plan.weightBins([df](std::size_t i) {
        const double f = static_cast<double>(i) * df;
        // Above the cut the curve is 0 whatever log and atan give: skip them.
        return f > kCutOffFrequency ? 0.0 : spectralWeight(f);
    });
    plan.inverseInPlace();

    std::vector<float> out(count);
    const std::span<const ComplexFloat> signal = plan.work();
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = signal[i].re;
    }
    Profile result(std::move(out), input.xStep, input.xStart);

    const float delta = static_cast<float>(static_cast<double>(mean) - profileMean(result));
    for (float& v : result.values) {
        v = static_cast<float>(static_cast<double>(v) + static_cast<double>(delta));
    }
    return result;
}

}  // namespace nuvek
