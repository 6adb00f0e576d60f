#pragma once

#include <cstdint>
#include <vector>

#include "dsp/FftKernels.h"
#include "nuvek/FftPlan.h"

namespace nuvek::test {

// The transform written the straightforward way: every twiddle of a stage is
// formed by complexPower from that stage's (cos, +-sin) of 2*pi / len, and the
// butterflies run one at a time, group after group. Every faster form of the
// plan must give these bits, signs of zero included. It keeps its buffers, so
// repeated transforms allocate nothing, as the plan's did before it was
// vectorised.
class ReferenceFft {
public:
    explicit ReferenceFft(std::int32_t size);

    void forward(const float* samples);
    void inverse(const ComplexFloat* spectrum);
    [[nodiscard]] const std::vector<ComplexFloat>& work() const { return buffer; }

private:
    void runStages(bool inverted);

    std::int32_t size;
    std::vector<ComplexFloat> buffer;
    std::vector<std::int32_t> reversed;
    std::vector<detail::ComplexDouble> twiddles;
};

}  // namespace nuvek::test
