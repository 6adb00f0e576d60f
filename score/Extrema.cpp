#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "core/Parallel.h"
#include "nuvek/Reference.h"
#include "score/ExtremumScan.h"

namespace nuvek {
namespace {

struct ScanPositions {
    std::int32_t iLo;  // lower end, tested against pLo
    std::int32_t pLo;  // also the first interior position
    std::int32_t iHi;  // upper end, tested against pHi
    std::int32_t pHi;
    double hi;  // interior runs while k < hi
};

ScanPositions scanPositions(const AnalysisOptions& options, std::size_t samples, double xStep) {
    const double last = static_cast<double>(samples) - 1.0;
    const double lo = options.excludeEdges ? options.edgeMargin / xStep : 0.0;
    if (!(lo >= 0.0 && lo < last)) {
        std::ostringstream message;
        message << "Extremum search range starts at position " << lo << ", outside a band of " << samples
                << " samples";
        throw std::invalid_argument(message.str());
    }
    const double hi = last - lo;
    const auto pLo = static_cast<std::int32_t>(lo + 1.0);
    return {static_cast<std::int32_t>(lo), pLo, static_cast<std::int32_t>(hi),
            static_cast<std::int32_t>(hi - 1.0), hi};
}

// `better` is > for maxima and < for minima; `atLeast` is >= or <=. Every
// comparison with a NaN is false, so NaN samples and neighbours never qualify.
template <typename Better, typename Append>
void appendEdgeExtrema(const ScanPositions& s, const float* v, Better better, Append append) {
    if (better(v[s.iLo], 0.0f) && better(v[s.iLo], v[s.pLo])) {
        append(s.iLo);
    }
    if (better(v[s.iHi], 0.0f) && better(v[s.iHi], v[s.pHi])) {
        append(s.iHi);
    }
}

template <typename Better, typename AtLeast, typename Append>
void appendExtrema(const ScanPositions& s, const float* v, Better better, AtLeast atLeast, Append append) {
    appendEdgeExtrema(s, v, better, append);
    for (std::int32_t k = s.pLo; k < s.hi; ++k) {
        // Lenient toward the left: a flat top counts once, at its last sample.
        if (better(v[k], 0.0f) && atLeast(v[k], v[k - 1]) && better(v[k], v[k + 1])) {
            append(k);
        }
    }
}

// The interior positions k run from pLo while k < hi: up to the first whole
// number not below hi.
std::int64_t interiorEnd(const ScanPositions& s) {
    const auto end = static_cast<std::int64_t>(std::ceil(s.hi));
    return std::max<std::int64_t>(end, s.pLo);
}

// samples scanned by one task; the threads follow detail::kSamplesPerThread,
// which extremumPositions finds before any constant here
constexpr std::int64_t kPiece = 1 << 16;

struct PieceExtrema {
    std::vector<std::int32_t> maxima;
    std::vector<std::int32_t> minima;
};

// Extrema are rare: the tests of a block of samples run without branches (and
// in vectors), and only a block with an extremum is looked at sample by sample.
constexpr std::int64_t kBlock = 32;

void scanPiece(const float* v, std::int64_t begin, std::int64_t end, PieceExtrema& found) {
    auto flag = [v](std::int64_t k) {
        const float c = v[k];
        const float left = v[k - 1];
        const float right = v[k + 1];
        // Lenient toward the left: a flat top counts once, at its last sample.
        const bool maximum = (c > 0.0f) & (c >= left) & (c > right);
        const bool minimum = (c < 0.0f) & (c <= left) & (c < right);
        return static_cast<std::uint8_t>(static_cast<unsigned>(maximum) |
                                         (static_cast<unsigned>(minimum) << 1));
    };
    auto keep = [&](std::int64_t k, std::uint8_t f) {
        if (f == 1) {
            found.maxima.push_back(static_cast<std::int32_t>(k));
        } else if (f == 2) {
            found.minima.push_back(static_cast<std::int32_t>(k));
        }
    };
    std::int64_t k = begin;
    for (; k + kBlock <= end; k += kBlock) {
        std::array<std::uint8_t, kBlock> flags;
        std::uint8_t any = 0;
        for (std::int64_t j = 0; j < kBlock; ++j) {
            flags[static_cast<std::size_t>(j)] = flag(k + j);
            any |= flags[static_cast<std::size_t>(j)];
        }
        if (any != 0) {
            for (std::int64_t j = 0; j < kBlock; ++j) {
                keep(k + j, flags[static_cast<std::size_t>(j)]);
            }
        }
    }
    for (; k < end; ++k) {
        keep(k, flag(k));
    }
}

// The maxima, then the minima, each handed to `append` as a sample position.
template <typename Append>
void scanBand(const AnalysisOptions& options, const Profile& band, Append append) {
    const ScanPositions s = scanPositions(options, band.values.size(), band.xStep);
    const float* v = band.values.data();
    appendExtrema(
        s, v, [](float a, float b) { return a > b; }, [](float a, float b) { return a >= b; }, append);
    appendExtrema(
        s, v, [](float a, float b) { return a < b; }, [](float a, float b) { return a <= b; }, append);
}

}  // namespace

void findExtrema(const AnalysisOptions& options, const Profile& band, std::list<float>& extremumValues,
                 std::list<std::int32_t>& extremumIndices) {
    scanBand(options, band, [&](std::int32_t p) {
        extremumValues.push_back(band.values[static_cast<std::size_t>(p)]);
        extremumIndices.push_back(p);
    });
}

std::vector<std::int32_t> detail::extremumPositions(const AnalysisOptions& options, const Profile& band) {
    std::vector<std::int32_t> positions;
    scanBand(options, band, [&](std::int32_t p) { positions.push_back(p); });
    return positions;
}

std::vector<std::int32_t> detail::extremumPositions(const AnalysisOptions& options, const Profile& band,
                                                    unsigned threads) {
    return extremumPositions(options, band.values, band.xStep, threads);
}

std::vector<std::int32_t> detail::extremumPositions(const AnalysisOptions& options,
                                                    std::span<const float> band, double xStep,
                                                    unsigned threads) {
    const ScanPositions s = scanPositions(options, band.size(), xStep);
    const float* v = band.data();
    const std::int64_t begin = s.pLo;
    const std::int64_t end = interiorEnd(s);
    const auto pieces = static_cast<std::size_t>((end - begin + kPiece - 1) / kPiece);
    threads = threadsFor(threads, static_cast<double>(end - begin), kSamplesPerThread);
    std::vector<PieceExtrema> found(pieces);
    std::atomic<std::size_t> next{0};
    auto scanPieces = [&] {
        for (std::size_t p = next++; p < pieces; p = next++) {
            const std::int64_t from = begin + static_cast<std::int64_t>(p) * kPiece;
            scanPiece(v, from, std::min(end, from + kPiece), found[p]);
        }
    };
    runOnThreads(static_cast<unsigned>(std::clamp<std::size_t>(pieces, 1, threads)), scanPieces);

    std::vector<std::int32_t> positions;
    std::size_t total = 4;
    for (const PieceExtrema& piece : found) {
        total += piece.maxima.size() + piece.minima.size();
    }
    positions.reserve(total);
    auto append = [&](std::int32_t p) {
        positions.push_back(p);
    };
    appendEdgeExtrema(
        s, v, [](float a, float b) { return a > b; }, append);
    for (const PieceExtrema& piece : found) {
        positions.insert(positions.end(), piece.maxima.begin(), piece.maxima.end());
    }
    appendEdgeExtrema(
        s, v, [](float a, float b) { return a < b; }, append);
    for (const PieceExtrema& piece : found) {
        positions.insert(positions.end(), piece.minima.begin(), piece.minima.end());
    }
    return positions;
}

}  // namespace nuvek
