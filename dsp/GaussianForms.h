#pragma once

#include <cstddef>
#include <span>

#include "dsp/GaussianKernels.h"
#include "nuvek/ExecutionOptions.h"
#include "nuvek/Profile.h"

// Internal to the Gaussian filter: its two vectorised forms, for tests and
// benchmarks that compare them. Both give the bits of the direct loop.
namespace nuvek::detail {

enum class GaussianForm {
    Fastest,  // interleaved where the cut windows' weights are exact prefix sums, else direct
    Direct,   // lanes of consecutive outputs; edge windows sum their weights tap by tap
};

// The direct loop, one output after the other: the definition that the fast
// forms reproduce bit for bit.
[[nodiscard]] Profile gaussianSmoothReference(const Profile& profile, double width);

[[nodiscard]] Profile gaussianSmoothWith(const Profile& profile, double width,
                                         const ExecutionOptions& options, GaussianForm form);

// The same with the given loops (the lane set's, or another shape of the
// portable lanes in tests); null where the processor lacks the lane set.
[[nodiscard]] Profile smoothWithConvolution(const Profile& profile, double width,
                                            const Convolution* convolution, unsigned threads,
                                            GaussianForm form);

// The same on samples in memory the caller holds, into `out` (as many).
void smoothWithConvolutionInto(std::span<const float> values, double xStep, double width,
                               const Convolution* convolution, unsigned threads, GaussianForm form,
                               std::span<float> out, std::span<double> scratch = {});
void smoothReferenceInto(std::span<const float> values, double xStep, double width, std::span<float> out);

// gaussianSmooth of `values` at spacing `xStep` into `out`, which holds as
// many. `scratch` is memory it may work in where it is large enough (its
// contents are lost), else it takes its own.
void gaussianSmoothInto(std::span<const float> values, double xStep, double width,
                        const ExecutionOptions& options, std::span<float> out,
                        std::span<double> scratch = {});

// Whether, for this width, spacing and length, every sum of the kernel's taps
// is exact, so that the fastest form is the interleaved one.
[[nodiscard]] bool cutWindowWeightsAreExact(double width, double xStep, std::size_t count);

}  // namespace nuvek::detail
