#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "nuvek/AnalysisOptions.h"
#include "nuvek/GaussianSmooth.h"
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

// Which implementations the pipeline runs; every choice gives the same bits.
struct PipelineChoices {
    bool referenceSmoothing = false;  // the direct Gaussian loop
    SmoothingOptions smoothing;
    unsigned transformThreads = 0;  // 0: as many as pay
};

double computeScoreTraced(const Profile& profile, const AnalysisOptions& options, double* mean,
                          ScoreTrace* trace, const PipelineChoices& choices = {});

}  // namespace nuvek
