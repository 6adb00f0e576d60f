#pragma once

// The vectorised convolution, written once over a lane type. Included by one
// translation unit per instruction set, inside an anonymous namespace.
//
// Lanes hold the running sums of consecutive outputs, each in its own
// ascending input order. Inside the profile, all lanes read the same tap and
// consecutive inputs; near the ends, all lanes read the same input and
// consecutive taps, and taps past the kernel's ends are zero, so adding them
// leaves a lane's sums unchanged (the sums start at +0 and never become -0).

template <typename Lanes>
void interiorBlock(const nuvek::detail::ConvolutionJob& job, std::int64_t j) {
    using V = typename Lanes::Vector;
    constexpr int kBlocks = Lanes::kBlocks;
    constexpr int kWidth = Lanes::kWidth;
    V acc[kBlocks];
    for (int b = 0; b < kBlocks; ++b) {
        acc[b] = Lanes::zero();
    }
    // Input j + o + d meets the tap at distance -d; the kernel is symmetric.
    const double* base = job.values + (j - job.first);
    for (std::int64_t d = -job.half; d <= job.half; ++d) {
        const V k = Lanes::broadcast(job.centre[d]);
        const double* in = base + d;
        for (int b = 0; b < kBlocks; ++b) {
            acc[b] = Lanes::multiplyAdd(Lanes::load(in + b * kWidth), k, acc[b]);
        }
    }
    const V weight = Lanes::broadcast(job.interiorWeight);
    double quotients[kWidth];
    for (int b = 0; b < kBlocks; ++b) {
        Lanes::store(quotients, Lanes::divide(acc[b], weight));
        for (int l = 0; l < kWidth; ++l) {
            job.out[j + b * kWidth + l] = static_cast<float>(quotients[l]);
        }
    }
}

template <typename Lanes>
void edgeBlock(const nuvek::detail::ConvolutionJob& job, std::int64_t j, std::int64_t outputs) {
    using V = typename Lanes::Vector;
    constexpr int kBlocks = Lanes::kBlocks;
    constexpr int kWidth = Lanes::kWidth;
    V acc[kBlocks];
    V weights[kBlocks];
    for (int b = 0; b < kBlocks; ++b) {
        acc[b] = Lanes::zero();
        weights[b] = Lanes::zero();
    }
    const std::int64_t lastOutput = j + kBlocks * kWidth - 1;
    const std::int64_t lo = j - job.half > 0 ? j - job.half : 0;
    const std::int64_t hi = lastOutput + job.half < job.count - 1 ? lastOutput + job.half : job.count - 1;
    for (std::int64_t i = lo; i <= hi; ++i) {
        const V v = Lanes::broadcast(job.values[i - job.first]);
        // Output j + o meets input i at distance j + o - i.
        const double* taps = job.centre + (j - i);
        for (int b = 0; b < kBlocks; ++b) {
            const V k = Lanes::load(taps + b * kWidth);
            acc[b] = Lanes::multiplyAdd(v, k, acc[b]);
            weights[b] = Lanes::add(weights[b], k);
        }
    }
    double quotients[kWidth];
    for (int b = 0; b < kBlocks; ++b) {
        Lanes::store(quotients, Lanes::divide(acc[b], weights[b]));
        for (int l = 0; l < kWidth; ++l) {
            const std::int64_t o = b * kWidth + l;
            if (o < outputs) {
                job.out[j + o] = static_cast<float>(quotients[l]);
            }
        }
    }
}

template <typename Lanes>
void convolveRange(const nuvek::detail::ConvolutionJob& job) {
    constexpr std::int64_t kSpan = Lanes::kBlocks * Lanes::kWidth;
    static_assert(kSpan <= nuvek::detail::kKernelPad);
    for (std::int64_t j = job.begin; j < job.end; j += kSpan) {
        const std::int64_t outputs = job.end - j < kSpan ? job.end - j : kSpan;
        const bool inside =
            outputs == kSpan && j - job.half >= 0 && j + kSpan - 1 + job.half <= job.count - 1;
        if (inside) {
            interiorBlock<Lanes>(job, j);
        } else {
            edgeBlock<Lanes>(job, j, outputs);
        }
    }
}
