#include "nuvek/SpectralWeighting.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>

#include "core/EngineMath.h"
#include "core/LeftToRight.h"
#include "core/Parallel.h"
#include "dsp/WeightedSignal.h"
#include "nuvek/FftPlan.h"

namespace nuvek {
namespace {

constexpr double kReferenceFrequency = 0.074;
constexpr double kLogSlope = 1.33;
constexpr double kArctanGain = 0.4;
constexpr double kOffset = 0.617;
constexpr double kCutOffFrequency = 0.5;

// The sum of the real parts in pieces on threads: close to the sum in order,
// not its bits.
double sharedSum(std::span<const ComplexFloat> values) {
    const unsigned threads =
        detail::threadsFor(0, static_cast<double>(values.size()), detail::kSamplesPerThread);
    std::vector<double> partial(threads, 0.0);
    detail::runParallel(threads, [&](detail::Crew& crew, unsigned part) {
        const std::size_t begin = values.size() * part / crew.size();
        const std::size_t end = values.size() * (part + 1) / crew.size();
        double sum = 0.0;
        for (std::size_t i = begin; i < end; ++i) {
            sum += static_cast<double>(values[i].re);
        }
        partial[part] = sum;
    });
    double sum = 0.0;
    for (const double p : partial) {
        sum += p;
    }
    return sum;
}

// The curve before its clamp and cut.
double unclampedWeight(double f) {
    return kOffset + kArctanGain * detail::engineAtan(kLogSlope * detail::engineLog(f / kReferenceFrequency));
}

// Every step of the curve is monotonic in f: a division and products by
// positive constants, a sum, each rounded to nearest, and a correctly rounded
// logarithm and arctangent. So from the smallest double f whose curve reaches
// 1, every f gives 1 up to the cut, and those bins need no logarithm and no
// arctangent. The C library's functions make no such promise: with them
// every bin is evaluated.
double curveReachesOne() {
    if (detail::libraryMath()) {
        return std::numeric_limits<double>::infinity();
    }
    static const double first = [] {
        // Doubles of one sign are ordered as their bit patterns.
        auto bits = [](double x) {
            std::uint64_t u;
            std::memcpy(&u, &x, sizeof u);
            return u;
        };
        auto value = [](std::uint64_t u) {
            double x;
            std::memcpy(&x, &u, sizeof x);
            return x;
        };
        std::uint64_t below = bits(kReferenceFrequency);  // 0.617 there
        std::uint64_t reaches = bits(kCutOffFrequency);   // about 1.09 there
        while (reaches - below > 1) {
            const std::uint64_t middle = below + (reaches - below) / 2;
            (unclampedWeight(value(middle)) >= 1.0 ? reaches : below) = middle;
        }
        return value(reaches);
    }();
    return first;
}

}  // namespace

double spectralWeight(double f) {
    double g =
        kOffset + kArctanGain * detail::engineAtan(kLogSlope * detail::engineLog(f / kReferenceFrequency));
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
    const detail::WeightedSignal signal = detail::weightSignal(
        detail::weightingPlan(count, execution), input.values.data(), count, 0.0f, sum, input.xStep);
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

double detail::restoredSum(std::span<const ComplexFloat> signal, std::size_t count, float delta) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += static_cast<double>(
            static_cast<float>(static_cast<double>(signal[i].re) + static_cast<double>(delta)));
    }
    return sum;
}

FftPlan detail::weightingPlan(std::size_t padded, const ExecutionOptions& execution,
                              const FftMemory* memory) {
    if (padded > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::invalid_argument("Spectral weighting needs a power-of-two length, got " +
                                    std::to_string(padded));
    }
    const auto n = static_cast<std::int32_t>(padded);
    const unsigned threads = detail::transformThreads(padded, execution.threads);
    return memory == nullptr ? FftPlan(n, threads, execution.simd)
                             : FftPlan(n, threads, execution.simd, *memory);
}

detail::WeightedSignal detail::weightSignal(FftPlan plan_, const float* values, std::size_t count, float fill,
                                            double paddedSum, double xStep,
                                            const WhileTheMeanIsSummed& meanwhile) {
    const auto n = plan_.size();
    const float mean = static_cast<float>(paddedSum / static_cast<double>(n));
    WeightedSignal signal{std::move(plan_), 0.0f};
    FftPlan& plan = signal.plan;
    plan.forwardPadded(values, count, fill);

    // The spectrum is weighted where it lies, and transformed back from there.
    const double df = 1.0 / (xStep * static_cast<double>(n));
    const double one = curveReachesOne();
    plan.inverseInPlaceWeighted([df, one](std::size_t i) {
        const double f = static_cast<double>(i) * df;
        // Above the cut the curve is 0 whatever log and atan give, and from
        // `one` up to the cut it is 1: skip them.
        if (f > kCutOffFrequency) {
            return 0.0;
        }
        return f >= one ? 1.0 : spectralWeight(f);
    });

    const std::span<const ComplexFloat> work = plan.work();
    if (meanwhile) {
        meanwhile(work,
                  static_cast<float>(static_cast<double>(mean) - sharedSum(work) / static_cast<double>(n)));
    }
    // The signal's mean, from its real parts in order: the one sum here that
    // no thread can share.
    double signalSum = 0.0;
    for (const ComplexFloat& z : work) {
        signalSum += static_cast<double>(z.re);
    }
    signal.delta = static_cast<float>(static_cast<double>(mean) - signalSum / static_cast<double>(n));
    return signal;
}

}  // namespace nuvek
