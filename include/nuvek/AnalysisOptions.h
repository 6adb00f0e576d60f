#pragma once

namespace nuvek {

struct AnalysisOptions {
    bool thresholded = false;  // stop the weighted sum at the first magnitude below 0.05
    bool excludeEdges = true;  // leave edgeMargin x units out of the extremum search at each end
    double edgeMargin = 5.0;
};

}  // namespace nuvek
