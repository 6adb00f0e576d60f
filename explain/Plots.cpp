#include "Plots.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "Drawing.h"

namespace nuvek::explain {
namespace {

// Drawing units: the figure is 1000 units wide and scales to the page.
constexpr double kWidth = 1000.0;
constexpr double kLeft = 78.0;
constexpr double kRight = 14.0;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kTitleHeight = 26.0;
constexpr double kCharWidth = 6.4;  // of an 11-unit sans-serif digit, a little generous
constexpr double kThreshold = 0.05;
constexpr std::size_t kMostRings = 400;

constexpr const char* kLineColour = "#303030";
constexpr const char* kPlotBackground = "#f4f7fb";
constexpr const char* kMarginShade = "#dde1e6";
constexpr const char* kGridColour = "#dfe4ea";

struct Panel {
    double top = 0.0;
    double height = 0.0;
    Axis y;
    // Heights are single precision: their axis never comes near the double range.
    [[nodiscard]] double yOf(double v) const { return top + (y.high - v) / (y.high - y.low) * height; }
    [[nodiscard]] double bottom() const { return top + height; }
};

struct Box {
    double x0, y0, x1, y1;
    [[nodiscard]] bool overlaps(const Box& o) const {
        return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
    }
};

void appendPoint(std::string& path, bool first, double x, double y) {
    if (!first) {
        path += ' ';
    }
    path += coordinate(x);
    path += ',';
    path += coordinate(y);
}

class Figure {
public:
    Figure(const Explanation& e, std::size_t top) : e_(e), top_(top) {
        x_ = roundAxisForLabels(e.xStart, e.xEnd(), kPlotWidth, kCharWidth, 18.0);
    }

    std::string draw() {
        const Analysis& a = e_.analysis;
        double y = 8.0;
        drawPanel(
            y, 150.0, a.weighted.values, "Weighted profile",
            "the heights after the frequency weighting, mean-free; the bands below split it by wavelength",
            0);
        const std::array<const char*, 3> titles{"Band 1: long waves", "Band 2: medium waves",
                                                "Band 3: short waves"};
        const std::array<const char*, 3> notes{"Gaussian smoothing of width 50 x units",
                                               "width 5 minus width 50", "width 0.5 minus width 5"};
        for (int band = 1; band <= 3; ++band) {
            drawPanel(y, 118.0, a.bands[static_cast<std::size_t>(band - 1)].values, titles[band - 1],
                      notes[band - 1], band);
        }
        drawXLabels(y);
        char head[160];
        std::snprintf(head, sizeof head,
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"signals\" viewBox=\"0 0 %.0f %.0f\" "
                      "role=\"img\" aria-label=\"Weighted profile and its three bands\">\n",
                      kWidth, y + 40.0);
        return head + body_ + "</svg>\n";
    }

private:
    [[nodiscard]] double xOf(double x) const { return kLeft + x_.fractionOf(x) * kPlotWidth; }

    void text(double x, double y, const std::string& content, const char* attributes) {
        body_ += "<text x=\"" + coordinate(x) + "\" y=\"" + coordinate(y) + "\" " + attributes + ">" +
                 escapeText(content) + "</text>\n";
    }

    void line(double x0, double y0, double x1, double y1, const char* attributes) {
        body_ += "<line x1=\"" + coordinate(x0) + "\" y1=\"" + coordinate(y0) + "\" x2=\"" + coordinate(x1) +
                 "\" y2=\"" + coordinate(y1) + "\" " + attributes + "/>\n";
    }

    void rect(double x0, double y0, double w, double h, const std::string& attributes) {
        body_ += "<rect x=\"" + coordinate(x0) + "\" y=\"" + coordinate(y0) + "\" width=\"" + coordinate(w) +
                 "\" height=\"" + coordinate(h) + "\" " + attributes + "/>\n";
    }

    void drawPanel(double& y, double height, std::span<const float> values, const char* title,
                   const char* note, int band) {
        const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
        Panel panel;
        panel.top = y + kTitleHeight;
        panel.height = height;
        panel.y = roundAxis(std::min(0.0, static_cast<double>(*lowest)),
                            std::max(0.0, static_cast<double>(*highest)), static_cast<int>(height / 24.0));
        // The threshold is drawn where it falls inside the axis; a band that
        // stays within it is said to, rather than squashed to show the line.
        std::vector<double> levels;
        if (band != 0 && e_.options.thresholded) {
            for (const double level : {kThreshold, -kThreshold}) {
                if (level >= panel.y.low && level <= panel.y.high) {
                    levels.push_back(level);
                }
            }
        }
        std::string thresholdNote;
        if (band != 0 && e_.options.thresholded) {
            thresholdNote = levels.empty() ? "every extremum is below the threshold 0.05"
                                           : "dashed: the threshold \u00b10.05";
        }
        // One text element, so that the note follows the title wherever the font ends it.
        body_ += "<text class=\"panel-title\" x=\"" + coordinate(kLeft) + "\" y=\"" + coordinate(y + 14.0) +
                 "\"><tspan font-weight=\"bold\" font-size=\"13\">" + escapeText(title) +
                 "</tspan><tspan dx=\"10\" font-size=\"11\" fill=\"#555\">" + escapeText(note) + "</tspan>";
        if (!thresholdNote.empty()) {
            body_ += "<tspan dx=\"10\" font-size=\"11\" fill=\"#b00020\">" + escapeText(thresholdNote) +
                     "</tspan>";
        }
        body_ += "</text>\n";

        rect(kLeft, panel.top, kPlotWidth, height,
             std::string("class=\"plot-area\" fill=\"") + kPlotBackground + "\"");
        drawMargins(panel);
        drawGrid(panel);
        for (const double level : levels) {
            line(kLeft, panel.yOf(level), kLeft + kPlotWidth, panel.yOf(level),
                 "stroke=\"#b00020\" stroke-width=\"1\" stroke-dasharray=\"5 3\"");
        }
        drawSignal(panel, values);
        if (band != 0) {
            drawMarkers(panel, band);
        }
        body_ += "<rect x=\"" + coordinate(kLeft) + "\" y=\"" + coordinate(panel.top) + "\" width=\"" +
                 coordinate(kPlotWidth) + "\" height=\"" + coordinate(height) +
                 "\" fill=\"none\" stroke=\"#9aa3ad\" stroke-width=\"1\"/>\n";
        y = panel.bottom() + 10.0;
    }

    void drawMargins(const Panel& panel) {
        const double margin = e_.options.excludeEdges ? e_.options.edgeMargin : 0.0;
        if (margin <= 0.0) {
            return;
        }
        const std::string shade = std::string("class=\"edge-margin\" fill=\"") + kMarginShade + "\"";
        const double left0 = xOf(e_.xStart);
        const double left1 = std::min(xOf(e_.xStart + margin), xOf(e_.xEnd()));
        const double right0 = std::max(xOf(e_.xEnd() - margin), left0);
        const double right1 = xOf(e_.xEnd());
        rect(left0, panel.top, left1 - left0, panel.height, shade);
        rect(right0, panel.top, right1 - right0, panel.height, shade);
        if (panel.top < 40.0) {
            text(left1 + 3.0, panel.top + 11.0, "edge margin", "font-size=\"10\" fill=\"#6b7580\"");
            text(right0 - 3.0, panel.top + 11.0, "edge margin",
                 "font-size=\"10\" fill=\"#6b7580\" text-anchor=\"end\"");
        }
    }

    void drawGrid(const Panel& panel) {
        for (const double tick : x_.ticks()) {
            line(xOf(tick), panel.top, xOf(tick), panel.bottom(),
                 (std::string("stroke=\"") + kGridColour + "\" stroke-width=\"1\"").c_str());
        }
        for (const double tick : panel.y.ticks()) {
            const bool zero = tick == 0.0 || std::abs(tick) < panel.y.step / 2;
            line(kLeft, panel.yOf(tick), kLeft + kPlotWidth, panel.yOf(tick),
                 zero ? "stroke=\"#aab2bc\" stroke-width=\"1\"" : "stroke=\"#dfe4ea\" stroke-width=\"1\"");
            line(kLeft - 4.0, panel.yOf(tick), kLeft, panel.yOf(tick), "stroke=\"#555\" stroke-width=\"1\"");
            text(kLeft - 7.0, panel.yOf(tick) + 4.0, panel.y.label(tick),
                 "font-size=\"11\" text-anchor=\"end\"");
        }
        const double middle = panel.top + panel.height / 2;
        body_ += "<text x=\"14\" y=\"" + coordinate(middle) + "\" font-size=\"11\" fill=\"#555\" " +
                 "text-anchor=\"middle\" transform=\"rotate(-90 14 " + coordinate(middle) +
                 ")\">height units</text>\n";
    }

    // One point per sample, or per pixel column its lowest and highest sample
    // in the order they occur: the outline of the signal, spikes included.
    void drawSignal(const Panel& panel, std::span<const float> values) {
        const double from = xOf(e_.xStart);
        const double to = xOf(e_.xEnd());
        const auto columns = static_cast<std::size_t>(std::max(1.0, to - from));
        const std::vector<ColumnRange> reduced = reduceToColumns(values, columns);
        std::string path = "<path class=\"signal\" fill=\"none\" stroke=\"";
        path += kLineColour;
        path += "\" stroke-width=\"1.2\" stroke-linejoin=\"round\" d=\"M";
        const bool perSample = reduced.size() == values.size();
        for (std::size_t c = 0; c < reduced.size(); ++c) {
            const ColumnRange& r = reduced[c];
            const double px = perSample ? xOf(e_.xStart + static_cast<double>(c) * e_.xStep)
                                        : from + (static_cast<double>(c) + 0.5) * (to - from) /
                                                     static_cast<double>(reduced.size());
            const float a = r.lowFirst ? r.low : r.high;
            const float b = r.lowFirst ? r.high : r.low;
            appendPoint(path, c == 0, px, panel.yOf(a));
            if (a != b) {
                appendPoint(path, false, px, panel.yOf(b));
            }
        }
        body_ += path + "\"/>\n";
    }

    void drawMarkers(const Panel& panel, int band) {
        const Analysis& a = e_.analysis;
        const std::size_t shown = std::min(top_, a.ranking.size());
        drawOtherExtrema(panel, band, shown);
        std::vector<Box> taken;
        // Largest last, so that it is drawn on top of any neighbour.
        for (std::size_t i = shown; i-- > 0;) {
            const RankedMagnitude& r = a.ranking[i];
            if (r.band != band) {
                continue;
            }
            const double px = xOf(r.x);
            const double py = panel.yOf(e_.heightOf(r));
            char marker[320];
            std::snprintf(
                marker, sizeof marker,
                "<circle class=\"marker\" data-rank=\"%zu\" data-band=\"%d\" cx=\"%.1f\" cy=\"%.1f\" "
                "r=\"4.5\" fill=\"%s\" stroke=\"#fff\" stroke-width=\"1.2\"/>\n",
                shownRank(r), band, px, py, bandColour(band));
            body_ += marker;
            taken.push_back({px - 5.0, py - 5.0, px + 5.0, py + 5.0});
        }
        for (std::size_t i = shown; i-- > 0;) {
            const RankedMagnitude& r = a.ranking[i];
            if (r.band == band) {
                placeRank(panel, r, taken);
            }
        }
    }

    // Small rings for the band's other extrema, while there are few enough to tell apart.
    void drawOtherExtrema(const Panel& panel, int band, std::size_t shown) {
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
            if (std::find(marked.begin(), marked.end(), extremum.index) != marked.end()) {
                continue;
            }
            body_ += "<circle class=\"extremum\" cx=\"" + coordinate(xOf(extremum.x)) + "\" cy=\"" +
                     coordinate(panel.yOf(extremum.height)) + "\" r=\"2.2\" fill=\"none\" stroke=\"" +
                     bandColour(band) + "\" stroke-width=\"1\"/>\n";
        }
    }

    // Puts the rank beside its marker where it covers no other rank or marker.
    void placeRank(const Panel& panel, const RankedMagnitude& r, std::vector<Box>& taken) {
        const double px = xOf(r.x);
        const double py = panel.yOf(e_.heightOf(r));
        const std::string label = std::to_string(shownRank(r));
        const double w = static_cast<double>(label.size()) * 7.2 + 2.0;
        const double h = 12.0;
        const std::array<std::array<double, 2>, 8> offsets{{{7, -7},
                                                            {7, 7},
                                                            {-7 - w, -7},
                                                            {-7 - w, 7},
                                                            {-w / 2, -19},
                                                            {-w / 2, 19},
                                                            {14, -19},
                                                            {-14 - w, 19}}};
        Box chosen{};
        bool found = false;
        for (const auto& [dx, dy] : offsets) {
            const Box box{px + dx, py + dy - h / 2, px + dx + w, py + dy + h / 2};
            const bool inside = box.x0 >= kLeft && box.x1 <= kLeft + kPlotWidth &&
                                box.y0 >= panel.top - 2.0 && box.y1 <= panel.bottom() + 2.0;
            if (!inside) {
                continue;
            }
            if (!found) {
                chosen = box;
                found = true;
            }
            if (std::none_of(taken.begin(), taken.end(), [&](const Box& t) { return t.overlaps(box); })) {
                chosen = box;
                break;
            }
        }
        if (!found) {
            chosen = {px + 7, py - 13, px + 7 + w, py - 1};
        }
        taken.push_back(chosen);
        char attributes[128];
        std::snprintf(attributes, sizeof attributes,
                      "class=\"rank\" font-size=\"12\" font-weight=\"bold\" fill=\"%s\"", bandColour(r.band));
        text(chosen.x0 + 1.0, chosen.y1 - 2.0, label, attributes);
    }

    void drawXLabels(double& y) {
        const double axisY = y - 10.0;
        for (const double tick : x_.ticks()) {
            line(xOf(tick), axisY, xOf(tick), axisY + 4.0, "stroke=\"#555\" stroke-width=\"1\"");
            // Centred under its tick, but kept inside the figure at the right end.
            const std::string label = x_.label(tick);
            const double halfWidth = static_cast<double>(label.size()) * kCharWidth / 2;
            if (xOf(tick) + halfWidth > kWidth - 2.0) {
                text(kWidth - 2.0, axisY + 17.0, label, "font-size=\"11\" text-anchor=\"end\"");
            } else {
                text(xOf(tick), axisY + 17.0, label, "font-size=\"11\" text-anchor=\"middle\"");
            }
        }
        text(kLeft + kPlotWidth / 2, axisY + 34.0, "x (x units)", "font-size=\"12\" text-anchor=\"middle\"");
    }

    const Explanation& e_;
    std::size_t top_;
    Axis x_;
    std::string body_;
};

std::string percent(double fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * fraction);
    return text;
}

}  // namespace

const char* bandColour(int band) {
    static constexpr std::array<const char*, 3> colours{"#1f6fb2", "#d9730d", "#8e3ba3"};
    return colours.at(static_cast<std::size_t>(std::clamp(band, 1, 3) - 1));
}

std::string signalFigure(const Explanation& explanation, std::size_t top) {
    return Figure(explanation, top).draw();
}

std::string shareBar(const Explanation& e) {
    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"shares\" viewBox=\"0 0 1000 64\" role=\"img\" "
        "aria-label=\"Share of S from each band\">\n";
    double x = 0.0;
    if (e.analysis.weightedSum > 0.0) {
        for (int band = 1; band <= 3; ++band) {
            const double w = e.share(band) * 1000.0;
            svg += "<rect class=\"share\" data-band=\"" + std::to_string(band) + "\" x=\"" + coordinate(x) +
                   "\" y=\"4\" width=\"" + coordinate(w) + "\" height=\"26\" fill=\"" + bandColour(band) +
                   "\"/>\n";
            x += w;
        }
    } else {
        svg +=
            "<rect x=\"0\" y=\"4\" width=\"1000\" height=\"26\" fill=\"#e6e6e6\"/>\n"
            "<text x=\"500\" y=\"22\" font-size=\"12\" text-anchor=\"middle\">S is 0: no magnitude was "
            "counted</text>\n";
    }
    for (int band = 1; band <= 3; ++band) {
        const double left = (band - 1) * 1000.0 / 3;
        svg += "<rect x=\"" + coordinate(left) + "\" y=\"44\" width=\"12\" height=\"12\" fill=\"" +
               bandColour(band) + "\"/>\n";
        svg += "<text x=\"" + coordinate(left + 18) + "\" y=\"54.5\" font-size=\"12\">" +
               escapeText("Band " + std::to_string(band) + " (width " + readable(kBandWidths[band - 1]) +
                          "): " + percent(e.share(band)) + " of S") +
               "</text>\n";
    }
    return svg + "</svg>\n";
}

}  // namespace nuvek::explain
