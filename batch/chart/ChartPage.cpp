/*
 * Renders computed charts as one HTML page with inline style and SVG. writeChartPage writes the
 * head, the notes on the whole record and then each series through writeSeries, which fills a
 * Panel for each chart, has panelSvg draw it and adds the tables. Panels only view numbers held by
 * the series or by local vectors, so these must outlive the drawing. Text from the record or the
 * command line goes through escapeText where it is written; tagsText returns it raw. In SVG what
 * is drawn later lies on top, and panelSvg and drawFlags depend on that.
 */
#include "batch/chart/ChartPage.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "frontend/Drawing.h"
#include "frontend/Svg.h"

namespace nuvek::batch::chart {
namespace {

using frontend::coordinate;
using frontend::escapeText;
using frontend::Frame;
using frontend::readable;
using frontend::Svg;

// Drawing units: each chart is 1000 wide and scales to the page.
constexpr double kWidth = 1000.0;
constexpr double kLeft = 70.0;
constexpr double kRight = 110.0;  // room for the limits' labels
// 820 units, the same for every panel, so that the charts of a figure line up at both sides.
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kCharWidth = 6.4;
// Each point drawn as a dot too while there are few enough to tell apart.
constexpr std::size_t kMostDots = 300;
// A flag's dot, and the cells within which one dot stands for every flagged
// point: the farthest point of a cell (its diagonal, 2.83) is under the dot.
constexpr double kMarkRadius = 3.2;
// The diagonal has to stay below kMarkRadius: a cell of 3 would have one of 4.24, and a flagged
// point in its far corner could lie outside the dot.
constexpr double kMarkCell = 2.0;

// Inline, so that the page is one file. print-color-adjust keeps backgrounds and mark colours in
// print, break-inside holds a figure's charts together on a sheet, and word-break lets a long path
// wrap inside its cell. The class names have to match those the writers below put out.
constexpr const char* kStyle = R"(<style>
@page { size: A4; margin: 12mm; }
html { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { font: 14px/1.4 "DejaVu Sans", Arial, Helvetica, sans-serif; color: #1a1a1a; background: #fff;
       max-width: 1000px; margin: 16px auto; padding: 0 12px; }
h1 { font-size: 20px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 22px 0 4px; border-top: 1px solid #ccd; padding-top: 8px; }
h3 { font-size: 14px; margin: 12px 0 4px; }
.note { color: #444; }
.path { font-family: "DejaVu Sans Mono", monospace; word-break: break-all; }
svg { width: 100%; height: auto; display: block; font-family: "DejaVu Sans", Arial, Helvetica, sans-serif; }
table { border-collapse: collapse; width: 100%; font-size: 12px; }
th, td { padding: 2px 5px; border-bottom: 1px solid #ddd; text-align: left; vertical-align: top; }
td.n { text-align: right; } td.time { white-space: nowrap; }
th { background: #eef1f5; }
dl.numbers { display: grid; grid-template-columns: max-content auto; gap: 0 12px; margin: 4px 0; }
dl.numbers dt { color: #444; } dl.numbers dd { margin: 0; }
figure { margin: 0; break-inside: avoid; }
@media print { body { margin: 0; padding: 0; max-width: none; font-size: 11px; } }
</style>
)";

// Indexed by the flag's bit: entry 0 is rule 1. The same wording stands again in the note of
// writeChartPage, so a change belongs in both.
constexpr const char* kRuleNames[kRuleCount] = {"beyond 3 sigma", "2 of 3 beyond 2 sigma on one side",
                                                "4 of 5 beyond 1 sigma on one side",
                                                "8 in a row on one side of the centre line"};

// Flags 9, bits 0 and 3, give "1: beyond 3 sigma; 4: 8 in a row on one side of the centre line";
// no flags give "". The rule's number is a single character, which works up to rule 9.
std::string ruleText(std::uint8_t flags) {
    std::string text;
    for (int rule = 0; rule < kRuleCount; ++rule) {
        if ((flags & (1u << rule)) != 0) {
            if (!text.empty()) {
                text += "; ";
            }
            text += static_cast<char>('1' + rule);
            text += ": ";
            text += kRuleNames[rule];
        }
    }
    return text;
}

// Joins the tags as KEY=VALUE with a space between; a null pointer gives "". The result is not
// escaped, which the caller has to do.
std::string tagsText(const std::shared_ptr<const Tags>& tags) {
    std::string text;
    if (!tags) {
        return text;
    }
    for (const auto& [key, value] : *tags) {
        if (!text.empty()) {
            text += ' ';
        }
        text += key;
        text += '=';
        text += value;
    }
    return text;
}

// One chart of values against their point numbers.
struct Panel {
    const char* kind = "";  // individuals, moving-range, xbar, range
    std::string title, note;
    // A view, as `flags` is: the vectors behind them must live until panelSvg returns.
    std::span<const double> values;
    std::size_t firstPoint = 1;  // the number of values[0]
    const char* xName = "measurement";
    Limits limits;
    std::optional<double> sigma;          // zone lines at 1 and 2 sigma
    std::optional<double> tolerance;      // the upper tolerance limit of the score
    std::size_t baselineEnd = 0;          // the number of the last point of the baseline
    std::span<const std::uint8_t> flags;  // one a value, or none
    double height = 240.0;
};

// A line across the plot, with its label and value in the right margin. An empty `dash` draws it
// solid; null is not allowed, as its first character is read.
void limitLine(Svg& svg, const Frame& f, double value, const char* kind, const std::string& label,
               const char* colour, const char* dash) {
    const double y = f.yOf(value);
    svg.line(f.left, y, f.right(), y,
             std::string("class=\"limit\" data-limit=\"") + kind + "\" data-value=\"" + readable(value) +
                 "\" stroke=\"" + colour + "\" stroke-width=\"1.3\"" +
                 (*dash != '\0' ? std::string(" stroke-dasharray=\"") + dash + "\"" : std::string()));
    svg.text(f.right() + 5.0, y + 4.0, label + " " + readable(value),
             std::string("font-size=\"11\" fill=\"") + colour + "\"");
}

// Every flagged point under a mark: a dot of kMarkRadius for each cell of
// kMarkCell units that holds one, at the first such point, so that however
// many points a pixel column holds the marks stay few (a dot covers every
// point of its cell) and none is lost. Red for rule 1, orange for another,
// red on top.
void drawFlags(Svg& svg, const Frame& f, const Panel& p) {
    const auto first = static_cast<double>(p.firstPoint);
    // Two passes, each with cells of its own: rule 1 comes second so that red paints over orange.
    // A point that breaks rule 1 and others is drawn in the red pass alone.
    for (const bool beyond : {false, true}) {
        std::set<std::pair<long, long>> cells;
        std::string d;
        for (std::size_t i = 0; i < p.flags.size(); ++i) {
            if (p.flags[i] == 0 || ((p.flags[i] & kBeyondThreeSigma) != 0) != beyond) {
                continue;
            }
            const double x = f.xOf(first + static_cast<double>(i));
            const double y = f.yOf(p.values[i]);
            // The cell is the position divided by kMarkCell, rounded down: x 100.2 and x 101.9
            // both fall in column 50, and if their y share a row too, only the first point adds a
            // dot.
            if (cells.emplace(std::lround(std::floor(x / kMarkCell)), std::lround(std::floor(y / kMarkCell)))
                    .second) {
                // A move and a line of no length: with round caps the stroke paints a dot as wide
                // as itself, 6.4 units, so that one path holds all marks of a colour.
                d += 'M' + coordinate(x) + ' ' + coordinate(y) + "h0";
            }
        }
        if (!d.empty()) {
            svg.raw(std::string("<path class=\"flags ") + (beyond ? "f1" : "f2") +
                    "\" fill=\"none\" stroke=\"" + (beyond ? "#d00000" : "#ef7d00") + "\" stroke-width=\"" +
                    coordinate(2 * kMarkRadius) + "\" stroke-linecap=\"round\" d=\"" + d + "\"/>\n");
        }
    }
}

// Draws from back to front: plot area, grid, baseline mark, zones, series, flags, limits, border.
// `flags` may be empty but must not be longer than `values`, which drawFlags reads by the same
// index.
std::string panelSvg(const Panel& p) {
    const std::size_t n = p.values.size();
    // The y axis has to hold the limits, the centre line, the tolerance and each value, or a line
    // or point would fall outside the plot.
    double low = std::min(p.limits.lower, p.limits.centre);
    double high = std::max(p.limits.upper, p.limits.centre);
    for (const double v : p.values) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    if (p.tolerance) {
        high = std::max(high, *p.tolerance);
        low = std::min(low, *p.tolerance);
    }
    // Four per cent of the span is added at each end: values and limits from 10 to 60 ask for an
    // axis from 8 to 62.
    const double room = (high - low) * 0.04;
    // A range is never below 0: its axis starts there.
    const bool ranges = std::string(p.kind) == "moving-range" || std::string(p.kind) == "range";
    Frame f;
    f.left = kLeft;
    f.top = 24.0;
    f.width = kPlotWidth;
    f.height = p.height;
    const auto first = static_cast<double>(p.firstPoint);
    const double last = first + static_cast<double>(n > 0 ? n - 1 : 0);
    // A single value would give an axis of no width, so at least one step is asked for: two
    // measurements leave one moving range, number 2, and the axis is to cover 2 to 3.
    f.x = frontend::roundAxisForLabels(first, std::max(last, first + 1.0), kPlotWidth, kCharWidth, 18.0);
    // The last argument grows with the panel's height: 240 gives 8, 150 gives 5.
    f.y = frontend::roundAxis(ranges ? std::max(0.0, low - room) : low - room, high + room,
                              static_cast<int>(p.height / 30.0));
    Svg svg;
    // Written raw to have two spans in one text element, so title and note are escaped here.
    svg.raw("<text x=\"" + coordinate(kLeft) + "\" y=\"15\"><tspan font-weight=\"bold\" font-size=\"13\">" +
            escapeText(p.title) + "</tspan><tspan dx=\"10\" font-size=\"11\" fill=\"#555\">" +
            escapeText(p.note) + "</tspan></text>\n");
    // The data attributes record the ends of both axes, from which a drawn position can be turned
    // back into a point number and a value.
    svg.rect(f.box(), "class=\"plot-area\" data-chart=\"" + std::string(p.kind) + "\" data-x-low=\"" +
                          readable(f.x.low) + "\" data-x-high=\"" + readable(f.x.high) + "\" data-y-low=\"" +
                          readable(f.y.low) + "\" data-y-high=\"" + readable(f.y.high) +
                          "\" fill=\"#f4f7fb\"");
    for (const double tick : f.y.ticks()) {
        const double y = f.yOf(tick);
        svg.line(f.left, y, f.right(), y, "stroke=\"#dfe4ea\" stroke-width=\"1\"");
        svg.text(f.left - 6.0, y + 4.0, f.y.label(tick), "font-size=\"11\" text-anchor=\"end\"");
    }
    for (const double tick : f.x.ticks()) {
        const double x = f.xOf(tick);
        svg.line(x, f.bottom(), x, f.bottom() + 4.0, "stroke=\"#555\" stroke-width=\"1\"");
        svg.text(x, f.bottom() + 16.0, f.x.label(tick), "font-size=\"11\" text-anchor=\"middle\"");
    }
    svg.text(f.left + kPlotWidth / 2, f.bottom() + 31.0, p.xName, "font-size=\"11\" text-anchor=\"middle\"");
    // Drawn only when points follow the baseline, half a step past its last one: with 50
    // measurements and a baseline of 20 it stands at 20.5. The moving-range chart agrees, as its
    // 49 values from number 2 on also end at 50.
    if (p.baselineEnd < p.firstPoint + n - 1) {
        const double x = f.xOf(static_cast<double>(p.baselineEnd) + 0.5);
        svg.line(x, f.top, x, f.bottom(),
                 "class=\"baseline-end\" stroke=\"#7a8694\" stroke-width=\"1\" stroke-dasharray=\"2 3\"");
        svg.text(x + 4.0, f.top + 12.0, "baseline", "font-size=\"10\" fill=\"#7a8694\"");
    }
    if (p.sigma) {
        // Centre 10 and sigma 2 give lines at 6, 8, 12 and 14; the limits at 3 sigma are drawn
        // further down.
        for (const double k : {-2.0, -1.0, 1.0, 2.0}) {
            const double y = f.yOf(p.limits.centre + k * *p.sigma);
            svg.line(f.left, y, f.right(), y,
                     "class=\"zone\" stroke=\"#9bb7d4\" stroke-width=\"0.8\" stroke-dasharray=\"1 3\"");
        }
    }
    // The series: every point while there are few, else each pixel column's
    // lowest and highest, so that no excursion is lost from the outline.
    std::vector<float> asFloat(p.values.begin(), p.values.end());
    // The outline is drawn from floats; dots and marks take the doubles, so rounding does not move
    // them. The value at index i belongs to point number first + i.
    const std::vector<frontend::Point> line = frontend::signalPoints(f, asFloat, 0, n, first, 1.0);
    svg.path(
        line,
        "class=\"series\" fill=\"none\" stroke=\"#303030\" stroke-width=\"1\" stroke-linejoin=\"round\"");
    if (n <= kMostDots) {
        for (std::size_t i = 0; i < n; ++i) {
            svg.circle(f.xOf(first + static_cast<double>(i)), f.yOf(p.values[i]), 2.0, "fill=\"#303030\"");
        }
    }
    drawFlags(svg, f, p);
    // The limits over the marks: a dense run of flags never hides them.
    limitLine(svg, f, p.limits.upper, "upper", "UCL", "#c00000", "6 3");
    limitLine(svg, f, p.limits.centre, "centre", "CL", "#1b7a3a", "");
    // A moving-range chart's lower limit of 0 is the floor of its axis and goes without a line; an
    // R chart shows its lower limit even at 0.
    if (p.limits.lower != 0.0 || std::string(p.kind) != "moving-range") {
        limitLine(svg, f, p.limits.lower, "lower", "LCL", "#c00000", "6 3");
    }
    if (p.tolerance) {
        limitLine(svg, f, *p.tolerance, "tolerance", "L", "#6a1b9a", "2 2");
    }
    svg.rect(f.box(), "fill=\"none\" stroke=\"#9aa3ad\" stroke-width=\"1\"");
    // The 38 units below the plot leave room for the tick labels at 16 and the axis name at 31.
    return svg.finish(kWidth, f.bottom() + 38.0,
                      "class=\"chart\" data-chart=\"" + std::string(p.kind) +
                          "\" role=\"img\" aria-label=\"" + escapeText(p.title) + "\"");
}

// Needs s.individuals, which writeSeries checks first. Sigma is shown beside what it comes from: a
// mean moving range of 2.256 over a d2 of 1.128 gives 2.
void writeNumbers(std::ostream& out, const ChartedSeries& s, const Charts& charts) {
    const IndividualsChart& c = *s.individuals;
    out << "<dl class=\"numbers\">\n<dt>measurements</dt><dd>" << s.measurements.size() << ", from "
        << escapeText(s.measurements.front().measured) << " to " << escapeText(s.measurements.back().measured)
        << "</dd>\n<dt>baseline</dt><dd>the first " << c.baseline << " measurements</dd>\n"
        << "<dt>individuals</dt><dd>CL " << readable(c.individuals.centre) << ", UCL "
        << readable(c.individuals.upper) << ", LCL " << readable(c.individuals.lower) << "</dd>\n"
        << "<dt>sigma</dt><dd>" << readable(c.sigma) << " (mean moving range "
        << readable(c.movingRange.centre) << " / d2 " << kD2 << ")</dd>\n<dt>moving range</dt><dd>CL "
        << readable(c.movingRange.centre) << ", UCL " << readable(c.movingRange.upper) << "</dd>\n";
    if (charts.settings.limit) {
        // With a limit given, an absent Cpu is put down to a sigma of 0, by which (L - mean) / (3
        // sigma) cannot be divided.
        out << "<dt>Cpu</dt><dd>" << (c.cpu ? readable(*c.cpu) : std::string("none: sigma is 0")) << " (L "
            << readable(*charts.settings.limit) << ")</dd>\n";
    }
    out << "</dl>\n";
}

void writeFlagTable(std::ostream& out, const ChartedSeries& s, std::size_t most) {
    const IndividualsChart& c = *s.individuals;
    // Counted before any row is written, because the heading and the note give the full number
    // even when the table is cut at `most`.
    const auto flagged = static_cast<std::size_t>(
        std::count_if(c.flags.begin(), c.flags.end(), [](std::uint8_t f) { return f != 0; }));
    out << "<h3>Flagged points: " << flagged << " of " << s.measurements.size() << "</h3>\n";
    if (flagged == 0) {
        out << "<p class=\"note\">No point breaks a rule.</p>\n";
        return;
    }
    if (flagged > most) {
        out << "<p class=\"note\">The first " << most << " of " << flagged
            << " flagged points; every one is marked on the chart above and listed by --chart-csv and "
               "--chart-json.</p>\n";
    }
    out << "<table class=\"flags\" data-series=\"" << escapeText(s.name) << "\">\n<tr><th>point</th>"
        << "<th>measured</th><th>path</th><th>tags</th><th>score</th><th>rules</th></tr>\n";
    std::size_t shown = 0;
    // Ends once `most` rows are out, so the table holds the earliest flagged points. The number
    // shown, i + 1, is the point's place on the individuals chart.
    for (std::size_t i = 0; i < c.flags.size() && shown < most; ++i) {
        if (c.flags[i] == 0) {
            continue;
        }
        ++shown;
        const Measurement& m = s.measurements[i];
        out << "<tr data-p=\"" << i + 1 << "\" data-r=\"" << ruleNumbers(c.flags[i]) << "\"><td class=\"n\">"
            << i + 1 << "</td><td class=\"time\">" << escapeText(m.measured) << "</td><td class=\"path\">"
            << escapeText(m.path) << "</td><td>" << escapeText(tagsText(m.tags)) << "</td><td class=\"n\">"
            << readable(m.score) << "</td><td>" << escapeText(ruleText(c.flags[i])) << "</td></tr>\n";
    }
    out << "</table>\n";
}

void writeSubgroupCharts(std::ostream& out, const ChartedSeries& s, const std::string& tag) {
    if (!s.xBarR) {
        out << "<p class=\"note\">No X-bar and R chart: no two measurements share a value of the tag "
            << escapeText(tag) << " (subgroups of 2 to " << kLargestSubgroup << " are charted).</p>\n";
        return;
    }
    const XBarRChart& x = *s.xBarR;
    // A Panel takes a plain run of doubles, so means and ranges are copied out of the points. Both
    // vectors have to live until the panelSvg calls below.
    std::vector<double> means;
    std::vector<double> ranges;
    for (const SubgroupPoint& p : x.points) {
        means.push_back(p.mean);
        ranges.push_back(p.range);
    }
    out << "<p class=\"note\">X-bar and R by " << escapeText(tag) << ": " << x.points.size()
        << " subgroups of " << x.size << " (A2 " << x.constants.a2 << ", D3 " << x.constants.d3 << ", D4 "
        << x.constants.d4 << "), limits from the first " << x.baseline << ": X-bar CL "
        << readable(x.mean.centre) << ", UCL " << readable(x.mean.upper) << ", LCL " << readable(x.mean.lower)
        << "; R CL " << readable(x.range.centre) << ", UCL " << readable(x.range.upper) << ", LCL "
        << readable(x.range.lower) << ".";
    if (x.leftOut > 0) {
        out << " " << x.leftOut << " subgroups of another size are left out.";
    }
    if (s.withoutSubgroupTag > 0) {
        out << " " << s.withoutSubgroupTag << " measurements have no " << escapeText(tag) << ".";
    }
    out << "</p>\n";
    Panel mean;
    mean.kind = "xbar";
    mean.title = "X-bar chart";
    mean.note = "the mean of each subgroup, in the order of its first measurement";
    mean.values = means;
    mean.xName = "subgroup";
    mean.limits = x.mean;
    // The X-bar limits lie A2 times the mean range from the centre, which stands for 3 sigma of a
    // subgroup's mean; a third of it spaces the zones. A2 0.577 and a mean range of 6 give 3.462,
    // and so zones 1.154 apart.
    mean.sigma = x.constants.a2 * x.range.centre / 3.0;
    mean.baselineEnd = x.baseline;
    mean.flags = x.meanFlags;
    mean.height = 200.0;
    // Panel takes one byte of flags a value, so a range beyond its limits borrows the flag of rule
    // 1, and drawFlags marks it red.
    std::vector<std::uint8_t> rangeFlags;
    for (const bool beyond : x.rangeBeyond) {
        rangeFlags.push_back(beyond ? kBeyondThreeSigma : 0);
    }
    Panel range;
    range.kind = "range";
    range.title = "R chart";
    range.note = "the range of each subgroup";
    range.values = ranges;
    range.xName = "subgroup";
    range.limits = x.range;
    range.baselineEnd = x.baseline;
    range.flags = rangeFlags;
    range.height = 150.0;
    out << "<figure>\n" << panelSvg(mean) << panelSvg(range) << "</figure>\n";
    // The subgroups the rules flag or whose range is out of its limits.
    std::string rows;
    // The rows are collected first, so that heading and table appear only if there is one to show.
    // The number is the point's on both charts; the subgroup itself is found through
    // x.points[i].subgroup, as those left out have no point.
    for (std::size_t i = 0; i < x.points.size(); ++i) {
        if (x.meanFlags[i] == 0 && !x.rangeBeyond[i]) {
            continue;
        }
        const Subgroup& g = s.subgroups[x.points[i].subgroup];
        // The "; " goes in only when the mean breaks a rule and the range is out as well.
        rows += "<tr data-subgroup=\"" + std::to_string(i + 1) + "\"><td class=\"n\">" +
                std::to_string(i + 1) + "</td><td>" + escapeText(g.key) + "</td><td class=\"time\">" +
                escapeText(s.measurements[g.members.front()].measured) + "</td><td class=\"n\">" +
                readable(x.points[i].mean) + "</td><td class=\"n\">" + readable(x.points[i].range) +
                "</td><td>" + escapeText(ruleText(x.meanFlags[i])) +
                (x.rangeBeyond[i] ? (x.meanFlags[i] != 0 ? "; " : "") : "") +
                (x.rangeBeyond[i] ? "range outside its limits" : "") + "</td></tr>\n";
    }
    if (!rows.empty()) {
        out << "<h3>Flagged subgroups</h3>\n<table class=\"subgroups\">\n<tr><th>subgroup</th><th>"
            << escapeText(tag)
            << "</th><th>first measured</th><th>mean</th><th>range</th><th>rules</th></tr>\n"
            << rows << "</table>\n";
    }
}

void writeSeries(std::ostream& out, const ChartedSeries& s, const Charts& charts, bool severalOptions,
                 std::size_t tableRows) {
    out << "<section class=\"series\" data-series=\"" << escapeText(s.name) << "\">\n";
    // A heading is written only when there may be something to tell the series apart: a tag value
    // gives "line = A", differing options add ", scored with" and their text. A lone chart goes
    // without.
    if (charts.settings.by || severalOptions) {
        out << "<h2>"
            << (charts.settings.by ? escapeText(*charts.settings.by) + " = " + escapeText(s.name) : "")
            << (severalOptions
                    ? (charts.settings.by ? ", " : "") + std::string("scored with ") + escapeText(s.options)
                    : "")
            << "</h2>\n";
    }
    // This return closes the section itself. What follows reads *s.individuals and so has to stay
    // below it.
    if (!s.individuals) {
        out << "<p class=\"note\">" << s.measurements.size()
            << " measurements: a chart needs 2 or more (and a baseline of 2 or more).</p>\n</section>\n";
        return;
    }
    const IndividualsChart& c = *s.individuals;
    writeNumbers(out, s, charts);
    Panel individuals;
    individuals.kind = "individuals";
    individuals.title = "Individuals chart";
    individuals.note = "each measurement's score; dotted: 1 and 2 sigma";
    individuals.values = s.scores;
    individuals.limits = c.individuals;
    individuals.sigma = c.sigma;
    individuals.tolerance = charts.settings.limit;
    individuals.baselineEnd = c.baseline;
    individuals.flags = c.flags;
    Panel ranges;
    ranges.kind = "moving-range";
    ranges.title = "Moving-range chart";
    ranges.note = "the difference of each score from the one before";
    ranges.values = c.movingRanges;
    // The first range belongs to measurement 2, so both charts number their points alike: a
    // baseline of 20 covers ranges 2 to 20, 19 of them. `flags` is left empty, and no moving range
    // is marked.
    ranges.firstPoint = 2;
    ranges.limits = c.movingRange;
    ranges.baselineEnd = c.baseline;
    ranges.height = 150.0;
    out << "<figure>\n" << panelSvg(individuals) << panelSvg(ranges) << "</figure>\n";
    if (charts.settings.subgroup) {
        writeSubgroupCharts(out, s, *charts.settings.subgroup);
    }
    writeFlagTable(out, s, tableRows);
    out << "</section>\n";
}

}  // namespace

void writeChartPage(std::ostream& out, const Charts& charts) {
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        << "<title>nuvek-batch: control charts of " << escapeText(charts.target) << "</title>\n"
        << kStyle << "</head>\n<body>\n<h1>Control charts of the scores</h1>\n<p>Record <span class=\"path\">"
        << escapeText(charts.target) << "</span>: " << charts.measurements << " measurements";
    // The end is worded "before" because the window leaves that moment out. UTC is added here, as
    // the canonical times carry no Z.
    if (charts.window.since || charts.window.until) {
        out << " measured" << (charts.window.since ? " from " + escapeText(*charts.window.since) : "")
            << (charts.window.until ? " before " + escapeText(*charts.window.until) : "") << " UTC";
    }
    if (charts.settings.by) {
        out << ", one chart a value of " << escapeText(*charts.settings.by);
        if (charts.withoutByTag > 0) {
            out << " (" << charts.withoutByTag << " without it are left out)";
        }
    }
    // The constants 1.128 and 3.267 and the rules stand here as plain text: a change to kD2 or
    // kRuleNames does not reach them.
    out << ".</p>\n<p class=\"note\">Each measurement is a file's bytes scored, once however often it was "
           "recorded, in the order it was measured. Limits: the centre line is the mean of the baseline, "
           "sigma its mean moving range over d2 = 1.128, the limits 3 sigma either side; the moving-range "
           "chart's upper limit is 3.267 times the mean moving range. Points are flagged by the Western "
           "Electric rules: 1, beyond 3 sigma; 2, 2 of 3 beyond 2 sigma on one side; 3, 4 of 5 beyond 1 "
           "sigma on one side; 4, 8 in a row on one side of the centre line. Red marks break rule 1, orange "
           "ones another rule. Long series are drawn with the lowest and highest score of each pixel "
           "column; every flagged point is still marked.</p>\n";
    if (charts.series.empty()) {
        out << "<p><b>No scored measurement to chart.</b></p>\n";
    }
    // Comparing with the first series is enough, as a difference between two others means that one
    // of them differs from it. An empty list does not call the lambda, so front() is not reached.
    const bool severalOptions =
        std::any_of(charts.series.begin(), charts.series.end(),
                    [&](const ChartedSeries& s) { return s.options != charts.series.front().options; });
    if (severalOptions) {
        out << "<p class=\"note\">The record holds scores made with different options; each has its own "
               "charts, as their scores do not compare.</p>\n";
    } else if (!charts.series.empty()) {
        out << "<p class=\"note\">Scored with " << escapeText(charts.series.front().options) << ".</p>\n";
    }
    // The series share kMostTableRows evenly, 4 of them a quarter each, but none is held below
    // kFewestTableRows, so with many series the page may exceed the total. The inner max keeps an
    // empty list from dividing by 0.
    const std::size_t tableRows =
        std::max(kFewestTableRows, kMostTableRows / std::max<std::size_t>(charts.series.size(), 1));
    for (const ChartedSeries& s : charts.series) {
        writeSeries(out, s, charts, severalOptions, tableRows);
    }
    out << "</body>\n</html>\n";
}

}  // namespace nuvek::batch::chart
