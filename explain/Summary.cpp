/*
 * Prints the plain text report of one explanation: result line, sampling, band shares, extrema
 * counts, then a table of the leading entries of the ranking. The figures are read from the
 * Explanation as they stand; the only tally made here is of the entries whose counted flag is set.
 * Each line goes straight to the stream, so the order of statements is the order of the report.
 */
#include "explain/Summary.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "explain/Drawing.h"

namespace nuvek::explain {
namespace {

std::string percent(double fraction) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f%%", 100.0 * fraction);
    return text.data();
}

// Right-aligns each cell to its column width, with one more space before every column but the
// first. "12" in the second column gets 3 + 1 spaces. The subtraction is done in int so that a
// cell wider than its column gives a negative number, which max turns into no padding; the
// separating space still keeps it apart from its neighbour.
std::string row(const std::array<std::string, 7>& cells) {
    static constexpr std::array<int, 7> widths{5, 5, 13, 13, 13, 13, 13};
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        line +=
            std::string(static_cast<std::size_t>(std::max(0, widths[c] - static_cast<int>(cells[c].size()))) +
                            (c == 0 ? 0 : 1),
                        ' ');
        line += cells[c];
    }
    return line;
}

}  // namespace

void writeSummary(std::ostream& out, const Explanation& e, std::size_t top) {
    const Analysis& a = e.analysis;
    out << e.resultLine() << '\n';
    out << "score " << readable(a.score) << " = 3.66 * sqrt(S), S = " << readable(a.weightedSum) << '\n';
    out << "samples " << e.samples << ", x from " << readable(e.xStart) << " to " << readable(e.xEnd())
        << " in steps of " << readable(e.xStep) << " x units, padded to " << e.paddedLength << '\n';
    out << "read: " << e.readText() << '\n';
    out << "share of S:";
    // Bands are numbered from 1, while kBandWidths is indexed from 0.
    for (int band = 1; band <= 3; ++band) {
        out << (band == 1 ? " " : ", ") << "band " << band << " (width " << readable(kBandWidths[band - 1])
            << ") " << percent(e.share(band));
    }
    out << '\n';
    std::size_t counted = 0;
    for (const RankedMagnitude& ranked : a.ranking) {
        counted += ranked.counted ? 1 : 0;
    }
    out << "extrema: band 1 " << a.extrema[0].size() << ", band 2 " << a.extrema[1].size() << ", band 3 "
        << a.extrema[2].size() << "; " << a.ranking.size() << " ranked, " << counted << " counted\n";
    // The value held is a position in the ranking, not a rank, so the rank is read from the entry
    // itself.
    if (const auto stop = e.firstUncounted()) {
        const RankedMagnitude& first = a.ranking[*stop];
        out << "the sum stopped at rank " << first.rank << ": magnitude " << readable(first.magnitude)
            << " is below 0.05\n";
    }
    // A top beyond the ranking is cut to its size; with nothing to show, the heading and column
    // names still appear.
    const std::size_t shown = std::min(top, a.ranking.size());
    out << "largest contributions (" << shown << " of " << a.ranking.size() << "):\n";
    out << row({"rank", "band", "x", "height", "magnitude", "weight", "contribution"}) << '\n';
    bool anyAtEnd = false;
    for (std::size_t i = 0; i < shown; ++i) {
        const RankedMagnitude& r = a.ranking[i];
        out << row({std::to_string(r.rank), std::to_string(r.band), readable(r.x), readable(e.heightOf(r)),
                    readable(r.magnitude), readable(r.weight),
                    r.counted ? readable(r.contribution) : "not counted"})
            << '\n';
        anyAtEnd = anyAtEnd || e.atScanEnd(r.index);
    }
    // A second pass, so that the notes follow the table instead of breaking up its rows.
    for (std::size_t i = 0; i < shown; ++i) {
        if (e.atScanEnd(a.ranking[i].index)) {
            out << "rank " << a.ranking[i].rank << ": " << kAtScanEnd << '\n';
        }
    }
    if (anyAtEnd) {
        // Turns sample indexes into x: with xStart 10, xStep 0.5 and scanLow 4, the range starts
        // at 12.
        out << "(the scanned range ends at x = "
            << readable(e.xStart + static_cast<double>(e.scanLow) * e.xStep)
            << " and x = " << readable(e.xStart + static_cast<double>(e.scanHigh) * e.xStep)
            << "; each end is compared with its one inner neighbour only)\n";
    }
}

}  // namespace nuvek::explain
