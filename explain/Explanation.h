#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "nuvek/Analysis.h"
#include "nuvek/AnalysisOptions.h"
#include "nuvek/Profile.h"
#include "nuvek/ProfileReader.h"

namespace nuvek::explain {

// One analysed profile with what every report of it shows.
struct Explanation {
    std::string path;
    std::size_t samples = 0;
    double xStart = 0.0;
    double xStep = 0.0;
    std::int64_t paddedLength = 0;
    AnalysisOptions options;
    Analysis analysis;
    // Each band's counted contributions, added in rank order.
    std::array<double, 3> bandContribution{};
    // What the reader found and did (format, columns, units, ...) and its warnings.
    ReadReport read;

    // x of the last sample: the right end of every plot.
    [[nodiscard]] double xEnd() const { return xStart + static_cast<double>(samples - 1) * xStep; }
    // The signed band value of a ranked magnitude.
    [[nodiscard]] float heightOf(const RankedMagnitude& ranked) const;
    // The position in the ranking of the first magnitude the sum left out (thresholded runs).
    [[nodiscard]] std::optional<std::size_t> firstUncounted() const;
    // A band's share of S, 0 when S is 0.
    [[nodiscard]] double share(int band) const;
    // The line nuvek prints for this profile: path, mean, score (and "thresholded").
    [[nodiscard]] std::string resultLine() const;
    // The reader's findings as one text: "format text; delimiter comma; ...".
    [[nodiscard]] std::string readText() const;
};

// Runs the analysis; throws what analyse throws.
[[nodiscard]] Explanation explainProfile(const std::string& path, const Profile& profile,
                                         const AnalysisOptions& options);

// Rank as the reports show it: 1 for the largest magnitude, whose weight is 1.
[[nodiscard]] inline std::size_t shownRank(const RankedMagnitude& ranked) {
    return ranked.rank + 1;
}

}  // namespace nuvek::explain
