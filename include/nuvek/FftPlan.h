#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "nuvek/ExecutionOptions.h"

namespace nuvek {

struct ComplexFloat {
    float re = 0.0f;
    float im = 0.0f;
};

namespace detail {
struct StageJob;
struct FftMemory;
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
    // At most usableProcessors() threads take part, whatever is asked; with
    // `execution.threads` 0, as many as the size pays for, as everywhere else.
    explicit FftPlan(std::int32_t size, const ExecutionOptions& execution = {});
    // The same on `threads` threads, 1 for 0 (nuvek 1.0's meaning of 0).
    FftPlan(std::int32_t size, unsigned threads);
    // The same with the butterflies of a chosen instruction set (the widest
    // the processor runs otherwise); std::invalid_argument where the
    // processor cannot run it.
    FftPlan(std::int32_t size, unsigned threads, SimdLevel simd);
    // The same on memory the library lends it (its analysis reuses the
    // memory for the stages after the transform).
    FftPlan(std::int32_t size, unsigned threads, SimdLevel simd, const detail::FftMemory& memory);
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;
    FftPlan(FftPlan&&) noexcept;
    FftPlan& operator=(FftPlan&&) noexcept;
    ~FftPlan();

    // `samples` and `spectrum` hold size() values.
    void forward(const float* samples);
    // The forward transform of `count` samples (at most size()) followed by
    // size() - count copies of `fill`, without a padded copy of them.
    void forwardPadded(const float* samples, std::size_t count, float fill);
    void inverse(const ComplexFloat* spectrum);
    // The inverse of the spectrum held in the work buffer, without a second buffer.
    void inverseInPlace();
    // weightBins(gain) followed by inverseInPlace(), with one pass over the
    // spectrum less: each bin is weighted as the inverse moves it into place.
    // The threads wait for each other's bins, so gain must not throw.
    template <typename Gain>
    void inverseInPlaceWeighted(const Gain& gain);

    // Multiplies both parts of bin i of the work buffer by gain(i) (a double),
    // in double, each rounded to single precision when stored back. The bins
    // are shared among the plan's threads, so gain must be safe to call from
    // several at once and must not throw.
    template <typename Gain>
    void weightBins(Gain gain);

    [[nodiscard]] std::int32_t size() const { return points; }
    // log2(size()): the number of butterfly stages.
    [[nodiscard]] std::int32_t stages() const { return stageCount; }
    // The last transform's result, in natural order; zero before the first.
    [[nodiscard]] std::span<const ComplexFloat> work() const {
        return {buffer, static_cast<std::size_t>(points)};
    }
    [[nodiscard]] std::vector<ComplexFloat> copyWork() const { return {buffer, buffer + points}; }

private:
    enum class Load { Samples, Spectrum, InPlace };
    // A gain of inverseInPlaceWeighted, without its type.
    struct BinGain {
        const void* context;
        double (*at)(const void* context, std::size_t bin);
    };
    void run(Load load, const void* input, std::size_t count = 0, float fill = 0.0f,
             const BinGain* gain = nullptr);
    // Runs body(begin, end) over parts of [0, count), on the plan's threads.
    void share(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body) const;
    // Whether the plan shares its work out at all.
    [[nodiscard]] bool threaded() const;
    void setUp(SimdLevel simd, const detail::FftMemory* memory);

    // The work buffer and the twiddles, on memory that the threads touch
    // first, each its own part.
    struct Storage;

    std::int32_t points;
    std::int32_t stageCount;
    unsigned threads;
    void (*butterflies)(const detail::StageJob& job, std::size_t begin, std::size_t end);
    std::unique_ptr<Storage> storage;
    ComplexFloat* buffer = nullptr;
    // The forward twiddles of every stage, formed once: the stage whose groups
    // are 2h long holds its twiddle j at [2(h + j)] (real part) and the next
    // place. The inverse uses their conjugates.
    double* twiddles = nullptr;
};

template <typename Gain>
void FftPlan::inverseInPlaceWeighted(const Gain& gain) {
    const BinGain erased{&gain, [](const void* context, std::size_t bin) {
                             return (*static_cast<const Gain*>(context))(bin);
                         }};
    run(Load::InPlace, nullptr, 0, 0.0f, &erased);
}

template <typename Gain>
void FftPlan::weightBins(Gain gain) {
    ComplexFloat* bins = buffer;
    share(static_cast<std::size_t>(points), [bins, &gain](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const double g = gain(i);
            bins[i].re = static_cast<float>(static_cast<double>(bins[i].re) * g);
            bins[i].im = static_cast<float>(static_cast<double>(bins[i].im) * g);
        }
    });
}

}  // namespace nuvek
