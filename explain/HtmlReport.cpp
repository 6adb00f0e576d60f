/*
 * Writes an explained profile as one HTML page with its style and drawings inline. writeHtml opens
 * the page, has writeHtmlSections fill it and closes it; the sections run from headline and
 * verdict through the scan-range note, plots, close-ups and band shares to the ranking table. They
 * read the same Explanation and write straight to the stream in page order. The ranking is taken
 * as sorted largest first, and the counts asked for are cut to its length before it is indexed.
 */
#include "explain/HtmlReport.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "explain/CloseUps.h"
#include "explain/Drawing.h"
#include "explain/Plots.h"

namespace nuvek::explain {
namespace {

// Class names here have to match the ones written into the markup, so rename both together. The
// .swatch rule overrides the full width and block display that svg sets, which keeps the colour
// squares inline in a table cell. The break-inside rules keep a figure or table from being split
// where it fits on one printed page.
constexpr const char* kStyle = R"(<style>
@page { size: A4; margin: 12mm; }
html { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { font: 14px/1.4 "DejaVu Sans", Arial, Helvetica, sans-serif; color: #1a1a1a; background: #fff;
       max-width: 1000px; margin: 16px auto; padding: 0 12px; }
h1 { font-size: 20px; margin: 0 0 4px; }
h2 { font-size: 16px; margin: 18px 0 6px; }
.path { font-family: "DejaVu Sans Mono", monospace; word-break: break-all; }
.score { font-size: 28px; font-weight: bold; }
pre.result { background: #f3f3f3; padding: 4px 8px; margin: 6px 0; white-space: pre-wrap; word-break: break-all; }
.stop { color: #b00020; font-weight: bold; }
.note { color: #444; }
svg { width: 100%; height: auto; display: block; font-family: "DejaVu Sans", Arial, Helvetica, sans-serif; }
table { border-collapse: collapse; width: 100%; font-size: 13px; }
th, td { padding: 3px 6px; border-bottom: 1px solid #ddd; text-align: right; }
th { background: #eef1f5; }
tr.uncounted td { color: #888; }
tr.stopline td { color: #b00020; text-align: left; border-bottom: 2px solid #b00020; }
tr.refused td { color: #888; }
tr.worst td { font-weight: bold; color: #b00020; }
.swatch { display: inline-block; width: 10px; height: 10px; margin-right: 4px; }
figure { margin: 0; break-inside: avoid; }
.closeups { display: grid; grid-template-columns: repeat(3, minmax(0, 1fr)); gap: 10px 14px; }
figure.closeup figcaption { font-size: 12px; color: #444; margin-top: 2px; }
.end-note { display: block; font-size: 11px; color: #7a5a00; }
table, .shares { break-inside: avoid; }
@media print { body { margin: 0; padding: 0; max-width: none; font-size: 11px; } .score { font-size: 22px; }
  h2 { break-after: avoid; margin: 10px 0 4px; } p { margin: 4px 0; }
  svg.signals { max-height: 150mm; } }
</style>
)";

std::string percent(double fraction) {
    char text[32];
    // The text is cut at 31 characters, far more than a share between 0 and 1 needs: 0.1234 gives
    // 12.3%.
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * fraction);
    return text;
}

std::string swatch(int band) {
    return std::string(
               "<svg class=\"swatch\" viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\" fill=\"") +
           bandColour(band) + "\"/></svg>";
}

// One sentence on where most of S comes from, for the reader in a hurry.
void writeVerdict(std::ostream& out, const Explanation& e) {
    const Analysis& a = e.analysis;
    // This return also guards the code below, which divides by S and takes the front of the
    // ranking.
    if (a.weightedSum <= 0.0 || a.ranking.empty()) {
        out << "<p><b>No magnitude is counted, so S and the score are 0.</b></p>\n";
        return;
    }
    static constexpr const char* kNames[3] = {"long waves", "medium waves", "short waves"};
    int main = 1;
    for (int band = 2; band <= 3; ++band) {
        // Only a strictly larger share takes over, so a tie goes to the lower band: 0.4, 0.4 and
        // 0.2 give band 1.
        main = e.share(band) > e.share(main) ? band : main;
    }
    const RankedMagnitude& largest = a.ranking.front();
    // The sign of the band value tells a maximum from a minimum, because maxima are counted above
    // zero and minima below it.
    const float height = e.heightOf(largest);
    out << "<p><b>Most of S comes from band " << main << " (" << kNames[main - 1] << ", "
        << percent(e.share(main)) << "). The largest contribution is the "
        << (height > 0 ? "maximum" : "minimum") << " of " << escapeText(readable(height))
        << " at x = " << escapeText(readable(largest.x)) << " in band " << largest.band << ", "
        << (e.atScanEnd(largest.index) ? std::string(kAtScanEnd) + ", " : std::string())
        << percent(largest.contribution / a.weightedSum) << " of S.</b></p>\n";
}

void writeHeadline(std::ostream& out, const Explanation& e) {
    const Analysis& a = e.analysis;
    out << "<h1>Why this profile scores " << escapeText(readable(a.score)) << "</h1>\n";
    out << "<p>Profile <span class=\"path\">" << escapeText(e.path) << "</span></p>\n";
    // The formula is printed text only; score and S both come from the analysis, so a change of
    // the factor there has to be repeated here. An S of 4 goes with a score of 7.32.
    out << "<p><span class=\"score\">score " << escapeText(readable(a.score))
        << "</span> = 3.66 &#215; &#8730;S, &#160; S = " << escapeText(readable(a.weightedSum))
        << (e.options.thresholded ? " (thresholded: the sum stops below 0.05)" : "") << "</p>\n";
    out << "<pre class=\"result\">" << escapeText(e.resultLine()) << "</pre>\n";
    out << "<p class=\"note\">" << e.samples << " samples from x = " << escapeText(readable(e.xStart))
        << " to " << escapeText(readable(e.xEnd())) << " x units in steps of "
        << escapeText(readable(e.xStep)) << "; mean height " << escapeText(readable(a.mean))
        << " height units. Extrema found: band 1 " << a.extrema[0].size() << ", band 2 "
        << a.extrema[1].size() << ", band 3 " << a.extrema[2].size() << ".</p>\n";
    out << "<p class=\"note\">Read: " << escapeText(e.readText()) << ".</p>\n";
    writeVerdict(out, e);
    if (const auto stop = e.firstUncounted()) {
        // stop is a position counted from 0: with 40 ranked and stop at 12, that entry is rank 13
        // and 40 - 12 - 1 = 27 smaller ones follow.
        const RankedMagnitude& first = a.ranking[*stop];
        out << "<p class=\"stop\">The sum stopped at rank " << first.rank << " of " << a.ranking.size()
            << ": its magnitude " << escapeText(readable(first.magnitude)) << " (band " << first.band
            << ", x = " << escapeText(readable(first.x)) << ") is below 0.05, so it and the "
            << a.ranking.size() - *stop - 1 << " smaller ones add nothing.</p>\n";
    } else if (e.options.thresholded) {
        out << "<p class=\"stop\">Thresholded: no magnitude is below 0.05, every one is counted.</p>\n";
    }
}

void writeTable(std::ostream& out, const Explanation& e, std::size_t top) {
    const Analysis& a = e.analysis;
    // A ranking shorter than top limits the table: top 10 with 4 entries shows 4.
    const std::size_t shown = std::min(top, a.ranking.size());
    out << "<h2>The " << shown << " largest contributions of " << a.ranking.size() << "</h2>\n";
    out << "<table class=\"top\">\n<tr><th>rank</th><th>band</th><th>x (x units)</th>"
           "<th>height (height units)</th><th>magnitude</th><th>weight</th><th>contribution</th>"
           "<th>share of S</th></tr>\n";
    const auto stop = e.firstUncounted();
    for (std::size_t i = 0; i < shown; ++i) {
        const RankedMagnitude& r = a.ranking[i];
        // The stop row goes directly above the first uncounted entry and spans the table's 8
        // columns.
        if (stop && *stop == i) {
            out << "<tr class=\"stopline\"><td colspan=\"8\">the sum stopped here: the magnitudes below are "
                   "under 0.05</td></tr>\n";
        }
        // The test of S keeps the division from running on zero; an uncounted entry has no share.
        const double share = a.weightedSum > 0.0 && r.counted ? r.contribution / a.weightedSum : 0.0;
        out << "<tr" << (r.counted ? "" : " class=\"uncounted\"") << "><td>" << r.rank << "</td><td>"
            << swatch(r.band) << r.band << "</td><td>" << escapeText(readable(r.x))
            << (e.atScanEnd(r.index) ? std::string("<span class=\"end-note\">") + kAtScanEnd + "</span>" : "")
            << "</td><td>" << escapeText(readable(e.heightOf(r))) << "</td><td>"
            << escapeText(readable(r.magnitude)) << "</td><td>" << escapeText(readable(r.weight))
            << "</td><td>" << (r.counted ? escapeText(readable(r.contribution)) : "not counted")
            << "</td><td>" << (r.counted ? percent(share) : "") << "</td></tr>\n";
    }
    out << "</table>\n";
    // The stop row appears only if its entry is among those shown. With 10 rows, which are
    // positions 0 to 9, a stop at position 10 is reported here as rank 11.
    if (stop && *stop >= shown) {
        out << "<p class=\"stop\">The sum stops further down, at rank " << *stop + 1 << ".</p>\n";
    }
}

// Why an end of the scanned range counts, and which of the shown contributions lie at one.
void writeScanEnds(std::ostream& out, const Explanation& e, std::size_t shown) {
    std::string ranks;
    std::size_t atEnds = 0;
    // shown must not exceed the ranking's length; writeHtmlSections sees to that.
    for (std::size_t i = 0; i < shown; ++i) {
        if (e.atScanEnd(e.analysis.ranking[i].index)) {
            // atEnds is tested before it goes up, so the first rank gets no comma in front: ranks
            // 1 and 4 become "1, 4".
            ranks += (atEnds++ == 0 ? "" : ", ") + std::to_string(e.analysis.ranking[i].rank);
        }
    }
    // Sample positions become x by xStart + position * xStep: position 4 with start 10 and step
    // 0.5 is x = 12.
    out << "<p class=\"note scan-ends\">Each band is scanned from x = "
        << escapeText(readable(e.xStart + static_cast<double>(e.scanLow) * e.xStep))
        << " to x = " << escapeText(readable(e.xStart + static_cast<double>(e.scanHigh) * e.xStep))
        << ". The two ends of that range have a neighbour on one side only, the inner one, and are compared "
           "with "
           "it alone: a sample there counts as a maximum when it is above zero and above its inner "
           "neighbour, "
           "and as a minimum when it is below zero and below it, even on a slope that goes on rising or "
           "falling "
           "into the edge margin. Such an end can carry a large magnitude.";
    if (atEnds > 0) {
        out << " " << (atEnds == 1 ? "Rank " : "Ranks ") << ranks << " of the table below "
            << (atEnds == 1 ? "is" : "are") << " " << kAtScanEnd << ".";
    }
    out << "</p>\n";
}

void writeCloseUps(std::ostream& out, const Explanation& e, std::size_t top, std::size_t zoom) {
    const std::size_t shown = std::min(zoom, e.analysis.ranking.size());
    // Zero close-ups asked for, or an empty ranking, leave out the whole section, heading
    // included.
    if (shown == 0) {
        return;
    }
    out << "<h2>Close-ups of the "
        << (shown == 1 ? "largest contribution" : std::to_string(shown) + " largest contributions")
        << "</h2>\n<p class=\"note\">Each shows its band sample by sample within "
        << "two band widths of the extremum: the numbered dot is the extremum, the black dots beside it its "
           "neighbours, rings the band's other extrema; shaded: the edge margin, dotted: the end of the "
           "scanned "
           "range.</p>\n<div class=\"closeups\">\n";
    for (std::size_t i = 0; i < shown; ++i) {
        // top goes along, not zoom, because it decides how many of the other extrema in reach are
        // numbered.
        out << closeUpFigure(e, e.analysis.ranking[i], top);
    }
    out << "</div>\n";
}

}  // namespace

// Leaves the body open: whoever calls this has to write the content and the closing tags. The path
// is escaped, as a file name may hold & or <.
void writeHtmlHead(std::ostream& out, const std::string& path) {
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        << "<title>nuvek-explain: " << escapeText(path) << "</title>\n"
        << kStyle << "</head>\n<body>\n";
}

void writeHtml(std::ostream& out, const Explanation& e, std::size_t top, std::size_t zoom) {
    writeHtmlHead(out, e.path);
    writeHtmlSections(out, e, top, zoom);
    out << "</body>\n</html>\n";
}

// Writes neither head nor closing tags, so the body has to be open already.
void writeHtmlSections(std::ostream& out, const Explanation& e, std::size_t top, std::size_t zoom) {
    // The same limit as in writeTable, so the number in the text, the ranks named in the note and
    // the table rows agree.
    const std::size_t shown = std::min(top, e.analysis.ranking.size());
    writeHeadline(out, e);
    // The weight halves from rank to rank: magnitudes 8, 4 and 2 add 8, 2 and 0.5, so S is 10.5.
    out << "<h2>Where the score comes from</h2>\n<p class=\"note\">Each band is searched for its maxima "
           "above "
           "zero and minima below zero, outside the shaded edge margins of "
        << escapeText(readable(e.options.edgeMargin))
        << " x units. Their magnitudes are ranked largest first, and rank r adds magnitude &#215; "
           "2<sup>1&#8722;r</sup> to S. The numbered dots mark the "
        << shown
        << " largest contributions on their band, small rings the other extrema; long profiles are drawn "
           "with the lowest and "
        << "highest sample of each pixel column, so no peak is lost.</p>\n";
    writeScanEnds(out, e, shown);
    out << "<figure>\n" << signalFigure(e, top) << "</figure>\n";
    writeCloseUps(out, e, top, zoom);
    out << "<h2>Share of S from each band</h2>\n<figure>\n" << shareBar(e) << "</figure>\n";
    writeTable(out, e, top);
}

}  // namespace nuvek::explain
