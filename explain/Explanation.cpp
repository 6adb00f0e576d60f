#include "Explanation.h"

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

Explanation explainProfile(const std::string& path, const Profile& profile, const AnalysisOptions& options) {
    Explanation explanation;
    explanation.analysis = analyse(profile, options);
    explanation.path = path;
    explanation.samples = profile.values.size();
    explanation.xStart = profile.xStart;
    explanation.xStep = profile.xStep;
    explanation.paddedLength = paddedLength(profile.values.size());
    explanation.options = options;
    for (const RankedMagnitude& ranked : explanation.analysis.ranking) {
        if (ranked.counted) {
            explanation.bandContribution.at(static_cast<std::size_t>(ranked.band - 1)) += ranked.contribution;
        }
    }
    return explanation;
}

}  // namespace nuvek::explain
