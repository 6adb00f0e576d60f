/*
 * Draws one ranked extremum of a band enlarged, as an SVG figure with a caption in words.
 * windowAround picks the samples to show, makeFrame fits the axes to them, and draw() paints the
 * layers from back to front: margins, grid, signal, dots, markers, and below them a strip with the
 * nearest samples on their own height scale. One LabelPlacer passes from drawScanEnds to
 * drawExtrema, so that rank labels respect the areas blocked earlier. Bands are numbered from 1,
 * hence the `band - 1` wherever one is looked up.
 */
#include "explain/CloseUps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "explain/Drawing.h"
#include "explain/LabelPlacer.h"
#include "explain/Plots.h"
#include "explain/Svg.h"

namespace nuvek::explain {
namespace {

// Drawing units of one close-up; three fit side by side on the page.
constexpr double kWidth = 330.0;
// Room for the height labels, which end 5 units left of the plot. With kRight this leaves 330 - 50
// - 8 = 272 units of plot width.
constexpr double kLeft = 50.0;
constexpr double kRight = 8.0;
// Holds the two title lines, whose baselines are at 14 and 28.
constexpr double kTop = 36.0;
constexpr double kPlotHeight = 124.0;
// Under the window, the samples right around the extremum on a scale of their own.
constexpr double kStripTop = kTop + kPlotHeight + 46.0;
constexpr double kStripHeight = 40.0;
// Samples to each side of the extremum in the strip: 9 in all, fewer at the ends of the profile.
constexpr std::size_t kStripReach = 4;
constexpr double kHeight = kStripTop + kStripHeight + 6.0;
constexpr double kCharWidth = 6.0;
// The window reaches this many band widths to each side of the extremum, and
// at least this many samples.
constexpr double kWindowWidths = 2.0;
constexpr double kLeastSamples = 8.0;
// Up to this many samples in the window, each is drawn as a dot.
constexpr std::size_t kMostDots = 90;
// Points a drawing unit before the line is reduced to each column's lowest and highest sample.
constexpr double kPointsPerUnit = 4.0;
// Share of the height range added both above and below the signal, where rank labels find space.
constexpr double kLabelRoom = 0.16;
// Height, of either sign, at which dashed lines are drawn when the analysis is thresholded.
constexpr double kThreshold = 0.05;

constexpr const char* kBackground = "#f6f4ee";  // unlike the overview's, so that close-ups stand apart
constexpr const char* kMarginShade = "#e2ded3";

// A run of neighbouring samples; first + count is one past its last.
struct Window {
    std::size_t first = 0;
    std::size_t count = 0;
};

// Works in doubles so that index - samples may fall below zero before it is clamped; unsigned
// arithmetic would wrap. With a band width of 0.5 and a step of 0.03125 the reach is 1.0, or 32
// samples; around index 10 of 1000 the window is 0 to 42, so 43 samples.
Window windowAround(const Explanation& e, const RankedMagnitude& r) {
    const double reach =
        std::max(kWindowWidths * kBandWidths[static_cast<std::size_t>(r.band - 1)], kLeastSamples * e.xStep);
    const double samples = std::floor(reach / e.xStep);
    const auto index = static_cast<double>(r.index);
    const double first = std::max(0.0, index - samples);
    const double last = std::min(static_cast<double>(e.samples - 1), index + samples);
    return {static_cast<std::size_t>(first), static_cast<std::size_t>(last - first) + 1};
}

// One decimal, so 0.1234 becomes "12.3%".
std::string percent(double fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * fraction);
    return text;
}

// Draws a single close-up. It keeps references to the explanation, the ranked extremum and the
// band's values, so all of them must outlive it.
class CloseUp {
public:
    CloseUp(const Explanation& e, const RankedMagnitude& r, std::size_t top)
        : e_(e),
          r_(r),
          top_(top),
          window_(windowAround(e, r)),
          values_(e.analysis.bands.at(static_cast<std::size_t>(r.band - 1)).values) {
        // Comes after the initialisers because it reads window_ and values_.
        frame_ = makeFrame();
    }

    // The order of the calls is the painting order, as later SVG elements cover earlier ones. The
    // outline follows the signal and markers so that they do not paint over it.
    std::string draw() {
        drawTitle();
        svg_.rect(frame_.box(), std::string("class=\"plot-area closeup-area\" fill=\"") + kBackground + "\"");
        drawMargins();
        drawGrid();
        const std::vector<Point> points =
            signalPoints(frame_, values_, window_.first, window_.count, e_.xStart, e_.xStep, kPointsPerUnit);
        // Shared by the next steps: drawScanEnds blocks its lines and words here before
        // drawExtrema places any rank label.
        LabelPlacer labels(frame_.box(), points);
        drawScanEnds(labels);
        svg_.path(points,
                  "class=\"closeup-signal\" fill=\"none\" stroke=\"#303030\" stroke-width=\"1.2\" "
                  "stroke-linejoin=\"round\"");
        drawSamples();
        drawExtrema(labels);
        svg_.rect(frame_.box(), "fill=\"none\" stroke=\"#a59f90\" stroke-width=\"1\"");
        drawStrip();
        char attributes[160];
        std::snprintf(attributes, sizeof attributes,
                      "class=\"closeup\" data-rank=\"%zu\" data-band=\"%d\" role=\"img\" "
                      "aria-label=\"Close-up of rank %zu\"",
                      r_.rank, r_.band, r_.rank);
        return svg_.finish(kWidth, kHeight, attributes);
    }

private:
    // Computed from the index each time, not by adding steps up, so rounding errors do not
    // accumulate along the profile.
    [[nodiscard]] double xAt(std::size_t i) const { return e_.xStart + static_cast<double>(i) * e_.xStep; }

    [[nodiscard]] Frame makeFrame() const {
        const auto begin = values_.begin() + static_cast<std::ptrdiff_t>(window_.first);
        const auto [lowest, highest] =
            std::minmax_element(begin, begin + static_cast<std::ptrdiff_t>(window_.count));
        // Zero is always part of the height range, so the signal can be read against the zero
        // line. Samples from 0.2 to 1.0 give the range 0 to 1, a room of 0.16, and an axis
        // requested from -0.16 to 1.16.
        double low = std::min(0.0, static_cast<double>(*lowest));
        double high = std::max(0.0, static_cast<double>(*highest));
        const double room = (high - low) * kLabelRoom;
        Frame frame;
        frame.left = kLeft;
        frame.top = kTop;
        frame.width = kWidth - kLeft - kRight;
        frame.height = kPlotHeight;
        const double from = xAt(window_.first);
        const double to = xAt(window_.first + window_.count - 1);
        frame.x = roundAxisForLabels(from, to, frame.width, kCharWidth, 14.0);
        // The window itself, not the round numbers around it, spans the plot.
        frame.x.low = from;
        frame.x.high = to;
        makeDrawable(frame.x.low, frame.x.high);  // x past the largest double
        frame.y = roundAxis(low - room, high + room, 5);
        return frame;
    }

    void drawTitle() {
        const float height = e_.heightOf(r_);
        const std::string title = "Rank " + std::to_string(r_.rank) + ": band " + std::to_string(r_.band) +
                                  " " + (height > 0 ? "maximum" : "minimum");
        svg_.text(kLeft, 14.0, title, "class=\"closeup-title\" font-size=\"13\" font-weight=\"bold\"");
        // The test of the sum avoids a division by zero. A contribution of 0.3 to a sum of 1.2 is
        // shown as "25.0% of S"; an extremum that is not counted gets words instead of a share.
        const double share =
            e_.analysis.weightedSum > 0.0 && r_.counted ? r_.contribution / e_.analysis.weightedSum : 0.0;
        svg_.text(kLeft, 28.0,
                  "x = " + readable(r_.x) + ", height " + readable(height) +
                      (r_.counted ? ", " + percent(share) + " of S" : ", not counted"),
                  "font-size=\"11\" fill=\"#555\"");
    }

    void drawMargins() {
        const double margin = e_.options.excludeEdges ? e_.options.edgeMargin : 0.0;
        const std::string shade = std::string("class=\"edge-margin\" fill=\"") + kMarginShade + "\"";
        // Clips a margin to the plot. One that lies wholly outside the window ends up with x1 at
        // or below x0 and is not drawn.
        auto shadeBetween = [&](double from, double to) {
            const double x0 = std::max(frame_.left, frame_.xOf(from));
            const double x1 = std::min(frame_.right(), frame_.xOf(to));
            if (x1 > x0) {
                svg_.rect({x0, frame_.top, x1, frame_.bottom()}, shade);
            }
        };
        if (margin > 0.0) {
            shadeBetween(e_.xStart, e_.xStart + margin);
            shadeBetween(e_.xEnd() - margin, e_.xEnd());
        }
    }

    void drawGrid() {
        for (const double tick : frame_.y.ticks()) {
            const double ty = frame_.yOf(tick);
            // A tick computed in floating point may miss zero by a rounding error, so the tick
            // within half a step of zero is taken as the zero line.
            const bool zero = std::abs(tick) < frame_.y.step / 2;
            svg_.line(
                frame_.left, ty, frame_.right(), ty,
                zero ? "stroke=\"#a9a395\" stroke-width=\"1\"" : "stroke=\"#e4e0d6\" stroke-width=\"1\"");
            svg_.text(frame_.left - 5.0, ty + 4.0, frame_.y.label(tick),
                      "font-size=\"10\" text-anchor=\"end\"");
        }
        // frame_.x holds the window's exact ends, so round ticks are worked out again here. The
        // round axis may extend past the window, which is why ticks outside it are skipped.
        Axis ticks = roundAxisForLabels(frame_.x.low, frame_.x.high, frame_.width, kCharWidth, 14.0);
        for (const double tick : ticks.ticks()) {
            if (tick < frame_.x.low || tick > frame_.x.high) {
                continue;
            }
            const double tx = frame_.xOf(tick);
            svg_.line(tx, frame_.bottom(), tx, frame_.bottom() + 4.0, "stroke=\"#555\" stroke-width=\"1\"");
            svg_.text(tx, frame_.bottom() + 15.0, ticks.label(tick),
                      "font-size=\"10\" text-anchor=\"middle\"");
        }
        svg_.text(frame_.right(), frame_.bottom() + 26.0, "x (x units)",
                  "font-size=\"10\" fill=\"#555\" text-anchor=\"end\"");
        if (e_.options.thresholded) {
            for (const double level : {kThreshold, -kThreshold}) {
                // A level outside the height axis would be drawn beyond the plot.
                if (level >= frame_.y.low && level <= frame_.y.high) {
                    svg_.line(
                        frame_.left, frame_.yOf(level), frame_.right(), frame_.yOf(level),
                        "class=\"threshold\" stroke=\"#b00020\" stroke-width=\"1\" stroke-dasharray=\"5 3\"");
                }
            }
        }
    }

    // Where the extremum search's range ends, inside the window: its ends are
    // tested against their inner neighbour only.
    void drawScanEnds(LabelPlacer& labels) {
        for (const std::int32_t end : {e_.scanLow, e_.scanHigh}) {
            const auto i = static_cast<std::size_t>(end);
            // Either end of the scan may lie outside this window, and then has nothing to mark.
            if (i < window_.first || i >= window_.first + window_.count) {
                continue;
            }
            const double x = frame_.xOf(xAt(i));
            svg_.line(x, frame_.top, x, frame_.bottom(),
                      "class=\"scan-end\" stroke=\"#7a5a00\" stroke-width=\"1\" stroke-dasharray=\"2 2\"");
            const bool left = end == e_.scanHigh;  // the label on the side of the scanned range
            const double textX = x + (left ? -3.0 : 3.0);
            svg_.text(textX, frame_.top + 10.0, "end of scan",
                      std::string("font-size=\"9\" fill=\"#7a5a00\" text-anchor=\"") +
                          (left ? "end" : "start") + "\"");
            // Rank labels keep off the line and its words.
            labels.block({x - 1.5, frame_.top, x + 1.5, frame_.bottom()});
            // Reserves 54 by 13 units for the words, on whichever side of the line they were
            // written.
            labels.block(
                {left ? textX - 54.0 : textX, frame_.top, left ? textX : textX + 54.0, frame_.top + 13.0});
        }
    }

    // Every sample as a dot while they can be told apart, else only the
    // extremum's neighbours, which decide whether it is one.
    void drawSamples() {
        const auto dot = [&](std::size_t i, const char* kind) {
            svg_.circle(frame_.xOf(xAt(i)), frame_.yOf(values_[i]), 1.8,
                        std::string("class=\"") + kind + "\" fill=\"#303030\"");
        };
        const auto index = static_cast<std::size_t>(r_.index);
        // At the limit of 90 samples the dots are about 3 units apart over the 272 units of the
        // plot. The neighbours are left to the code below, and the extremum itself to its marker.
        if (window_.count <= kMostDots) {
            for (std::size_t i = window_.first; i < window_.first + window_.count; ++i) {
                if (i + 1 != index && i != index + 1 && i != index) {
                    dot(i, "sample");
                }
            }
        }
        // Both neighbours lie in the window whenever they exist, since it reaches at least 8
        // samples each way unless the profile ends sooner.
        if (index > 0) {
            dot(index - 1, "neighbour");
        }
        if (index + 1 < e_.samples) {
            dot(index + 1, "neighbour");
        }
    }

    // The extremum and its nearest samples, on a height scale of their own:
    // what decides that it is one (for an end, its inner neighbour alone).
    void drawStrip() {
        const auto index = static_cast<std::size_t>(r_.index);
        // Compared before subtracting, as the indices are unsigned. Index 2 of a long profile
        // gives samples 0 to 6, so the caption speaks of 7.
        const std::size_t first = index >= kStripReach ? index - kStripReach : 0;
        const std::size_t last = std::min(e_.samples - 1, index + kStripReach);
        const auto [lowest, highest] =
            std::minmax_element(values_.begin() + static_cast<std::ptrdiff_t>(first),
                                values_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        Frame strip;
        strip.left = kLeft;
        strip.top = kStripTop;
        strip.width = frame_.width;
        strip.height = kStripHeight;
        // Four and a half steps to each side give each of the 9 places an equal ninth of the
        // width. The extremum stays in the middle even at an end of the profile, where the places
        // beyond remain empty.
        const double half = static_cast<double>(kStripReach) + 0.5;
        strip.x.low = xAt(index) - half * e_.xStep;
        strip.x.high = xAt(index) + half * e_.xStep;
        // Keeps the height range above zero when the samples are all equal. If they are all 0.5
        // the span is 5e-7; if they are all 0, the 1e-30 alone remains.
        const double span = std::max(static_cast<double>(*highest) - static_cast<double>(*lowest),
                                     std::abs(static_cast<double>(values_[index])) * 1e-6 + 1e-30);
        strip.y.low = static_cast<double>(*lowest) - 0.2 * span;
        strip.y.high = static_cast<double>(*highest) + 0.2 * span;
        makeDrawable(strip.x.low, strip.x.high);
        svg_.text(
            kLeft, kStripTop - 5.0,
            "the " + std::to_string(last - first + 1) + " samples around it, on a height scale of their own",
            "font-size=\"10\" fill=\"#555\"");
        svg_.rect(strip.box(), std::string("class=\"strip-area\" fill=\"") + kBackground + "\"");
        const double margin = e_.options.excludeEdges ? e_.options.edgeMargin : 0.0;
        for (const auto& [from, to] :
             {std::pair{e_.xStart, e_.xStart + margin}, std::pair{e_.xEnd() - margin, e_.xEnd()}}) {
            // Widened by half a step at both ends, so that a sample on the margin's border is
            // shaded across its whole place.
            const double x0 = std::max(strip.left, strip.xOf(from - e_.xStep / 2));
            const double x1 = std::min(strip.right(), strip.xOf(to + e_.xStep / 2));
            // Without the test of the margin, a width of zero would still be shaded one step wide
            // because of that widening.
            if (margin > 0.0 && x1 > x0) {
                svg_.rect({x0, strip.top, x1, strip.bottom()}, std::string("fill=\"") + kMarginShade + "\"");
            }
        }
        std::vector<Point> points;
        for (std::size_t i = first; i <= last; ++i) {
            points.push_back({strip.xOf(xAt(i)), strip.yOf(values_[i])});
        }
        svg_.path(points, "fill=\"none\" stroke=\"#8a8a8a\" stroke-width=\"1\"");
        for (std::size_t i = first; i <= last; ++i) {
            // The points start at sample `first`, hence the offset.
            const Point& p = points[i - first];
            if (i == index) {
                svg_.circle(p.x, p.y, 4.0,
                            std::string("class=\"strip-extremum\" fill=\"") + bandColour(r_.band) + "\"");
            } else {
                // Three sizes tell the roles apart: the extremum largest and in its band's colour,
                // the two neighbours that decide it dark, the rest small and grey.
                const bool neighbour = i + 1 == index || i == index + 1;
                svg_.circle(p.x, p.y, neighbour ? 2.6 : 1.8,
                            std::string("class=\"strip-sample\" fill=\"") +
                                (neighbour ? "#303030" : "#8a8a8a") + "\"");
            }
        }
        svg_.rect(strip.box(), "fill=\"none\" stroke=\"#a59f90\" stroke-width=\"1\"");
    }

    void drawExtrema(LabelPlacer& labels) {
        // Covers the top ranks and at least every rank down to this one. With top_ at 3, this rank
        // at 7 and 40 ranked, 7 are looked at. The loop below indexes the ranking up to this
        // number, so the rank must not exceed the ranking's size.
        const std::size_t shown = std::max(std::min(top_, e_.analysis.ranking.size()), r_.rank);
        const std::size_t last = window_.first + window_.count;
        auto inWindow = [&](std::int32_t index) {
            const auto i = static_cast<std::size_t>(index);
            return i >= window_.first && i < last;
        };
        std::vector<const RankedMagnitude*> ranked;
        // This extremum goes first, and the two loops at the end depend on that.
        ranked.push_back(&r_);
        for (std::size_t i = 0; i < shown; ++i) {
            const RankedMagnitude& other = e_.analysis.ranking[i];
            // Compares addresses, so r_ has to be an element of this very ranking; a copy would be
            // listed twice.
            if (&other != &r_ && other.band == r_.band && inWindow(other.index)) {
                ranked.push_back(&other);
            }
        }
        // The band's remaining extrema in the window become small hollow circles. Those with a
        // marker are recognised by their sample index.
        for (const Extremum& extremum : e_.analysis.extrema.at(static_cast<std::size_t>(r_.band - 1))) {
            const bool marked = std::any_of(ranked.begin(), ranked.end(), [&](const RankedMagnitude* m) {
                return m->index == extremum.index;
            });
            if (inWindow(extremum.index) && !marked) {
                svg_.circle(frame_.xOf(extremum.x), frame_.yOf(extremum.height), 2.6,
                            std::string("class=\"extremum\" fill=\"none\" stroke=\"") + bandColour(r_.band) +
                                "\" stroke-width=\"1.2\"");
            }
        }
        // All marker areas are blocked before the first label is placed, so that a label can also
        // avoid markers whose own label comes later.
        for (const RankedMagnitude* m : ranked) {
            const Point at{frame_.xOf(m->x), frame_.yOf(e_.heightOf(*m))};
            labels.block({at.x - 5.0, at.y - 5.0, at.x + 5.0, at.y + 5.0});
        }
        // Backwards, so that the marker of this close-up's extremum is painted last and lies on
        // top.
        for (auto m = ranked.rbegin(); m != ranked.rend(); ++m) {
            drawMarker(svg_, {frame_.xOf((*m)->x), frame_.yOf(e_.heightOf(**m))}, **m,
                       e_.atScanEnd((*m)->index));
        }
        // Forwards, so that this extremum's label is the first to choose its place.
        for (const RankedMagnitude* m : ranked) {
            drawRankLabel(svg_, labels, {frame_.xOf(m->x), frame_.yOf(e_.heightOf(*m))}, *m);
        }
    }

    const Explanation& e_;
    const RankedMagnitude& r_;
    std::size_t top_;
    Window window_;
    // Refers to the band inside the explanation; nothing is copied.
    const std::vector<float>& values_;
    Frame frame_;
    Svg svg_;
};

// What the picture shows of the extremum, in words: its neighbours, and why an end counts.
std::string caption(const Explanation& e, const RankedMagnitude& r) {
    const std::vector<float>& band = e.analysis.bands.at(static_cast<std::size_t>(r.band - 1)).values;
    const auto i = static_cast<std::size_t>(r.index);
    std::string text = "The samples beside it: ";
    // At the first or last sample of the band the missing neighbour is given as "none", and the
    // band is not read past its ends.
    text += i > 0 ? readable(band[i - 1]) : std::string("none");
    text += " and ";
    text += i + 1 < band.size() ? readable(band[i + 1]) : std::string("none");
    text += ".";
    if (e.atScanEnd(r.index)) {
        text += std::string(" It lies ") + kAtScanEnd + ": it is compared with its inner neighbour only.";
    }
    return text;
}

}  // namespace

// The drawing is inserted as markup, while the caption is plain text and is escaped here, once.
// The temporary CloseUp lives until its string is made, so its references to the arguments hold.
std::string closeUpFigure(const Explanation& explanation, const RankedMagnitude& ranked, std::size_t top) {
    return "<figure class=\"closeup\">\n" + CloseUp(explanation, ranked, top).draw() + "<figcaption>" +
           escapeText(caption(explanation, ranked)) + "</figcaption>\n</figure>\n";
}

}  // namespace nuvek::explain
