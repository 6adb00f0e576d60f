#pragma once

// The vectorised convolution, written once over a lane type, in two forms.
// Included by one translation unit per instruction set, inside an anonymous
// namespace.
//
// The direct form (ConvolutionJob), for kernels whose cut windows must sum
// their weights tap by tap. Lanes hold the running sums of consecutive
// outputs, each in its own ascending input order. Inside the profile, all
// lanes read the same tap and consecutive inputs; near the ends, all lanes
// read the same input and consecutive taps, and taps past the kernel's ends
// are zero, so adding them leaves a lane's sums unchanged (the sums start at
// +0 and never become -0).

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
    // Blocks never cross a chunk of outputs (a multiple of the padding).
    static_assert(kSpan <= nuvek::detail::kKernelPad && nuvek::detail::kKernelPad % kSpan == 0);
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

// The interleaved form (see RowJob). A block of kRows rows of outputs keeps
// its sums and the kRows input rows it is on in registers: each tap loads one
// new row and one tap for kRows multiply-adds. The taps run in segments that
// stay in the first-level cache while every block of a chunk of rows passes
// over them; a block's sums are carried from one segment to the next, so each
// sum still adds its products in ascending input order.

template <typename Lanes>
struct RowBlock {
    static constexpr int kRows = Lanes::kRows;
    static constexpr int kWidth = Lanes::kWidth;
    using V = typename Lanes::Vector;
    V sums[kRows];
    V window[kRows];  // window[(s + u) % kRows] is the row that sum s meets at step u

    // Step u of a group of kRows taps: every sum meets its row and the tap;
    // then the row no sum needs any more is replaced by the next one.
    template <int U>
    [[gnu::always_inline]] void step(const double* nextRow, double tap) {
        const V k = Lanes::broadcast(tap);
        multiplyAll<U>(k, std::make_integer_sequence<int, kRows>{});
        window[U] = Lanes::load(nextRow);
    }

    template <int U, int... S>
    [[gnu::always_inline]] void multiplyAll(const V& k, std::integer_sequence<int, S...>) {
        ((sums[S] = Lanes::multiplyAdd(window[(S + U) % kRows], k, sums[S])), ...);
    }

    // `rows` is the first row of sum 0 for taps[0]; steps is a multiple of kRows.
    template <int... U>
    [[gnu::always_inline]] void run(const double* rows, const double* taps, std::int64_t steps,
                                    std::integer_sequence<int, U...>) {
        for (std::int64_t t = 0; t < steps; t += kRows) {
            const double* next = rows + (t + kRows) * kWidth;
            (step<U>(next + U * kWidth, taps[t + U]), ...);
        }
    }
};

template <typename Lanes>
double windowWeight(const nuvek::detail::RowJob& job, std::int64_t j) {
    const std::int64_t lo = j - job.reach > 0 ? j - job.reach : 0;
    const std::int64_t hi = j + job.reach < job.count - 1 ? j + job.reach : job.count - 1;
    // Taps from distance lo - j to hi - j, i.e. taps[lo - j + reach .. hi - j + reach].
    return job.prefix[hi - j + job.reach + 1] - job.prefix[lo - j + job.reach];
}

template <typename Lanes>
void convolveRows(const nuvek::detail::RowJob& job) {
    using V = typename Lanes::Vector;
    using Block = RowBlock<Lanes>;
    constexpr int kRows = Lanes::kRows;
    constexpr int kWidth = Lanes::kWidth;
    constexpr std::int64_t kChunkRows = 8 * kRows;
    // Rows a segment reads, and its taps, in about 16 KiB.
    constexpr std::int64_t kFit = 16384 / (8 * (kWidth + 1)) - kChunkRows;
    constexpr std::int64_t kSegmentTaps = (kFit > kRows ? kFit / kRows : 1) * kRows;
    V carried[kChunkRows];
    double quotients[kWidth];
    for (std::int64_t c0 = job.begin; c0 < job.end; c0 += kChunkRows) {
        const std::int64_t c1 = job.end - c0 < kChunkRows ? job.end : c0 + kChunkRows;
        for (std::int64_t t0 = 0; t0 < job.tapCount; t0 += kSegmentTaps) {
            const std::int64_t steps = job.tapCount - t0 < kSegmentTaps ? job.tapCount - t0 : kSegmentTaps;
            for (std::int64_t r0 = c0; r0 < c1; r0 += kRows) {
                Block block;
                const double* rows = job.rows + (r0 + t0) * kWidth;
                for (int s = 0; s < kRows; ++s) {
                    block.sums[s] = t0 == 0 ? Lanes::zero() : carried[r0 - c0 + s];
                    block.window[s] = Lanes::load(rows + s * kWidth);
                }
                block.run(rows, job.taps + t0, steps, std::make_integer_sequence<int, kRows>{});
                for (int s = 0; s < kRows; ++s) {
                    carried[r0 - c0 + s] = block.sums[s];
                }
            }
        }
        for (std::int64_t r = c0; r < c1; ++r) {
            Lanes::store(quotients, carried[r - c0]);
            for (int l = 0; l < kWidth; ++l) {
                const std::int64_t j = r + l * job.partRows;
                if (r < job.partRows && j < job.count) {
                    job.out[j] = static_cast<float>(quotients[l] / windowWeight<Lanes>(job, j));
                }
            }
        }
    }
}

template <typename Lanes>
nuvek::detail::Convolution convolutionOf() {
    return {Lanes::kWidth, Lanes::kRows, &convolveRange<Lanes>, &convolveRows<Lanes>};
}
