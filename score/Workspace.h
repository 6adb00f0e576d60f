#pragma once

#include <cstddef>
#include <span>

#include "core/LargeBuffer.h"
#include "dsp/FftKernels.h"

namespace nuvek::detail {

// The memory of one analysis: one block, asked of the system once, each part
// touched first by the threads of the stage that uses it. The transform
// works in all of it: its values, then its twiddles. Once it is done, the
// weighted profile and the three bands take the twiddles' place and the
// Gaussian lays out its rows where the values were, so that no stage after
// the transform faults a page in or hands one back.
class Workspace {
public:
    Workspace(std::size_t samples, std::size_t padded)
        : block_(kBytesPerPadded * padded), samples_(samples), padded_(padded) {}

    [[nodiscard]] FftMemory fft() const {
        return {static_cast<ComplexFloat*>(block_.data()), twiddles(), block_.zeroed()};
    }
    [[nodiscard]] std::span<float> weighted() const { return {afterTransform(), samples_}; }
    // Band 1, 2 or 3 as index 0, 1, 2.
    [[nodiscard]] std::span<float> band(std::size_t b) const {
        return {afterTransform() + (b + 1) * samples_, samples_};
    }
    // Where the transform's values were, free once the weighted profile is out.
    [[nodiscard]] std::span<double> scratch() const { return {static_cast<double*>(block_.data()), padded_}; }

private:
    // A value of two floats and a twiddle of two doubles for each padded sample.
    static constexpr std::size_t kBytesPerPadded = sizeof(ComplexFloat) + 2 * sizeof(double);

    [[nodiscard]] double* twiddles() const {
        return reinterpret_cast<double*>(static_cast<char*>(block_.data()) + sizeof(ComplexFloat) * padded_);
    }
    // Four profiles of `samples` floats fit where 2 padded doubles were.
    [[nodiscard]] float* afterTransform() const { return reinterpret_cast<float*>(twiddles()); }

    LargeBlock block_;
    std::size_t samples_;
    std::size_t padded_;
};

}  // namespace nuvek::detail
