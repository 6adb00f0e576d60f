#include "CsvReport.h"

#include "Drawing.h"

namespace nuvek::explain {

void writeSignalsCsv(std::ostream& out, const Explanation& explanation) {
    const Analysis& a = explanation.analysis;
    out << "x,weighted,band1,band2,band3\n";
    for (std::size_t i = 0; i < explanation.samples; ++i) {
        out << exact(a.weighted.xAt(i)) << ',' << exact(a.weighted.values[i]);
        for (const Profile& band : a.bands) {
            out << ',' << exact(band.values[i]);
        }
        out << '\n';
    }
}

void writeRankingCsv(std::ostream& out, const Explanation& explanation) {
    out << "rank,band,index,x,height,magnitude,weight,contribution,counted\n";
    for (const RankedMagnitude& ranked : explanation.analysis.ranking) {
        out << shownRank(ranked) << ',' << ranked.band << ',' << ranked.index << ',' << exact(ranked.x) << ','
            << exact(explanation.heightOf(ranked)) << ',' << exact(ranked.magnitude) << ','
            << exact(ranked.weight) << ',' << exact(ranked.contribution) << ','
            << (ranked.counted ? "yes" : "no") << '\n';
    }
}

}  // namespace nuvek::explain
