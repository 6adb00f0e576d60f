/*
 * Writes an analysed profile as two comma-separated tables, one of the signals sample by sample
 * and one of the ranked magnitudes. Both functions only read the Explanation and stream it row by
 * row, leaving it to the caller to check the stream.
 */
#include "explain/CsvReport.h"

#include "explain/Drawing.h"
#include "nuvek/NumberText.h"

namespace nuvek::explain {

void writeSignalsCsv(std::ostream& out, const Explanation& explanation) {
    const Analysis& a = explanation.analysis;
    out << "x,weighted,band1,band2,band3\n";
    for (std::size_t i = 0; i < explanation.samples; ++i) {
        out << shortestDecimal(a.weighted.xAt(i)) << ',' << shortestDecimal(a.weighted.values[i]);
        // The header names three bands, so it has to change together with the bands looped over
        // here.
        for (const Profile& band : a.bands) {
            out << ',' << shortestDecimal(band.values[i]);
        }
        out << '\n';
    }
}

void writeRankingCsv(std::ostream& out, const Explanation& explanation) {
    out << "rank,band,index,x,height,magnitude,weight,contribution,counted\n";
    // Uncounted magnitudes keep their row, marked no.
    for (const RankedMagnitude& ranked : explanation.analysis.ranking) {
        out << ranked.rank << ',' << ranked.band << ',' << ranked.index << ',' << shortestDecimal(ranked.x)
            << ',' << shortestDecimal(explanation.heightOf(ranked)) << ','
            << shortestDecimal(ranked.magnitude) << ',' << shortestDecimal(ranked.weight) << ','
            << shortestDecimal(ranked.contribution) << ',' << (ranked.counted ? "yes" : "no") << '\n';
    }
}

}  // namespace nuvek::explain
