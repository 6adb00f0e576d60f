#include "nuvek/SpectralWeighting.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>

#include "LeftToRight.h"
#include "Parallel.h"
#include "WeightedSignal.h"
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
    const double sum = detail::leftToRightSum(input.values.data(), count);
    const detail::WeightedSignal signal =
        detail::weightSignal(input.values.data(), count, count, 0.0f, sum, input.xStep, execution);
    std::vector<float> out(count);
    detail::forEachPiece(
        count, detail::threadsFor(execution.threads, static_cast<double>(count), detail::kSamplesPerThread),
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                out[i] = signal.at(i);
            }
        });
    return Profile(std::move(out), input.xStep, input.xStart);
}

detail::WeightedSignal detail::weightSignal(const float* values, std::size_t count, std::size_t padded,
                                            float fill, double paddedSum, double xStep,
                                            const ExecutionOptions& execution) {
    if (padded > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::invalid_argument("Spectral weighting needs a power-of-two length, got " +
                                    std::to_string(padded));
    }
    const auto n = static_cast<std::int32_t>(padded);
    const float mean = static_cast<float>(paddedSum / static_cast<double>(padded));

    // About 5 N log2 N operations per transform; threads pay from a few million on.
    constexpr double kWorkPerThread = 1 << 22;
    const unsigned threads = detail::threadsFor(
        execution.threads, 5.0 * static_cast<double>(padded) * std::log2(static_cast<double>(padded) + 1.0),
        kWorkPerThread);
    WeightedSignal signal{FftPlan(n, threads, execution.simd), 0.0f};
    FftPlan& plan = signal.plan;
    plan.forwardPadded(values, count, fill);

    // The spectrum is weighted where it lies, and transformed back from there.
    const double df = 1.0 / (xStep * static_cast<double>(n));
    plan.weightBins([df](std::size_t i) {
        const double f = static_cast<double>(i) * df;
        // Above the cut the curve is 0 whatever log and atan give: skip them.
        return f > kCutOffFrequency ? 0.0 : spectralWeight(f);
    });
    plan.inverseInPlace();

    // The signal's mean, from its real parts in order: the one sum here that
    // no thread can share.
    const std::span<const ComplexFloat> work = plan.work();
    double signalSum = 0.0;
    for (const ComplexFloat& z : work) {
        signalSum += static_cast<double>(z.re);
    }
    signal.delta = static_cast<float>(static_cast<double>(mean) - signalSum / static_cast<double>(padded));
    return signal;
}

}  // namespace nuvek
