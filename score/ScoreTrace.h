#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "nuvek/AnalysisOptions.h"
#include "nuvek/Profile.h"

namespace nuvek {

// Copies of the pipeline's intermediate samples, for locating a numeric
// difference to one stage.
struct ScoreTrace {
    std::vector<float> padded;
    std::vector<float> weightedFull;  // before the cut
    std::vector<float> weighted;      // cut and mean-free
    std::vector<float> s50;
    std::vector<float> s5;
    std::vector<float> band2;
    std::vector<float> s05;
    std::vector<float> band3;
    std::array<std::size_t, 3> extremaCounts{};
};

double computeScoreTraced(const Profile& profile, const AnalysisOptions& options, double* mean,
                          ScoreTrace* trace);

}  // namespace nuvek
