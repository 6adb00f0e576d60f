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
    Profile measured;  // the heights as read
    Analysis analysis;
    // Each band's counted contributions, added in rank order.
    std::array<double, 3> bandContribution{};
    // What the reader found and did (format, columns, units, ...) and its warnings.
    ReadReport read;
    // The two ends of every band's scanned range: the extremum search tests
    // them against their one inner neighbour only, so a sample there on a
    // slope that rises on into the edge margin counts as an extremum.
    std::int32_t scanLow = 0;
    std::int32_t scanHigh = 0;

    // x of the last sample: the right end of every plot.
    [[nodiscard]] double xEnd() const { return xStart + static_cast<double>(samples - 1) * xStep; }
    // The signed band value of a ranked magnitude.
    [[nodiscard]] float heightOf(const RankedMagnitude& ranked) const;
    // The position in the ranking of the first magnitude the sum left out (thresholded runs).
    [[nodiscard]] std::optional<std::size_t> firstUncounted() const;
    // A band's share of S, 0 when S is 0.
    [[nodiscard]] double share(int band) const;
    // Whether an extremum lies at an end of the scanned range.
    [[nodiscard]] bool atScanEnd(std::int32_t index) const { return index == scanLow || index == scanHigh; }
    // The line nuvek prints for this profile: path, mean, score (and "thresholded").
    [[nodiscard]] std::string resultLine() const;
    // The reader's findings as one text: "format text; delimiter comma; ...".
    [[nodiscard]] std::string readText() const;
};

// Runs the analysis and keeps the profile; throws what analyse throws.
[[nodiscard]] Explanation explainProfile(const std::string& path, Profile profile,
                                         const AnalysisOptions& options);

// The sentence every report gives an extremum at an end of the scanned range.
inline constexpr const char* kAtScanEnd = "at the end of the scanned range, counted as an extremum";

}  // namespace nuvek::explain
