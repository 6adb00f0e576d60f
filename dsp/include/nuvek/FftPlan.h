#pragma once

#include <cstdint>
#include <vector>

namespace nuvek {

struct ComplexFloat {
    float re = 0.0f;
    float im = 0.0f;
};

struct ComplexDouble {
    double re = 0.0;
    double im = 0.0;
};

// base^j by repeated squaring from the lowest bit of j (j >= 0). The twiddles
// are formed this way, so their last bits differ from cos/sin of 2*pi*j/len.
[[nodiscard]] ComplexDouble complexPower(ComplexDouble base, std::int32_t j);

// Entry i is i with its log2(n) low bits reversed; n is a power of two >= 2.
[[nodiscard]] std::vector<std::int32_t> makeBitReversalTable(std::int32_t n);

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

    void forward(const float* samples);
    void inverse(const ComplexFloat* spectrum);
    // The inverse of the spectrum held in `work`, without a second buffer.
    void inverseInPlace();
    [[nodiscard]] std::vector<ComplexFloat> copyWork() const { return work; }

    std::int32_t size;
    std::int32_t stages;
    std::vector<ComplexFloat> work;
    std::vector<std::int32_t> bitReversal;

private:
    void runStages(bool inverted);
    void formTwiddles(std::int32_t stage, bool inverted, unsigned part, unsigned parts);
    void runButterflies(std::int32_t stage, unsigned part, unsigned parts);
    void scaleByInverseSize();

    unsigned threads;

    std::vector<ComplexDouble> twiddles;  // one stage's, reused so transforms allocate nothing
};

}  // namespace nuvek
