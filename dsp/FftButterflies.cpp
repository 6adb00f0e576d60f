/*
 * Runs a stage's butterflies one at a time, in scalar double arithmetic.
 */
#include "dsp/FftKernels.h"

namespace {
#include "dsp/FftButterfly.h"
}  // namespace

namespace nuvek::detail {

void butterfliesPortable(const StageJob& job, std::size_t begin, std::size_t end) {
    // With half = 4, [2, 9) splits into runs of 2, 4 and 1.
    forEachGroupRun(job, begin, end,
                    [&job](ComplexFloat* top, ComplexFloat* bottom, std::size_t j, std::size_t count) {
                        scalarRun(job, top, bottom, j, count);
                    });
}

}  // namespace nuvek::detail
