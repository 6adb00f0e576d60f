#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "nuvek/AnalysisOptions.h"
#include "nuvek/ExecutionOptions.h"
#include "nuvek/Profile.h"

namespace nuvek {

// The Gaussian widths, in x units, whose differences form bands 1, 2 and 3.
inline constexpr std::array<double, 3> kBandWidths{50.0, 5.0, 0.5};

// A local extremum of one band: a maximum above zero or a minimum below zero.
struct Extremum {
    std::int32_t index = 0;  // sample position in the band
    double x = 0.0;          // xStart + index * xStep
    float height = 0.0f;     // signed band value
    int band = 0;            // 1, 2 or 3
};

// One magnitude of the score's ranking, largest first.
struct RankedMagnitude {
    std::size_t rank = 0;  // 1 for the largest magnitude, whose weight is 1
    int band = 0;
    std::int32_t index = 0;
    double x = 0.0;
    float magnitude = 0.0f;
    // 2^(1-rank) and magnitude * 2^(1-rank) as the sum forms them, with the
    // divisor doubled in double: from rank 1025 on it overflows and both are 0.
    double weight = 0.0;
    double contribution = 0.0;  // whether counted or not

    bool counted = false;  // false from the first magnitude below the threshold on
};

// Everything the score is made of.
struct Analysis {
    double mean = 0.0;         // of the loaded samples
    double weightedSum = 0.0;  // S: the counted contributions added in rank order
    double score = 0.0;        // 3.66 * sqrt(S)

    Profile weighted;                 // frequency-weighted, cut to length, mean-free
    std::array<Profile, 3> smoothed;  // the weighted profile smoothed at kBandWidths
    // Band 1 is smoothed[0]; band 2 smoothed[1] - smoothed[0]; band 3 smoothed[2] - smoothed[1].
    std::array<Profile, 3> bands;
    std::array<std::vector<Extremum>, 3> extrema;  // per band, in the order found; a double append twice
    std::vector<RankedMagnitude> ranking;
};

// The whole analysis with all its parts. analyse(...).score and .mean are
// the bits computeScore gives. Throws nuvek::Error for a profile that has no
// score (see checkScorable), and std::invalid_argument when `execution` asks
// for an instruction set this processor cannot run.
[[nodiscard]] Analysis analyse(const Profile& profile, const AnalysisOptions& options,
                               const ExecutionOptions& execution = {});

}  // namespace nuvek
