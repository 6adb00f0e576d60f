/*
 * Draws the analysis as SVG text: a figure of five stacked panels (measured profile, weighted
 * profile, three bands) and a bar with each band's share of S. A Figure fixes one x axis for all
 * its panels, then draws from top to bottom into one Svg while a running y carries the position
 * from panel to panel. Within a panel the later shapes cover the earlier ones, so the order of
 * drawing calls matters. Band panels also get rings, markers and rank labels, and a LabelPlacer
 * made anew for each panel keeps the labels apart. Bands are numbered 1 to 3, arrays over them are
 * indexed by band - 1, and band 0 means a panel that is no band.
 */
#include "explain/Plots.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "explain/Drawing.h"
#include "explain/LabelPlacer.h"
#include "explain/Svg.h"

namespace nuvek::explain {
namespace {

// Drawing units: the figure is 1000 units wide and scales to the page.
constexpr double kWidth = 1000.0;
// The plots span x from 78 to 986, 908 units wide; the strip on the left holds the height labels
// and the turned axis title.
constexpr double kLeft = 78.0;
constexpr double kRight = 14.0;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
// Space between a panel's running y and its plot area; the heading's baseline sits 14 units into
// it.
constexpr double kTitleHeight = 26.0;
constexpr double kCharWidth = 6.4;  // of an 11-unit sans-serif digit, a little generous
// Sets where the dashed lines go. The notes in drawPanel spell out 0.05 as text, so a change here
// has to be made there too.
constexpr double kThreshold = 0.05;
// A band with exactly 400 extrema still gets its rings; with 401 it gets none.
constexpr std::size_t kMostRings = 400;
// Room above and below a band's signal, as a share of its range, for the rank labels.
constexpr double kLabelRoom = 0.14;

constexpr const char* kLineColour = "#303030";
constexpr const char* kPlotBackground = "#f4f7fb";
constexpr const char* kMarginShade = "#dde1e6";
constexpr const char* kGridColour = "#dfe4ea";

// The order matters: drawPanel uses the value as an index into kNames for the data-signal
// attribute. The kind also decides in frameFor whether zero is forced into the axis and whether
// label room is added.
enum class Signal { Measured, Weighted, Band };

// Holds what the panels share: the x axis and the Svg they append to. signalFigure makes a new
// Figure for each drawing, so draw() starts with nothing drawn yet.
class Figure {
public:
    Figure(const Explanation& e, std::size_t top) : e_(e), top_(top) {
        // One axis serves all five panels, so a given x lies on the same vertical line in each,
        // and the tick labels are needed just once, under the last panel.
        x_ = roundAxisForLabels(e.xStart, e.xEnd(), kPlotWidth, kCharWidth, 18.0);
    }

    std::string draw() {
        const Analysis& a = e_.analysis;
        // Each panel moves y on by 26 for its heading, its own height and a gap of 10. From 8 this
        // gives 162, 338, 492, 646 and 800, so the figure ends up 840 units high.
        double y = 8.0;
        drawPanel(y, 118.0, e_.measured.values, "Measured profile",
                  "the heights as read, before any filtering: a single sample's spike stays in the outline",
                  Signal::Measured, 0);
        drawPanel(
            y, 140.0, a.weighted.values, "Weighted profile",
            "the heights after the frequency weighting, mean-free; the bands below split it by wavelength",
            Signal::Weighted, 0);
        const std::array<const char*, 3> titles{"Band 1: long waves", "Band 2: medium waves",
                                                "Band 3: short waves"};
        // These widths are fixed text, whereas shareBar prints the values of kBandWidths.
        const std::array<const char*, 3> notes{"Gaussian smoothing of width 50 x units",
                                               "width 5 minus width 50", "width 0.5 minus width 5"};
        for (int band = 1; band <= 3; ++band) {
            drawPanel(y, 118.0, a.bands[static_cast<std::size_t>(band - 1)].values, titles[band - 1],
                      notes[band - 1], Signal::Band, band);
        }
        drawXLabels(y);
        return svg_.finish(kWidth, y + 40.0,
                           "class=\"signals\" role=\"img\" aria-label=\"Measured profile, weighted profile "
                           "and its three bands\"");
    }

private:
    // Lays out the plot area and picks its height axis from the smallest and largest value. The
    // values must not be empty, because both iterators are dereferenced.
    [[nodiscard]] Frame frameFor(double top, double height, std::span<const float> values,
                                 Signal kind) const {
        const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
        double low = static_cast<double>(*lowest);
        double high = static_cast<double>(*highest);
        // Measured heights may lie far from zero, so their axis follows the data alone: heights
        // from 1000 to 1010 are not flattened by an axis that starts at 0.
        if (kind != Signal::Measured) {  // mean-free: zero stays in sight
            low = std::min(0.0, low);
            high = std::max(0.0, high);
        }
        if (kind == Signal::Band) {
            // Taken after zero has been included, so the room is a share of the range actually
            // shown. A band from 0.1 to 0.3 becomes 0 to 0.3, gets room 0.042, and asks for an
            // axis from -0.042 to 0.342.
            const double room = (high - low) * kLabelRoom;
            low -= room;
            high += room;
        }
        Frame frame;
        frame.left = kLeft;
        frame.top = top;
        frame.width = kPlotWidth;
        frame.height = height;
        frame.x = x_;
        // The last argument grows with the panel, one per 24 units of height and rounded down: 4
        // for a height of 118, 5 for 140.
        frame.y = roundAxis(low, high, static_cast<int>(height / 24.0));
        return frame;
    }

    // Draws one panel with its heading and moves y to where the next one starts. The values are
    // taken to begin at xStart and to be xStep apart, as the samples of the profile are.
    void drawPanel(double& y, double height, std::span<const float> values, const char* title,
                   const char* note, Signal kind, int band) {
        const Frame frame = frameFor(y + kTitleHeight, height, values, kind);
        // The threshold is drawn where it falls inside the axis; a band that
        // stays within it is said to, rather than squashed to show the line.
        std::vector<double> levels;
        std::string thresholdNote;
        if (band != 0 && e_.options.thresholded) {
            // The two levels are tested separately, since the axis need not be symmetric: one from
            // -0.02 to 0.06 shows the line at 0.05 but not the one at -0.05.
            for (const double level : {kThreshold, -kThreshold}) {
                if (level >= frame.y.low && level <= frame.y.high) {
                    levels.push_back(level);
                }
            }
            thresholdNote = levels.empty() ? "every extremum is below the threshold 0.05"
                                           : "dashed: the threshold \u00b10.05";
        }
        // One text element, so that the note follows the title wherever the font ends it.
        std::string heading = "<text class=\"panel-title\" x=\"" + coordinate(kLeft) + "\" y=\"" +
                              coordinate(y + 14.0) + "\"><tspan font-weight=\"bold\" font-size=\"13\">" +
                              escapeText(title) + "</tspan><tspan dx=\"10\" font-size=\"11\" fill=\"#555\">" +
                              escapeText(note) + "</tspan>";
        if (!thresholdNote.empty()) {
            heading += "<tspan dx=\"10\" font-size=\"11\" fill=\"#b00020\">" + escapeText(thresholdNote) +
                       "</tspan>";
        }
        svg_.raw(heading + "</text>\n");

        // From here on the order is the stacking order: background, margin shade, grid, threshold,
        // signal, markers. The outline comes last so that nothing drawn inside covers it.
        svg_.rect(frame.box(), std::string("class=\"plot-area\" fill=\"") + kPlotBackground + "\"");
        drawMargins(frame);
        drawGrid(frame);
        for (const double level : levels) {
            svg_.line(kLeft, frame.yOf(level), frame.right(), frame.yOf(level),
                      "class=\"threshold\" stroke=\"#b00020\" stroke-width=\"1\" stroke-dasharray=\"5 3\"");
        }
        // The same points go to the path and, through drawMarkers, to the LabelPlacer, so labels
        // keep clear of the line as it is drawn.
        const std::vector<Point> points = signalPoints(frame, values, 0, values.size(), e_.xStart, e_.xStep);
        static constexpr std::array<const char*, 3> kNames{"measured", "weighted", "band"};
        svg_.path(points, std::string("class=\"signal\" data-signal=\"") +
                              kNames[static_cast<std::size_t>(kind)] + "\" fill=\"none\" stroke=\"" +
                              kLineColour + "\" stroke-width=\"1.2\" stroke-linejoin=\"round\"");
        if (band != 0) {
            drawMarkers(frame, points, band);
        }
        svg_.rect(frame.box(), "fill=\"none\" stroke=\"#9aa3ad\" stroke-width=\"1\"");
        y = frame.bottom() + 10.0;
    }

    // Shades the ends of the scan that the edge margin takes up, and draws nothing when edges are
    // not excluded or the margin is zero.
    void drawMargins(const Frame& frame) {
        const double margin = e_.options.excludeEdges ? e_.options.edgeMargin : 0.0;
        if (margin <= 0.0) {
            return;
        }
        const std::string shade = std::string("class=\"edge-margin\" fill=\"") + kMarginShade + "\"";
        const double left0 = frame.xOf(e_.xStart);
        // Both strips are held within the scan. With a scan from 0 to 10, a margin of 2 shades 0
        // to 2 and 8 to 10, while a margin of 15 shades the whole scan twice rather than running
        // out of the plot.
        const double left1 = std::min(frame.xOf(e_.xStart + margin), frame.xOf(e_.xEnd()));
        const double right0 = std::max(frame.xOf(e_.xEnd() - margin), left0);
        const double right1 = frame.xOf(e_.xEnd());
        svg_.rect({left0, frame.top, left1, frame.bottom()}, shade);
        svg_.rect({right0, frame.top, right1, frame.bottom()}, shade);
        // True for the first panel alone, whose plot area starts at 34; the second starts at 188.
        // The words are thus written once per figure.
        if (frame.top < 40.0) {
            svg_.text(left1 + 3.0, frame.top + 11.0, "edge margin", "font-size=\"10\" fill=\"#6b7580\"");
            svg_.text(right0 - 3.0, frame.top + 11.0, "edge margin",
                      "font-size=\"10\" fill=\"#6b7580\" text-anchor=\"end\"");
        }
    }

    void drawGrid(const Frame& frame) {
        for (const double tick : x_.ticks()) {
            svg_.line(frame.xOf(tick), frame.top, frame.xOf(tick), frame.bottom(),
                      std::string("stroke=\"") + kGridColour + "\" stroke-width=\"1\"");
        }
        for (const double tick : frame.y.ticks()) {
            // A tick meant as zero may come out as a tiny rounding residue, so anything closer to
            // zero than half a step counts as the zero line and is drawn darker. Ticks lie a full
            // step apart, so no neighbour qualifies.
            const bool zero = tick == 0.0 || std::abs(tick) < frame.y.step / 2;
            const double ty = frame.yOf(tick);
            svg_.line(
                kLeft, ty, frame.right(), ty,
                zero ? "stroke=\"#aab2bc\" stroke-width=\"1\"" : "stroke=\"#dfe4ea\" stroke-width=\"1\"");
            svg_.line(kLeft - 4.0, ty, kLeft, ty, "stroke=\"#555\" stroke-width=\"1\"");
            svg_.text(kLeft - 7.0, ty + 4.0, frame.y.label(tick), "font-size=\"11\" text-anchor=\"end\"");
        }
        const double middle = frame.top + frame.height / 2;
        svg_.raw("<text x=\"14\" y=\"" + coordinate(middle) +
                 "\" font-size=\"11\" fill=\"#555\" text-anchor=\"middle\" transform=\"rotate(-90 14 " +
                 coordinate(middle) + ")\">height units</text>\n");
    }

    // Draws the band's rings, then its markers, then its rank labels. The ranking runs over all
    // bands together, so a band may have few or none of the `top` largest.
    void drawMarkers(const Frame& frame, const std::vector<Point>& signal, int band) {
        const Analysis& a = e_.analysis;
        // `top` may be larger than the ranking; with 0 there are no markers and the extrema appear
        // as rings.
        const std::size_t shown = std::min(top_, a.ranking.size());
        drawOtherExtrema(frame, band, shown);
        LabelPlacer labels(frame.box(), signal);
        std::vector<const RankedMagnitude*> mine;
        for (std::size_t i = 0; i < shown; ++i) {
            if (a.ranking[i].band == band) {
                mine.push_back(&a.ranking[i]);
                const Point at = markerAt(frame, a.ranking[i]);
                // All markers are blocked before the first label is placed; otherwise the label of
                // a large one could settle on a smaller neighbour's marker.
                labels.block({at.x - 5.0, at.y - 5.0, at.x + 5.0, at.y + 5.0});
            }
        }
        // Largest last, so that it is drawn on top of any neighbour.
        for (auto r = mine.rbegin(); r != mine.rend(); ++r) {
            drawMarker(svg_, markerAt(frame, **r), **r, e_.atScanEnd((*r)->index));
        }
        // Labels largest first: the largest gets the place right beside its marker.
        for (const RankedMagnitude* r : mine) {
            drawRankLabel(svg_, labels, markerAt(frame, *r), *r);
        }
    }

    [[nodiscard]] Point markerAt(const Frame& frame, const RankedMagnitude& r) const {
        return {frame.xOf(r.x), frame.yOf(e_.heightOf(r))};
    }

    // Small rings for the band's other extrema, while there are few enough to tell apart.
    void drawOtherExtrema(const Frame& frame, int band, std::size_t shown) {
        // The limit looks at all the band's extrema, including those that have a marker.
        const std::vector<Extremum>& found = e_.analysis.extrema[static_cast<std::size_t>(band - 1)];
        if (found.size() > kMostRings) {
            return;
        }
        std::vector<std::int32_t> marked;
        for (std::size_t i = 0; i < shown; ++i) {
            if (e_.analysis.ranking[i].band == band) {
                marked.push_back(e_.analysis.ranking[i].index);
            }
        }
        for (const Extremum& extremum : found) {
            // Extrema are matched to ranked magnitudes by sample index within the same band, so an
            // extremum with a full marker does not get a ring as well.
            if (std::find(marked.begin(), marked.end(), extremum.index) != marked.end()) {
                continue;
            }
            svg_.circle(frame.xOf(extremum.x), frame.yOf(extremum.height), 2.2,
                        std::string("class=\"extremum\" fill=\"none\" stroke=\"") + bandColour(band) +
                            "\" stroke-width=\"1\"");
        }
    }

    // Writes the x labels and the axis title below the last panel. It leaves y as it was; the
    // title's baseline lies at y + 24, within the 40 units draw() adds to the height.
    void drawXLabels(double& y) {
        // Takes back the gap drawPanel left after the last panel, so the ticks start at its bottom
        // edge.
        const double axisY = y - 10.0;
        for (const double tick : x_.ticks()) {
            const double tx = kLeft + x_.fractionOf(tick) * kPlotWidth;
            svg_.line(tx, axisY, tx, axisY + 4.0, "stroke=\"#555\" stroke-width=\"1\"");
            // Centred under its tick, but kept inside the figure at the right end.
            const std::string label = x_.label(tick);
            const double halfWidth = static_cast<double>(label.size()) * kCharWidth / 2;
            // A label of 7 characters has a half width of 22.4, so under a tick at 986 it would
            // reach 1008.4, past 998. It is then set to end at 998 instead.
            if (tx + halfWidth > kWidth - 2.0) {
                svg_.text(kWidth - 2.0, axisY + 17.0, label, "font-size=\"11\" text-anchor=\"end\"");
            } else {
                svg_.text(tx, axisY + 17.0, label, "font-size=\"11\" text-anchor=\"middle\"");
            }
        }
        svg_.text(kLeft + kPlotWidth / 2, axisY + 34.0, "x (x units)",
                  "font-size=\"12\" text-anchor=\"middle\"");
    }

    // Held by reference: the explanation has to outlive the Figure, as do the ranking entries
    // drawMarkers points to.
    const Explanation& e_;
    std::size_t top_;
    Axis x_;
    Svg svg_;
};

// Gives a fraction as a percentage with one decimal, 0.256 as 25.6%. Each is rounded by itself, so
// three equal shares read 33.3% and add up to 99.9%.
std::string percent(double fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * fraction);
    return text;
}

}  // namespace

// A band outside 1 to 3 gets the nearest band's colour, 0 the first and 7 the third, so at() never
// throws. The text returned is a literal and stays valid.
const char* bandColour(int band) {
    static constexpr std::array<const char*, 3> colours{"#1f6fb2", "#d9730d", "#8e3ba3"};
    return colours.at(static_cast<std::size_t>(std::clamp(band, 1, 3) - 1));
}

void drawMarker(Svg& svg, const Point& at, const RankedMagnitude& r, bool atScanEnd) {
    // Even a rank of 20 digits with the scan-end mark takes about 130 characters. Keep the buffer
    // ahead of any attribute added, because snprintf would cut the text short in the middle of the
    // tag.
    char attributes[200];
    std::snprintf(attributes, sizeof attributes,
                  "class=\"marker\" data-rank=\"%zu\" data-band=\"%d\"%s fill=\"%s\" stroke=\"#fff\" "
                  "stroke-width=\"1.2\"",
                  r.rank, r.band, atScanEnd ? " data-scan-end=\"yes\"" : "", bandColour(r.band));
    svg.circle(at.x, at.y, 4.5, attributes);
}

// Places the label and writes it, with a leader line if the placer asks for one. The place counts
// as taken afterwards, so the order of calls decides who gets the best spots, and markers must
// have been blocked beforehand.
void drawRankLabel(Svg& svg, LabelPlacer& labels, const Point& at, const RankedMagnitude& r) {
    const std::string label = std::to_string(r.rank);
    // An estimate from the number of digits, as the font's real widths are not known here: rank 12
    // gets a box 16.4 wide.
    const double w = static_cast<double>(label.size()) * 7.2 + 2.0;
    const double h = 12.0;
    const LabelPlace place = labels.place(at.x, at.y, w, h);
    const Box& box = place.box;
    if (place.leader) {
        // From the marker's rim to the nearest point of the label's box.
        const double tx = std::clamp(at.x, box.x0, box.x1);
        const double ty = std::clamp(at.y, box.y0, box.y1);
        const double length = std::hypot(tx - at.x, ty - at.y);
        // Keeps the division below away from zero when the box reaches the marker's centre, and
        // drops a line that would stick out of the rim by half a unit or less.
        if (length > 5.0) {
            // Starts 4.5 units from the centre, the radius drawMarker uses. With the label's
            // nearest point 20 units to the right, the line runs from 4.5 to 20.
            const double fx = at.x + (tx - at.x) * 4.5 / length;
            const double fy = at.y + (ty - at.y) * 4.5 / length;
            svg.line(
                fx, fy, tx, ty,
                std::string("class=\"leader\" stroke=\"") + bandColour(r.band) + "\" stroke-width=\"0.8\"");
        }
    }
    char attributes[128];
    std::snprintf(attributes, sizeof attributes,
                  "class=\"rank\" font-size=\"12\" font-weight=\"bold\" fill=\"%s\"", bandColour(r.band));
    svg.text(box.x0 + 1.0, box.y1 - 2.0, label, attributes);
}

std::string signalFigure(const Explanation& explanation, std::size_t top) {
    return Figure(explanation, top).draw();
}

// Draws the shares of S end to end on a bar 1000 units wide, above a legend with the same colours.
std::string shareBar(const Explanation& e) {
    Svg svg;
    if (e.analysis.weightedSum > 0.0) {
        double x = 0.0;
        for (int band = 1; band <= 3; ++band) {
            // A share of 0.25 becomes 250 units, and the next band starts where this one ends.
            const double w = e.share(band) * 1000.0;
            svg.rect({x, 4.0, x + w, 30.0}, "class=\"share\" data-band=\"" + std::to_string(band) +
                                                "\" fill=\"" + bandColour(band) + "\"");
            x += w;
        }
    } else {
        svg.rect({0.0, 4.0, 1000.0, 30.0}, "fill=\"#e6e6e6\"");
        svg.text(500.0, 22.0, "S is 0: no magnitude was counted", "font-size=\"12\" text-anchor=\"middle\"");
    }
    // The legend is drawn in both cases, so share() is also called when S is 0. Its entries start
    // at 0, 333.3 and 666.7, whatever the widths in the bar.
    for (int band = 1; band <= 3; ++band) {
        const double left = (band - 1) * 1000.0 / 3;
        svg.rect({left, 44.0, left + 12.0, 56.0}, std::string("fill=\"") + bandColour(band) + "\"");
        svg.text(left + 18, 54.5,
                 "Band " + std::to_string(band) + " (width " + readable(kBandWidths[band - 1]) +
                     "): " + percent(e.share(band)) + " of S",
                 "font-size=\"12\"");
    }
    return svg.finish(1000.0, 64.0, "class=\"shares\" role=\"img\" aria-label=\"Share of S from each band\"");
}

}  // namespace nuvek::explain
