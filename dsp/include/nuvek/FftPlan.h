#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace nuvek {

struct ComplexFloat {
    float re = 0.0f;
    float im = 0.0f;
};

namespace detail {
enum class ButterflyLanes : unsigned char;
class WorkerTeam;
}  // namespace detail

// Iterative radix-2 decimation-in-time FFT over single-precision data with all
// arithmetic in double. The forward transform uses the positive exponent
// e^(+2*pi*i*n*k/N) and does not scale; the inverse uses the negative one and
// divides by N.
class FftPlan {
public:
    // Throws std::invalid_argument unless size is a power of two of at least 2.
    // The butterflies of a stage are independent; `threads` share them out,
    // each butterfly computed as on one thread, so the bits do not depend on
    // the number of threads.
    explicit FftPlan(std::int32_t size, unsigned threads = 1);
    // The same with a chosen butterfly loop (the widest the processor runs otherwise).
    FftPlan(std::int32_t size, unsigned threads, detail::ButterflyLanes lanes);
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;
    FftPlan(FftPlan&&) noexcept;
    FftPlan& operator=(FftPlan&&) noexcept;
    ~FftPlan();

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
    enum class Load { Samples, Spectrum, InPlace };
    void run(Load load, const void* input);

    std::int32_t points;
    std::int32_t stageCount;
    unsigned threads;
    detail::ButterflyLanes lanes;
    std::vector<ComplexFloat> buffer;
    std::vector<std::int32_t> bitReversal;
    // The forward twiddles of every stage, formed once: the stage whose groups
    // are 2h long holds its twiddle j at [2(h + j)] (real part) and the next
    // place. The inverse uses their conjugates.
    std::vector<double> twiddles;
    // Started by the first transform that shares its work, kept for the next.
    std::unique_ptr<detail::WorkerTeam> team;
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
