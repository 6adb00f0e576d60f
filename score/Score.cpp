#include "nuvek/Score.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "ExtremumScan.h"
#include "GaussianForms.h"
#include "LargeBuffer.h"
#include "LeftToRight.h"
#include "Parallel.h"
#include "Ranking.h"
#include "ScoreTrace.h"
#include "WeightedSignal.h"
#include "nuvek/Error.h"
#include "nuvek/GaussianSmooth.h"
#include "nuvek/NumberText.h"
#include "nuvek/SpectralWeighting.h"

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

// Padded with `fill` (the mean of the samples, whose left-to-right sum is
// `sum`), weighted, cut back to length and made mean-free. The padding is
// never stored, and the cut, the mean's restoring and its removal are one
// pass over the transform's output: its two means stay sums in index order.
detail::LargeBuffer<float> weightedSamples(const Profile& profile, double sum, float fill,
                                           const ExecutionOptions& execution, detail::StageTrace* trace) {
    const std::size_t n = profile.values.size();
    const auto padded = static_cast<std::size_t>(paddedLength(n));
    double paddedSum = sum;  // the padded copy's sum goes on from the samples' own
    for (std::size_t i = n; i < padded; ++i) {
        paddedSum += static_cast<double>(fill);
    }
    const detail::WeightedSignal signal =
        detail::weightSignal(profile.values.data(), n, padded, fill, paddedSum, profile.xStep, execution);
    if (trace != nullptr) {
        trace->padded.assign(profile.values.begin(), profile.values.end());
        trace->padded.resize(padded, fill);
        trace->weightedFull.resize(padded);
        for (std::size_t i = 0; i < padded; ++i) {
            trace->weightedFull[i] = signal.at(i);
        }
    }
    double cutSum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        cutSum += static_cast<double>(signal.at(i));
    }
    const auto cutMean = static_cast<double>(static_cast<float>(cutSum / static_cast<double>(n)));
    detail::LargeBuffer<float> weighted(n);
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
    return weighted;
}

// What the analysis keeps of a stage: its samples on the profile's grid.
Profile keptProfile(const detail::LargeBuffer<float>& samples, const Profile& grid) {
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

void checkScorable(const Profile& profile, const AnalysisOptions& options) {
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
    forEachPiece(n, 0, [&](std::size_t begin, std::size_t end) {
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
    checkScorable(profile, options);
    const std::size_t n = profile.values.size();
    const ExecutionOptions& execution = choices.execution;
    const bool keepAll = keep == Keep::Everything;
    Analysis analysis;
    const double sum = leftToRightSum(profile.values.data(), n);
    analysis.mean = sum / static_cast<double>(n);

    std::array<LargeBuffer<float>, 3> bands;
    {
        const LargeBuffer<float> weighted =
            weightedSamples(profile, sum, static_cast<float>(analysis.mean), execution, trace);
        for (std::size_t b = 0; b < 3; ++b) {
            bands[b] = LargeBuffer<float>(n);
            if (choices.referenceSmoothing) {
                smoothReferenceInto(weighted.span(), profile.xStep, kBandWidths[b], bands[b].span());
            } else {
                gaussianSmoothInto(weighted.span(), profile.xStep, kBandWidths[b], execution,
                                   bands[b].span());
            }
        }
        if (keepAll) {
            analysis.weighted = keptProfile(weighted, profile);
            for (std::size_t b = 0; b < 3; ++b) {
                analysis.smoothed[b] = keptProfile(bands[b], profile);
            }
        }
    }
    // Each band is the finer smoothing minus the coarser one as smoothed: band 3
    // is taken against the width-5 smoothing, not against band 2.
    const unsigned threads = execution.threads;
    subtractInPlace(bands[2].span(), bands[1].span(), threads);
    subtractInPlace(bands[1].span(), bands[0].span(), threads);

    const std::array<std::span<const float>, 3> bandSamples{bands[0].span(), bands[1].span(),
                                                            bands[2].span()};
    std::array<std::vector<std::int32_t>, 3> positions;
    for (std::size_t b = 0; b < 3; ++b) {
        positions[b] = extremumPositions(options, bandSamples[b], profile.xStep, threads);
    }
    std::vector<RankKey> keys = rankingKeys(bandSamples, positions);
    if (keepAll) {
        analysis.extrema = describeExtrema(bandSamples, positions, profile);
        for (std::size_t b = 0; b < 3; ++b) {
            analysis.bands[b] = keptProfile(bands[b], profile);
        }
    }
    bands = {};
    rankLargestFirst(keys, threads);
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
