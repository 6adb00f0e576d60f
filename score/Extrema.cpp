#include "nuvek/Extrema.h"

#include <sstream>
#include <stdexcept>

#include "ExtremumScan.h"

namespace nuvek {
namespace {

struct ScanPositions {
    std::int32_t iLo;  // lower end, tested against pLo
    std::int32_t pLo;  // also the first interior position
    std::int32_t iHi;  // upper end, tested against pHi
    std::int32_t pHi;
    double hi;  // interior runs while k < hi
};

ScanPositions scanPositions(const AnalysisOptions& options, const Profile& band) {
    const double last = static_cast<double>(band.values.size()) - 1.0;
    const double lo = options.excludeEdges ? options.edgeMargin / band.xStep : 0.0;
    if (!(lo >= 0.0 && lo < last)) {
        std::ostringstream message;
        message << "Extremum search range starts at position " << lo << ", outside a band of "
                << band.values.size() << " samples";
        throw std::invalid_argument(message.str());
    }
    const double hi = last - lo;
    const auto pLo = static_cast<std::int32_t>(lo + 1.0);
    return {static_cast<std::int32_t>(lo), pLo, static_cast<std::int32_t>(hi),
            static_cast<std::int32_t>(hi - 1.0), hi};
}

// `better` is > for maxima and < for minima; `atLeast` is >= or <=. Every
// comparison with a NaN is false, so NaN samples and neighbours never qualify.
template <typename Better, typename AtLeast, typename Append>
void appendExtrema(const ScanPositions& s, const float* v, Better better, AtLeast atLeast, Append append) {
    if (better(v[s.iLo], 0.0f) && better(v[s.iLo], v[s.pLo])) {
        append(s.iLo);
    }
    if (better(v[s.iHi], 0.0f) && better(v[s.iHi], v[s.pHi])) {
        append(s.iHi);
    }
    for (std::int32_t k = s.pLo; k < s.hi; ++k) {
        // Lenient toward the left: a flat top counts once, at its last sample.
        if (better(v[k], 0.0f) && atLeast(v[k], v[k - 1]) && better(v[k], v[k + 1])) {
            append(k);
        }
    }
}

// The maxima, then the minima, each handed to `append` as a sample position.
template <typename Append>
void scanBand(const AnalysisOptions& options, const Profile& band, Append append) {
    const ScanPositions s = scanPositions(options, band);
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

}  // namespace nuvek
