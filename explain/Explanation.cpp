/*
 * Builds an Explanation from a profile and answers the questions the reports ask of it.
 * explainProfile runs the analysis, copies its inputs, works out the scanned range and adds up
 * each band's counted contributions; the methods then look things up in these fields. Bands are
 * numbered from 1, while the arrays start at 0.
 */
#include "explain/Explanation.h"

#include <utility>

#include "nuvek/Score.h"

namespace nuvek::explain {

float Explanation::heightOf(const RankedMagnitude& ranked) const {
    return analysis.bands.at(static_cast<std::size_t>(ranked.band - 1))
        .values.at(static_cast<std::size_t>(ranked.index));
}

std::optional<std::size_t> Explanation::firstUncounted() const {
    for (std::size_t i = 0; i < analysis.ranking.size(); ++i) {
        if (!analysis.ranking[i].counted) {
            return i;
        }
    }
    return std::nullopt;
}

double Explanation::share(int band) const {
    const double s = analysis.weightedSum;
    return s > 0.0 ? bandContribution.at(static_cast<std::size_t>(band - 1)) / s : 0.0;
}

std::string Explanation::resultLine() const {
    return nuvek::resultLine(path, {analysis.mean, analysis.score}, options.thresholded);
}

std::string Explanation::readText() const {
    std::string text;
    for (const auto& [name, value] : read.findings()) {
        text.append(text.empty() ? "" : "; ").append(name).append(" ").append(value);
    }
    return text;
}

namespace {

// The end positions of the extremum search's range, as it forms them: lo =
// edgeMargin / xStep (0 without margins) and hi = (n - 1) - lo, each cut
// toward zero. The analysis has accepted the profile, so 0 <= lo < n - 1.
void setScanEnds(Explanation& e) {
    const double lo = e.options.excludeEdges ? e.options.edgeMargin / e.xStep : 0.0;
    const double hi = static_cast<double>(e.samples) - 1.0 - lo;
    // The cut is not symmetric: 101 samples, a margin of 2.25 and a step of 0.5 give lo 4.5 and hi
    // 95.5, so the range is 4 to 95, with 4 samples left out on one side and 5 on the other.
    e.scanLow = static_cast<std::int32_t>(lo);
    e.scanHigh = static_cast<std::int32_t>(hi);
}

}  // namespace

Explanation explainProfile(const std::string& path, Profile profile, const AnalysisOptions& options) {
    Explanation explanation;
    explanation.analysis = analyse(profile, options);
    explanation.path = path;
    explanation.samples = profile.values.size();
    explanation.xStart = profile.xStart;
    explanation.xStep = profile.xStep;
    explanation.paddedLength = paddedLength(profile.values.size());
    explanation.options = options;
    // Moved only now, because the analysis and the fields above still read the profile.
    explanation.measured = std::move(profile);
    setScanEnds(explanation);
    for (const RankedMagnitude& ranked : explanation.analysis.ranking) {
        // Uncounted entries add nothing to S, so they stay out of the sums that share divides by
        // it.
        if (ranked.counted) {
            explanation.bandContribution.at(static_cast<std::size_t>(ranked.band - 1)) += ranked.contribution;
        }
    }
    return explanation;
}

}  // namespace nuvek::explain
