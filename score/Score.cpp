#include "nuvek/Score.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "ScoreTrace.h"
#include "nuvek/Extrema.h"
#include "nuvek/GaussianSmooth.h"
#include "nuvek/SpectralWeighting.h"

namespace nuvek {
namespace {

constexpr double kPaddingFactor = 1.4;
constexpr double kStopThreshold = 0.05;
constexpr double kScoreFactor = 3.66;

template <typename... Parts>
[[noreturn]] void refuse(const Parts&... parts) {
    std::ostringstream message;
    (message << ... << parts);
    throw message.str();
}

// Band samples are single-precision differences of single-precision samples.
void subtractInPlace(std::vector<float>& finer, const std::vector<float>& coarser) {
    for (std::size_t i = 0; i < finer.size(); ++i) {
        finer[i] = static_cast<float>(static_cast<double>(finer[i]) - static_cast<double>(coarser[i]));
    }
}

// Finite heights near the single-precision limit can still overflow in the
// transform or a band difference; that must not end as a silent score.
constexpr const char* kTooLarge = "Profile heights are too large to analyse";

void requireFinite(const std::vector<float>& values) {
    for (float v : values) {
        if (!std::isfinite(v)) {
            refuse(kTooLarge);
        }
    }
}

std::list<float> extremumMagnitudes(const AnalysisOptions& options, const Profile& band, std::size_t* count) {
    std::list<float> values;
    std::list<std::int32_t> indices;
    findExtrema(options, band, values, indices);
    *count = values.size();
    for (float& v : values) {
        v = std::fabs(v);
    }
    return values;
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
        refuse("Profile needs at least 2 samples, found ", n);
    }
    const double step = profile.xStep;
    if (!(step > 0.0 && std::isfinite(step))) {
        refuse("Profile x spacing must be a positive number, found ", step);
    }
    if (options.excludeEdges) {
        // Both tests: the second is the arithmetic of the extremum search's
        // lower bound, which can fail where the extent itself just passes.
        const double last = static_cast<double>(n - 1);
        const double extent = last * step;
        if (!(extent > options.edgeMargin) || !(options.edgeMargin / step < last)) {
            refuse("Profile is too short: its x extent ", extent, " is not larger than the edge margin ",
                   options.edgeMargin);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(profile.values[i])) {
            refuse("Profile height at pair ", i + 1, " is not a finite number");
        }
    }
    if (paddedLength(n) > std::numeric_limits<std::int32_t>::max()) {
        refuse("Profile is too long: ", n, " samples");
    }
}

double weightedMagnitudeSum(std::list<float> magnitudes, bool thresholded) {
    magnitudes.sort();
    magnitudes.reverse();
    const double threshold = thresholded ? kStopThreshold : 0.0;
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

double computeScore(const Profile& profile, const AnalysisOptions& options, double* mean) {
    return computeScoreTraced(profile, options, mean, nullptr);
}

double computeScoreTraced(const Profile& profile, const AnalysisOptions& options, double* mean,
                          ScoreTrace* trace, const PipelineChoices& choices) {
    checkScorable(profile, options);
    const std::size_t n = profile.values.size();
    const auto padded = static_cast<int>(paddedLength(n));

    *mean = profileMean(profile);
    const float fill = static_cast<float>(*mean);

    Profile weighted;
    {
        const Profile paddedProfile = profile.makePaddedCopy(padded, fill);  // released after the weighting
        weighted = applySpectralWeighting(paddedProfile, choices.transformThreads);
        if (trace != nullptr) {
            trace->padded = paddedProfile.values;
            trace->weightedFull = weighted.values;
        }
    }
    weighted.values.resize(n);
    weighted.values.shrink_to_fit();  // the padding is not needed again
    const float weightedMean = static_cast<float>(profileMean(weighted));
    for (float& v : weighted.values) {
        v = static_cast<float>(static_cast<double>(v) - static_cast<double>(weightedMean));
    }
    requireFinite(weighted.values);

    auto smooth = [&weighted, &choices](double width) {
        return choices.referenceSmoothing ? gaussianSmoothReference(weighted, width)
                                          : gaussianSmooth(weighted, width, choices.smoothing);
    };
    Profile band1 = smooth(50.0);
    const Profile s5 = smooth(5.0);
    Profile band2 = s5;
    subtractInPlace(band2.values, band1.values);
    // Band 3 is taken against the width-5 smoothing itself, not against band 2.
    Profile band3 = smooth(0.5);
    if (trace != nullptr) {
        trace->weighted = weighted.values;
        trace->s50 = band1.values;
        trace->s5 = s5.values;
        trace->s05 = band3.values;
    }
    subtractInPlace(band3.values, s5.values);
    if (trace != nullptr) {
        trace->band2 = band2.values;
        trace->band3 = band3.values;
    }

    std::array<std::size_t, 3> counts{};
    std::list<float> ranking = extremumMagnitudes(options, band3, &counts[2]);
    ranking.splice(ranking.end(), extremumMagnitudes(options, band2, &counts[1]));
    ranking.splice(ranking.end(), extremumMagnitudes(options, band1, &counts[0]));
    if (trace != nullptr) {
        trace->extremaCounts = counts;
    }

    const double score =
        std::sqrt(weightedMagnitudeSum(std::move(ranking), options.thresholded)) * kScoreFactor;
    if (!std::isfinite(score)) {
        refuse(kTooLarge);
    }
    return score;
}

}  // namespace nuvek
