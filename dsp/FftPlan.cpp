#include "nuvek/FftPlan.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "FftKernels.h"
#include "WorkerTeam.h"

namespace nuvek {
namespace detail {

std::vector<ButterflyLanes> supportedButterflyLanes() {
    std::vector<ButterflyLanes> lanes{ButterflyLanes::Portable};
#if defined(NUVEK_FFT_AVX2)
    if (__builtin_cpu_supports("avx2")) {
        lanes.push_back(ButterflyLanes::Avx2);
    }
#endif
    return lanes;
}

}  // namespace detail

namespace {

// The early stages run on pieces of this many values (16 KiB): all of them in
// one pass over a piece while it stays in the first-level cache, each piece
// on one thread, with no barrier between those stages.
constexpr std::size_t kPieceBits = 11;

// Later stages run this many at a time on column chunks of this many values.
constexpr int kPassStages = 3;
constexpr std::size_t kColumns = 256;

// Below this size a second thread costs more than it saves.
constexpr std::int32_t kSmallestThreadedSize = 1 << 15;

using Butterflies = void (*)(const detail::StageJob&, std::size_t, std::size_t);

Butterflies butterfliesFor(detail::ButterflyLanes lanes) {
#if defined(NUVEK_FFT_AVX2)
    if (lanes == detail::ButterflyLanes::Avx2) {
        return detail::butterfliesAvx2;
    }
#endif
    return detail::butterfliesPortable;
}

detail::ButterflyLanes widestLanes() {
    static const detail::ButterflyLanes widest = detail::supportedButterflyLanes().back();
    return widest;
}

}  // namespace

FftPlan::FftPlan(std::int32_t size, unsigned threads_) : FftPlan(size, threads_, widestLanes()) {}

FftPlan::FftPlan(FftPlan&&) noexcept = default;
FftPlan& FftPlan::operator=(FftPlan&&) noexcept = default;
FftPlan::~FftPlan() = default;

FftPlan::FftPlan(std::int32_t size, unsigned threads_, detail::ButterflyLanes lanes_)
    : points(size), stageCount(0), threads(std::max(1u, threads_)), lanes(lanes_) {
    bitReversal = detail::makeBitReversalTable(points);  // rejects sizes that are no power of two >= 2
    const std::vector<detail::ButterflyLanes> supported = detail::supportedButterflyLanes();
    if (std::find(supported.begin(), supported.end(), lanes) == supported.end()) {
        throw std::invalid_argument("This processor cannot run the requested butterfly loop");
    }
    for (std::int64_t a = 1; a < points; a *= 2) {
        ++stageCount;
    }
    const auto n = static_cast<std::size_t>(points);
    buffer.assign(n, ComplexFloat{});
    twiddles.assign(2 * n, 0.0);
    for (std::size_t half = 1; half < n; half *= 2) {
        detail::fillStageTwiddles(half, twiddles.data() + 2 * half);
    }
}

void FftPlan::forward(const float* samples) {
    run(Load::Samples, samples);
}

void FftPlan::inverse(const ComplexFloat* spectrum) {
    run(Load::Spectrum, spectrum);
}

void FftPlan::inverseInPlace() {
    run(Load::InPlace, nullptr);
}

// Puts the input in bit-reversed order (in place, by swapping the pairs the
// bit reversal exchanges: it is its own inverse), runs every stage and, for
// the inverse, divides by N. Every butterfly and every value is computed as
// in a plain loop, one butterfly after the other; only the order in which
// independent ones run changes, and each stage still reads only what the
// stage before it wrote.
//
// The early stages, whose groups fit a piece, run piece by piece. The later
// ones run kPassStages at a time: for stages of half h, 2h, 4h, a value at
// column j of a block of 8h meets only the values at j + m*h of that block,
// so each column chunk of such a block takes all three stages while in cache.
void FftPlan::run(Load load, const void* input) {
    const std::size_t n = buffer.size();
    const std::size_t piece = std::min(n, std::size_t{1} << kPieceBits);
    const std::size_t pieces = n / piece;
    const bool inverted = load != Load::Samples;
    const Butterflies butterflies = butterfliesFor(lanes);
    ComplexFloat* data = buffer.data();
    const std::size_t tiles = detail::bitReversalTiles(stageCount);

    auto reorder = [&](std::size_t begin, std::size_t end) {
        if (load == Load::Samples) {
            detail::loadBitReversed(static_cast<const float*>(input), data, bitReversal.data(), stageCount,
                                    begin, end);
        } else if (load == Load::Spectrum) {
            detail::loadBitReversed(static_cast<const ComplexFloat*>(input), data, bitReversal.data(),
                                    stageCount, begin, end);
        } else {
            detail::swapBitReversed(data, bitReversal.data(), stageCount, begin, end);
        }
    };
    auto stageAt = [&](std::size_t groupStart, std::size_t half) {
        return detail::StageJob{data + groupStart, half, twiddles.data() + 2 * half, inverted};
    };
    const double scale = static_cast<double>(points);
    auto scaleRange = [data, scale](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            data[i].re = static_cast<float>(static_cast<double>(data[i].re) / scale);
            data[i].im = static_cast<float>(static_cast<double>(data[i].im) / scale);
        }
    };
    auto earlyStages = [&](std::size_t first, std::size_t last) {
        for (std::size_t p = first; p < last; ++p) {
            for (std::size_t half = 1; half < piece; half *= 2) {
                butterflies(stageAt(p * piece, half), 0, piece / 2);
            }
            if (inverted && pieces == 1) {
                scaleRange(0, n);
            }
        }
    };
    // Passes of up to kPassStages stages from `half` on; a unit is one column
    // chunk of one block.
    struct Pass {
        std::size_t half;
        int stages;
        std::size_t columns;  // per chunk
        std::size_t chunks;   // per block
        std::size_t units;
    };
    std::vector<Pass> passes;
    for (std::size_t half = piece; half < n;) {
        int k = 0;
        while (k < kPassStages && (half << k) < n) {
            ++k;
        }
        const std::size_t columns = std::min(half, kColumns);
        const std::size_t chunks = half / columns;
        passes.push_back({half, k, columns, chunks, n / (half << k) * chunks});
        half <<= k;
    }
    auto passUnits = [&](const Pass& pass, std::size_t first, std::size_t last) {
        const std::size_t rows = std::size_t{1} << pass.stages;
        const bool lastPass = (pass.half << pass.stages) == n;
        for (std::size_t u = first; u < last; ++u) {
            const std::size_t origin =
                (u / pass.chunks) * (pass.half << pass.stages) + (u % pass.chunks) * pass.columns;
            for (int t = 0; t < pass.stages; ++t) {
                const std::size_t half = pass.half << t;
                for (std::size_t m = 0; m < rows; ++m) {
                    if ((m >> t) & 1) {
                        continue;
                    }
                    const std::size_t top = origin + m * pass.half;
                    const std::size_t j = top & (2 * half - 1);
                    butterflies(stageAt(top - j, half), j, j + pass.columns);
                }
            }
            if (inverted && lastPass) {
                for (std::size_t m = 0; m < rows; ++m) {
                    scaleRange(origin + m * pass.half, origin + m * pass.half + pass.columns);
                }
            }
        }
    };

    const bool threaded = threads > 1 && points >= kSmallestThreadedSize;
    if (threaded && !team) {
        team = std::make_unique<detail::WorkerTeam>(threads);
    }
    if (!threaded || team->size() == 1) {
        reorder(0, tiles);
        earlyStages(0, pieces);
        for (const Pass& pass : passes) {
            passUnits(pass, 0, pass.units);
        }
        return;
    }
    detail::WorkerTeam& members = *team;
    const unsigned parts = members.size();
    members.run([&](unsigned part) {
        reorder(tiles * part / parts, tiles * (part + 1) / parts);
        members.sync();
        earlyStages(pieces * part / parts, pieces * (part + 1) / parts);
        for (const Pass& pass : passes) {
            members.sync();
            passUnits(pass, pass.units * part / parts, pass.units * (part + 1) / parts);
        }
    });
}

}  // namespace nuvek
