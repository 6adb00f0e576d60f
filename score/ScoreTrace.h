#pragma once

#include <vector>

#include "nuvek/Analysis.h"
#include "nuvek/AnalysisOptions.h"
#include "nuvek/ExecutionOptions.h"
#include "nuvek/Profile.h"

namespace nuvek::detail {

// Which implementations the pipeline runs; every choice gives the same bits.
struct PipelineChoices {
    bool referenceSmoothing = false;  // the direct Gaussian loop
    ExecutionOptions execution;
};

// What the pipeline keeps: the two numbers only, releasing each stage as soon
// as it has served, or every part of the analysis.
enum class Keep { Score, Everything };

// Copies of the stages that the analysis itself does not keep, for locating a
// numeric difference to one stage.
struct StageTrace {
    std::vector<float> padded;
    std::vector<float> weightedFull;  // before the cut
};

[[nodiscard]] Analysis runPipeline(const Profile& profile, const AnalysisOptions& options,
                                   const PipelineChoices& choices, Keep keep, StageTrace* trace = nullptr);

}  // namespace nuvek::detail
