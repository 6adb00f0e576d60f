#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace nuvek {

struct ComplexFloat {
    float re = 0.0f;
    float im = 0.0f;
};

// Iterative radix-2 decimation-in-time FFT over single-precision data with all
// arithmetic in double. The forward transform uses the positive exponent
// e^(+2*pi*i*n*k/N) and does not scale; the inverse uses the negative one and
// divides by N.
class FftPlan {
public:
    // Throws std::invalid_argument unless size is a power of two of at least 2.
    // The butterflies of a stage are independent; `threads` share them out,
    // each butterfly computed as on one thread.
    explicit FftPlan(std::int32_t size, unsigned threads = 1);
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;
    FftPlan(FftPlan&&) = default;
    FftPlan& operator=(FftPlan&&) = default;
    ~FftPlan() = default;

    // `samples` and `spectrum` hold size() values.
    void forward(const float* samples);
    void inverse(const ComplexFloat* spectrum);
    // The inverse of the spectrum held in the work buffer, without a second buffer.
    void inverseInPlace();

    // Multiplies both parts of bin i of the work buffer by gain(i) (a double),
    // in double, each rounded to single precision when stored back.
    template <typename Gain>
    void weightBins(Gain gain);

    [[nodiscard]] std::int32_t size() const { return points; }
    // log2(size()): the number of butterfly stages.
    [[nodiscard]] std::int32_t stages() const { return stageCount; }
    // The last transform's result, in natural order; zero before the first.
    [[nodiscard]] std::span<const ComplexFloat> work() const { return buffer; }
    [[nodiscard]] std::vector<ComplexFloat> copyWork() const { return buffer; }

private:
    void runStages(bool inverted);
    void formTwiddles(std::int32_t stage, bool inverted, unsigned part, unsigned parts);
    void runButterflies(std::int32_t stage, unsigned part, unsigned parts);
    void scaleByInverseSize();

    std::int32_t points;
    std::int32_t stageCount;
    unsigned threads;
    std::vector<ComplexFloat> buffer;
    std::vector<std::int32_t> bitReversal;
    std::vector<double> twiddles;  // one stage's, re and im in turn, reused so transforms allocate nothing
};

template <typename Gain>
void FftPlan::weightBins(Gain gain) {
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        const double g = gain(i);
        buffer[i].re = static_cast<float>(static_cast<double>(buffer[i].re) * g);
        buffer[i].im = static_cast<float>(static_cast<double>(buffer[i].im) * g);
    }
}

}  // namespace nuvek
