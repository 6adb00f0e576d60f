#include "nuvek/Score.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "core/LeftToRight.h"
#include "core/Parallel.h"
#include "dsp/GaussianForms.h"
#include "dsp/WeightedSignal.h"
#include "nuvek/Error.h"
#include "nuvek/FftPlan.h"
#include "nuvek/GaussianSmooth.h"
#include "nuvek/NumberText.h"
#include "nuvek/SpectralWeighting.h"
#include "score/ExtremumScan.h"
#include "score/Ranking.h"
#include "score/ScoreTrace.h"
#include "score/Workspace.h"

namespace nuvek {
namespace {

constexpr double kPaddingFactor = 1.4;
constexpr double kScoreFactor = 3.66;

// Numbers in messages are the shortest decimal that reads back as the same
// double: an extent of 5.0000000001 must not be shown as a margin's 5.
template <typename Part>
void appendPart(std::string& message, const Part& part) {
    if constexpr (std::is_floating_point_v<Part>) {
        message += shortestDecimal(part);
    } else if constexpr (std::is_integral_v<Part>) {
        message += std::to_string(part);
    } else {
        message += part;
    }
}

template <typename... Parts>
[[noreturn]] void refuse(ErrorCode code, const Parts&... parts) {
    std::string message;
    (appendPart(message, parts), ...);
    throw Error(code, message);
}

// Runs body(begin, end) on contiguous pieces of [0, n) on as many threads as
// pay (or `threads`). Each sample's result depends on that sample alone, so
// the pieces give the bits of one loop. body must not throw.
template <typename Body>
void forEachPiece(std::size_t n, unsigned threads, const Body& body) {
    detail::forEachPiece(n, detail::threadsFor(threads, static_cast<double>(n), detail::kSamplesPerThread),
                         body);
}

// Band samples are single-precision differences of single-precision samples.
void subtractInPlace(std::span<float> finer, std::span<const float> coarser, unsigned threads) {
    forEachPiece(finer.size(), threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            finer[i] = static_cast<float>(static_cast<double>(finer[i]) - static_cast<double>(coarser[i]));
        }
    });
}

// Finite heights near the single-precision limit can still overflow in the
// transform or a band difference; that must not end as a silent score.
constexpr const char* kTooLarge = "Profile heights are too large to analyse";

// The threads a run of `samples` may hand work to beside this one: none where
// there is no other, or where the work is so short that waking a thread
// costs more.
unsigned threadsToSpare(const ExecutionOptions& execution, std::size_t samples) {
    constexpr std::size_t kWorthAThread = std::size_t{1} << 18;
    return samples < kWorthAThread
               ? 1
               : detail::threadsFor(execution.threads, std::numeric_limits<double>::infinity(), 1.0);
}

// The cut profile's sum for each offset the restoring may have: the offset
// a sum in another order gives, and the floats either side of it, each
// formed on a thread of its own while the offset itself is summed in order.
class GuessedCutSums {
public:
    void start(std::span<const ComplexFloat> signal, std::size_t count, float likely) {
        const float infinity = std::numeric_limits<float>::infinity();
        deltas_ = {likely, std::nextafter(likely, -infinity), std::nextafter(likely, infinity)};
        for (std::size_t k = 0; k < deltas_.size(); ++k) {
            sums_[k].emplace(
                [signal, count, delta = deltas_[k]] { return detail::restoredSum(signal, count, delta); });
        }
    }

    // The sum for `delta`, if it was guessed.
    [[nodiscard]] std::optional<double> take(float delta) {
        for (std::size_t k = 0; k < deltas_.size(); ++k) {
            // The same bits: -0 and +0, and each NaN, are told apart.
            if (sums_[k] && std::bit_cast<std::uint32_t>(deltas_[k]) == std::bit_cast<std::uint32_t>(delta)) {
                return sums_[k]->get();
            }
        }
        return std::nullopt;
    }

private:
    std::array<float, 3> deltas_{};
    std::array<std::optional<detail::InBackground<double>>, 3> sums_;
};

// Padded with `fill` (the mean of the samples) to the plan's size, weighted
// on it, cut back to length and made mean-free. `paddedSum` is the padded
// samples' sum in index order. The padding is never stored, and the cut, the
// mean's restoring and its removal are one pass over the transform's output:
// its two means stay sums in index order.
void weightedSamples(const Profile& profile, FftPlan plan, double paddedSum, float fill,
                     const ExecutionOptions& execution, const detail::Workspace& workspace,
                     detail::StageTrace* trace) {
    const std::size_t n = profile.values.size();
    const auto padded = static_cast<std::size_t>(plan.size());
    // The cut profile's mean needs the restoring offset, which the signal's
    // mean gives at the end of a sum in order; with threads to spare it is
    // summed meanwhile for the offsets it may have.
    GuessedCutSums guesses;
    detail::WhileTheMeanIsSummed meanwhile;
    if (threadsToSpare(execution, n) >= 4) {
        meanwhile = [&](std::span<const ComplexFloat> output, float likely) {
            guesses.start(output, n, likely);
        };
    }
    const detail::WeightedSignal signal = detail::weightSignal(std::move(plan), profile.values.data(), n,
                                                               fill, paddedSum, profile.xStep, meanwhile);
    if (trace != nullptr) {
        trace->padded.assign(profile.values.begin(), profile.values.end());
        trace->padded.resize(padded, fill);
        trace->weightedFull.resize(padded);
        for (std::size_t i = 0; i < padded; ++i) {
            trace->weightedFull[i] = signal.at(i);
        }
    }
    const std::optional<double> guessed = guesses.take(signal.delta);
    const double cutSum = guessed ? *guessed : detail::restoredSum(signal.plan.work(), n, signal.delta);
    const auto cutMean = static_cast<double>(static_cast<float>(cutSum / static_cast<double>(n)));
    const std::span<float> weighted = workspace.weighted();
    std::atomic<bool> finite{true};
    forEachPiece(n, execution.threads, [&](std::size_t begin, std::size_t end) {
        bool pieceFinite = true;
        for (std::size_t i = begin; i < end; ++i) {
            weighted[i] = static_cast<float>(static_cast<double>(signal.at(i)) - cutMean);
            pieceFinite &= std::isfinite(weighted[i]);
        }
        if (!pieceFinite) {
            finite = false;
        }
    });
    if (!finite) {
        refuse(ErrorCode::TooLarge, kTooLarge);
    }
}

// What the analysis keeps of a stage: its samples on the profile's grid.
Profile keptProfile(std::span<const float> samples, const Profile& grid) {
    return Profile(std::vector<float>(samples.begin(), samples.end()), grid.xStep, grid.xStart);
}

}  // namespace

std::int64_t paddedLength(std::size_t n) {
    const double a = static_cast<double>(n) * kPaddingFactor;
    std::int64_t padded = 2;
    while (static_cast<double>(padded) < a) {
        padded *= 2;
    }
    return padded;
}

namespace {

// checkScorable, its scan for heights that are not finite on up to `threads`
// threads (0: as many as pay).
void checkScorableOn(const Profile& profile, const AnalysisOptions& options, unsigned threads) {
    const std::size_t n = profile.values.size();
    if (n < 2) {
        refuse(ErrorCode::TooFewSamples, "Profile needs at least 2 samples, found ", n);
    }
    const double step = profile.xStep;
    if (!(step > 0.0 && std::isfinite(step))) {
        refuse(ErrorCode::BadSpacing, "Profile x spacing must be a positive number, found ", step);
    }
    if (options.excludeEdges) {
        // Both tests: the second is the arithmetic of the extremum search's
        // lower bound, which can fail where the extent itself just passes.
        const double last = static_cast<double>(n - 1);
        const double extent = last * step;
        if (!(extent > options.edgeMargin) || !(options.edgeMargin / step < last)) {
            refuse(ErrorCode::TooShort, "Profile is too short: its x extent ", extent,
                   " is not larger than the edge margin ", options.edgeMargin);
        }
    }
    // Each piece looks for its first height that is not finite; the first of those is reported.
    std::atomic<std::size_t> firstNotFinite{n};
    forEachPiece(n, detail::threadsFor(threads, static_cast<double>(n), detail::kSamplesPerThread),
                 [&](std::size_t begin, std::size_t end) {
                     bool finite = true;
                     for (std::size_t i = begin; i < end; ++i) {
                         finite &= std::isfinite(profile.values[i]);
                     }
                     for (std::size_t i = begin; !finite && i < end; ++i) {
                         if (!std::isfinite(profile.values[i])) {
                             std::size_t seen = firstNotFinite.load();
                             while (i < seen && !firstNotFinite.compare_exchange_weak(seen, i)) {
                             }
                             break;
                         }
                     }
                 });
    if (const std::size_t first = firstNotFinite.load(); first < n) {
        refuse(ErrorCode::HeightNotFinite, "Profile height at pair ", first + 1, " is not a finite number");
    }
    if (paddedLength(n) > std::numeric_limits<std::int32_t>::max()) {
        refuse(ErrorCode::TooLong, "Profile is too long: ", n, " samples");
    }
}

}  // namespace

void checkScorable(const Profile& profile, const AnalysisOptions& options) {
    checkScorableOn(profile, options, 0);
}

double detail::weightedMagnitudeSum(std::list<float> magnitudes, bool thresholded) {
    magnitudes.sort();
    magnitudes.reverse();
    const double threshold = detail::stopThreshold(thresholded);
    double sum = 0.0;
    double weight = 1.0;
    for (float v : magnitudes) {
        if (static_cast<double>(v) < threshold) {
            break;
        }
        sum += static_cast<double>(v) / weight;
        weight *= 2.0;
    }
    return sum;
}

Analysis detail::runPipeline(const Profile& profile, const AnalysisOptions& options,
                             const PipelineChoices& choices, Keep keep, StageTrace* trace) {
    checkScorableOn(profile, options, choices.execution.threads);
    const std::size_t n = profile.values.size();
    const ExecutionOptions& execution = choices.execution;
    const bool keepAll = keep == Keep::Everything;
    Analysis analysis;
    const auto padded = static_cast<std::size_t>(paddedLength(n));
    const Workspace workspace(n, padded);
    const FftMemory memory = workspace.fft();
    // The means are sums in index order, which no thread can share: this
    // thread forms them while the pool forms the transform's twiddles.
    auto sumsAndPlan = [&](auto formPlan) {
        const double sum = leftToRightSum(profile.values.data(), n);
        analysis.mean = sum / static_cast<double>(n);
        const auto fill = static_cast<float>(analysis.mean);
        // The padded copy's sum goes on from the samples' own.
        const double paddedSum = repeatedSum(sum, fill, padded - n);
        weightedSamples(profile, formPlan(), paddedSum, fill, execution, workspace, trace);
    };
    if (threadsToSpare(execution, n) < 2) {
        sumsAndPlan([&] { return weightingPlan(padded, execution, &memory); });
    } else {
        InBackground<FftPlan> planning([&] { return weightingPlan(padded, execution, &memory); });
        sumsAndPlan([&] { return planning.get(); });
    }
    const std::span<const float> weighted = workspace.weighted();
    const std::array<std::span<float>, 3> bands{workspace.band(0), workspace.band(1), workspace.band(2)};
    for (std::size_t b = 0; b < 3; ++b) {
        if (choices.referenceSmoothing) {
            smoothReferenceInto(weighted, profile.xStep, kBandWidths[b], bands[b]);
        } else {
            gaussianSmoothInto(weighted, profile.xStep, kBandWidths[b], execution, bands[b],
                               workspace.scratch());
        }
    }
    if (keepAll) {
        analysis.weighted = keptProfile(weighted, profile);
        for (std::size_t b = 0; b < 3; ++b) {
            analysis.smoothed[b] = keptProfile(bands[b], profile);
        }
    }
    // Each band is the finer smoothing minus the coarser one as smoothed: band 3
    // is taken against the width-5 smoothing, not against band 2.
    const unsigned threads = execution.threads;
    subtractInPlace(bands[2], bands[1], threads);
    subtractInPlace(bands[1], bands[0], threads);

    const std::array<std::span<const float>, 3> bandSamples{bands[0], bands[1], bands[2]};
    std::array<std::vector<std::int32_t>, 3> positions;
    for (std::size_t b = 0; b < 3; ++b) {
        positions[b] = extremumPositions(options, bandSamples[b], profile.xStep, threads);
    }
    // The score needs only the ranks that reach it; the analysis all of them.
    std::vector<RankKey> keys = keepAll ? rankingKeys(bandSamples, positions)
                                        : largestRanked(bandSamples, positions, kRanksThatCount, threads);
    if (keepAll) {
        analysis.extrema = describeExtrema(bandSamples, positions, profile);
        for (std::size_t b = 0; b < 3; ++b) {
            analysis.bands[b] = keptProfile(bands[b], profile);
        }
    }
    if (keepAll) {
        rankLargestFirst(keys, threads);
    }
    analysis.weightedSum =
        weightedSum(keys, options.thresholded, keepAll ? &analysis.ranking : nullptr, profile);

    analysis.score = std::sqrt(analysis.weightedSum) * kScoreFactor;
    if (!std::isfinite(analysis.score)) {
        refuse(ErrorCode::TooLarge, kTooLarge);
    }
    return analysis;
}

Analysis analyse(const Profile& profile, const AnalysisOptions& options, const ExecutionOptions& execution) {
    return detail::runPipeline(profile, options, {false, execution}, detail::Keep::Everything);
}

ScoreResult score(const Profile& profile, const AnalysisOptions& options, const ExecutionOptions& execution) {
    const Analysis analysis = detail::runPipeline(profile, options, {false, execution}, detail::Keep::Score);
    return {analysis.mean, analysis.score};
}

std::string resultLine(const std::string& path, const ScoreResult& result, bool thresholded) {
    std::string line = path + '\t' + sixDigits(result.mean) + '\t' + sixDigits(result.score);
    if (thresholded) {
        line += "\tthresholded";
    }
    return line;
}

double computeScore(const Profile& profile, const AnalysisOptions& options, double* mean) {
    if (mean == nullptr) {
        throw std::invalid_argument("computeScore needs somewhere to write the mean");
    }
    const ScoreResult result = score(profile, options);
    *mean = result.mean;
    return result.score;
}

}  // namespace nuvek
