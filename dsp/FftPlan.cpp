#include "nuvek/FftPlan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/AtomicWait.h"
#include "core/LargeBuffer.h"
#include "core/Parallel.h"
#include "dsp/FftKernels.h"
#include "dsp/KernelTables.h"

namespace nuvek {

struct FftPlan::Storage {
    explicit Storage(std::size_t n) : work(n), twiddles(2 * n) {}
    detail::LargeBuffer<ComplexFloat> work;
    detail::LargeBuffer<double> twiddles;
};

namespace {

// The early stages run on pieces of this many values (16 KiB): all of them in
// one pass over a piece while it stays in the first-level cache, each piece
// on one thread, with no barrier between those stages.
constexpr std::size_t kPieceBits = 11;

// Later stages run this many at a time on column chunks of this many values.
constexpr int kPassStages = 5;
constexpr std::size_t kColumns = 256;

// The reordering is shared out in runs of this many tiles.
constexpr std::size_t kTilesPerUnit = 8;

// Below this size a second thread costs more than it saves.
constexpr std::int32_t kSmallestThreadedSize = 1 << 15;

// Twiddle tables from this many entries on are filled by the whole team.
constexpr std::size_t kSharedTableHalf = std::size_t{1} << 15;

}  // namespace

unsigned detail::transformThreads(std::size_t points, unsigned requested) {
    // About 5 N log2 N operations per transform; threads pay from a few million on.
    constexpr double kWorkPerThread = 1 << 22;
    const double n = static_cast<double>(points);
    return detail::threadsFor(requested, 5.0 * n * std::log2(n + 1.0), kWorkPerThread);
}

FftPlan::FftPlan(std::int32_t size, const ExecutionOptions& execution)
    : FftPlan(size, detail::transformThreads(size, execution.threads), execution.simd) {}

FftPlan::FftPlan(std::int32_t size, unsigned threads_) : FftPlan(size, threads_, widestSimdLevel()) {}

FftPlan::FftPlan(FftPlan&&) noexcept = default;
FftPlan& FftPlan::operator=(FftPlan&&) noexcept = default;
FftPlan::~FftPlan() = default;

FftPlan::FftPlan(std::int32_t size, unsigned threads_, SimdLevel simd)
    : points(size),
      stageCount(0),
      threads(detail::threadsFor(std::max(1u, threads_), 0.0, 1.0)),
      butterflies(nullptr) {
    setUp(simd, nullptr);
}

FftPlan::FftPlan(std::int32_t size, unsigned threads_, SimdLevel simd, const detail::FftMemory& memory)
    : points(size),
      stageCount(0),
      threads(detail::threadsFor(std::max(1u, threads_), 0.0, 1.0)),
      butterflies(nullptr) {
    setUp(simd, &memory);
}

void FftPlan::setUp(SimdLevel simd, const detail::FftMemory* memory) {
    if (points < 2 || (points & (points - 1)) != 0) {
        throw std::invalid_argument("FFT size must be a power of two of at least 2, got " +
                                    std::to_string(points));
    }
    const detail::ButterflyLoop* loop = detail::kernelFor(detail::butterflyKernels(), simd);
    if (loop == nullptr) {
        throw std::invalid_argument("This processor cannot run the requested instruction set");
    }
    butterflies = *loop;
    for (std::int64_t a = 1; a < points; a *= 2) {
        ++stageCount;
    }
    const auto n = static_cast<std::size_t>(points);
    if (memory == nullptr) {
        storage = std::make_unique<Storage>(n);
        buffer = storage->work.data();
        twiddles = storage->twiddles.data();
    } else {
        buffer = memory->work;
        twiddles = memory->twiddles;
    }
    twiddles[0] = 0.0;  // entry 0 belongs to no stage
    twiddles[1] = 0.0;
    // Fresh pages are zero already; the threads give them their first touch as they load.
    const bool zeroed = memory == nullptr ? storage->work.zeroed() : memory->zeroed;
    const bool freshTwiddles = memory == nullptr ? storage->twiddles.zeroed() : memory->zeroed;
    if (!threaded()) {
        if (!zeroed) {
            std::uninitialized_value_construct_n(buffer, n);
        }
        for (std::size_t half = 1; half < n; half *= 2) {
            detail::fillStageTwiddles(half, twiddles + 2 * half);
        }
        return;
    }
    // Most of the time goes to the first touch of the table's pages, so the
    // large tables are filled by all members, each doubling step shared out.
    std::vector<std::vector<detail::ComplexDouble>> squares;  // formed here: the members must not throw
    for (std::size_t half = kSharedTableHalf; half < n; half *= 2) {
        squares.push_back(detail::stageSquares(half));
    }
    detail::runParallel(threads, [&](detail::Crew& members, unsigned part) {
        const unsigned parts = members.size();
        // The bit-reversed load stores all over the buffer and every doubling
        // step below shares a stretch of the table out: first touched there,
        // their pages' faults queue for the same locks.
        if (zeroed || freshTwiddles) {
            if (zeroed) {
                detail::touchPieces(buffer, n * sizeof(ComplexFloat), part, parts);
            }
            if (freshTwiddles) {
                detail::touchPieces(twiddles, 2 * n * sizeof(double), part, parts);
            }
            members.sync();
        }
        if (!zeroed) {
            std::uninitialized_value_construct(buffer + n * part / parts, buffer + n * (part + 1) / parts);
        }
        unsigned stage = 0;
        for (std::size_t half = 1; half < n && half < kSharedTableHalf; half *= 2, ++stage) {
            if (stage % parts == part) {
                detail::fillStageTwiddles(half, twiddles + 2 * half);
            }
        }
        std::size_t large = 0;
        for (std::size_t half = kSharedTableHalf; half < n; half *= 2, ++large) {
            double* w = twiddles + 2 * half;
            const std::vector<detail::ComplexDouble>& powers = squares[large];
            std::size_t bit = 0;
            if (part == 0) {
                w[0] = 1.0;
                w[1] = 0.0;
            }
            for (std::size_t k = 1; k < half; k *= 2, ++bit) {
                if (k < kSharedTableHalf / 2) {
                    if (part == 0) {
                        detail::extendTwiddles(w, k, powers[bit], 0, k);
                    }
                    continue;
                }
                members.sync();
                detail::extendTwiddles(w, k, powers[bit], k * part / parts, k * (part + 1) / parts);
            }
        }
    });
}

bool FftPlan::threaded() const {
    return threads > 1 && points >= kSmallestThreadedSize;
}

void FftPlan::share(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body) const {
    if (!threaded()) {
        body(0, count);
        return;
    }
    detail::forEachPiece(count, threads, body);
}

void FftPlan::forward(const float* samples) {
    run(Load::Samples, samples, static_cast<std::size_t>(points));
}

void FftPlan::forwardPadded(const float* samples, std::size_t count, float fill) {
    if (count > static_cast<std::size_t>(points)) {
        throw std::invalid_argument("FFT input of " + std::to_string(count) +
                                    " samples is longer than the plan's " + std::to_string(points));
    }
    run(Load::Samples, samples, count, fill);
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
// ones run kPassStages at a time: for the k stages of half h, 2h, ...,
// 2^(k-1) h, a value at column j of a block of 2^k h meets only the values
// at j + m*h of that block, so each column chunk of such a block takes all k
// stages while in cache.
void FftPlan::run(Load load, const void* input, std::size_t count, float fill, const BinGain* gain) {
    const auto n = static_cast<std::size_t>(points);
    const std::size_t piece = std::min(n, std::size_t{1} << kPieceBits);
    const std::size_t pieces = n / piece;
    const bool inverted = load != Load::Samples;
    ComplexFloat* data = buffer;
    const std::size_t tiles = detail::bitReversalTiles(stageCount);

    auto reorder = [&](std::size_t begin, std::size_t end) {
        if (load == Load::Samples) {
            detail::loadBitReversed(static_cast<const float*>(input), count, fill, data, stageCount, begin,
                                    end);
        } else if (load == Load::Spectrum) {
            detail::loadBitReversed(static_cast<const ComplexFloat*>(input), data, stageCount, begin, end);
        } else {
            if (gain != nullptr) {
                detail::swapBitReversedWeighted(data, stageCount, begin, end, gain->context, gain->at);
            } else {
                detail::swapBitReversed(data, stageCount, begin, end);
            }
        }
    };
    auto stageAt = [&](std::size_t groupStart, std::size_t half) {
        return detail::StageJob{data + groupStart, half, twiddles + 2 * half, inverted};
    };
    // Dividing by N, a power of two, rounds exactly as multiplying by 1/N,
    // which is exact: both give the nearest double to the same real number.
    const double inverseSize = 1.0 / static_cast<double>(points);
    auto scaleRange = [data, inverseSize](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            data[i].re = static_cast<float>(static_cast<double>(data[i].re) * inverseSize);
            data[i].im = static_cast<float>(static_cast<double>(data[i].im) * inverseSize);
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
    std::array<Pass, 32> passes{};
    std::size_t passCount = 0;
    for (std::size_t half = piece; half < n;) {
        int k = 0;
        while (k < kPassStages && (half << k) < n) {
            ++k;
        }
        const std::size_t columns = std::min(half, kColumns);
        const std::size_t chunks = half / columns;
        passes[passCount++] = {half, k, columns, chunks, n / (half << k) * chunks};
        half <<= k;
    }
    auto passUnit = [&](const Pass& pass, std::size_t u) {
        const std::size_t rows = std::size_t{1} << pass.stages;
        // Units that follow each other take the same columns of successive
        // blocks: the same twiddles, which stay in cache from one to the next.
        const std::size_t blocks = pass.units / pass.chunks;
        const std::size_t origin = (u % blocks) * (pass.half << pass.stages) + (u / blocks) * pass.columns;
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
        if (inverted && (pass.half << pass.stages) == n) {
            for (std::size_t m = 0; m < rows; ++m) {
                scaleRange(origin + m * pass.half, origin + m * pass.half + pass.columns);
            }
        }
    };

    // The steps in order: the reordering in runs of tiles, the pieces, then
    // each pass. Within a step the units are independent, so members take
    // them as they come free; a step starts once every unit of the one
    // before it is done. A member the system holds up delays only the unit
    // it is on, not every later step.
    const std::size_t tileRuns = (tiles + kTilesPerUnit - 1) / kTilesPerUnit;
    const std::size_t steps = 2 + passCount;
    auto unitsOf = [&](std::size_t step) {
        return step == 0 ? tileRuns : step == 1 ? pieces : passes[step - 2].units;
    };
    auto runUnit = [&](std::size_t step, std::size_t u) {
        if (step == 0) {
            reorder(u * kTilesPerUnit, std::min(tiles, (u + 1) * kTilesPerUnit));
        } else if (step == 1) {
            earlyStages(u, u + 1);
        } else {
            passUnit(passes[step - 2], u);
        }
    };
    if (!threaded()) {
        for (std::size_t step = 0; step < steps; ++step) {
            for (std::size_t u = 0; u < unitsOf(step); ++u) {
                runUnit(step, u);
            }
        }
        return;
    }
    std::array<std::atomic<std::size_t>, 34> claimed{};
    std::array<std::atomic<std::size_t>, 34> done{};
    auto work = [&](unsigned) {
        for (std::size_t step = 0; step < steps; ++step) {
            const std::size_t units = unitsOf(step);
            std::size_t mine = 0;
            for (std::size_t u; (u = claimed[step].fetch_add(1, std::memory_order_relaxed)) < units; ++mine) {
                runUnit(step, u);
            }
            if (mine > 0 && done[step].fetch_add(mine, std::memory_order_acq_rel) + mine == units) {
                detail::wakeAll(done[step]);
            }
            if (step + 1 < steps) {
                detail::waitUntilAtLeast(done[step], units);
            }
        }
    };
    detail::runOnThreads(threads, [&work] { work(0); });
}

}  // namespace nuvek
