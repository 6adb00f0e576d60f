#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "nuvek/AnalysisOptions.h"
#include "nuvek/ExecutionOptions.h"
#include "nuvek/Profile.h"
#include "nuvek/Reference.h"  // computeScore, for callers of 1.0

namespace nuvek {

// The mean of the loaded samples and the score, as the result line shows them.
struct ScoreResult {
    double mean = 0.0;
    double score = 0.0;
};

// The whole analysis, keeping only its two numbers: pads the profile with its
// mean to a power of two, weights it in the frequency domain, cuts it back and
// removes its mean, splits it into bands with Gaussian widths 50, 5 and 0.5,
// ranks the magnitudes of the bands' extrema and returns
// 3.66 * sqrt(sum of m(k) / 2^k).
//
// Profiles that have no score are refused with nuvek::Error before any
// analysis (see checkScorable).
[[nodiscard]] ScoreResult score(const Profile& profile, const AnalysisOptions& options,
                                const ExecutionOptions& execution = {});

// The line nuvek prints for a scored profile, without its line end: the path,
// a tab, the mean, a tab, the score (both with six significant digits), and a
// tab and "thresholded" when the sum was thresholded.
[[nodiscard]] std::string resultLine(const std::string& path, const ScoreResult& result, bool thresholded);

// Throws nuvek::Error when the profile has no defined score: fewer than 2
// samples, an x spacing that is not a positive number, an x extent that leaves
// no room inside the edge margins, a height that is not finite, or a length
// whose padded length overflows a 32-bit integer.
void checkScorable(const Profile& profile, const AnalysisOptions& options);

// The smallest power of two, at least 2, not below 1.4 * n.
[[nodiscard]] std::int64_t paddedLength(std::size_t n);

}  // namespace nuvek
