/*
 * Reduces sampled signals to drawable points and builds SVG markup as text. signalPoints maps
 * samples through a Frame into points that path() can draw. The drawing methods append to body_,
 * so later elements paint over earlier ones, and finish() wraps the result without changing it.
 * Attributes go in verbatim and must already be valid markup; only the content given to text() is
 * escaped.
 */
#include "frontend/Svg.h"

#include <algorithm>
#include <cmath>

namespace nuvek::frontend {

std::vector<Point> signalPoints(const Frame& frame, std::span<const float> values, std::size_t first,
                                std::size_t count, double xStart, double xStep, double perUnit) {
    std::vector<Point> points;
    // Without this return, count - 1 below would wrap around for an empty range.
    if (count == 0) {
        return points;
    }
    const double from = frame.xOf(xStart + static_cast<double>(first) * xStep);
    const double to = frame.xOf(xStart + static_cast<double>(first + count - 1) * xStep);
    // A partly covered column counts as a whole one: 300.2 units at perUnit 1 give 301. The
    // minimum of 1 covers a single sample, where `from` equals `to`.
    const auto columns = static_cast<std::size_t>(std::max(1.0, std::ceil((to - from) * perUnit)));
    const std::vector<ColumnRange> reduced = reduceToColumns(values.subspan(first, count), columns);
    const bool perSample = reduced.size() == count;
    points.reserve(2 * reduced.size());
    for (std::size_t c = 0; c < reduced.size(); ++c) {
        const ColumnRange& r = reduced[c];
        // Unreduced samples keep their exact x; a reduced column is drawn at its centre. With 50
        // columns from 0 to 100, the first lies at 1 and the last at 99.
        const double px = perSample ? frame.xOf(xStart + static_cast<double>(first + c) * xStep)
                                    : from + (static_cast<double>(c) + 0.5) * (to - from) /
                                                 static_cast<double>(reduced.size());
        const float a = r.lowFirst ? r.low : r.high;
        const float b = r.lowFirst ? r.high : r.low;
        points.push_back({px, frame.yOf(a)});
        // Two points at the same x draw the column's range as a vertical stroke; equal extremes
        // need only one.
        if (a != b) {
            points.push_back({px, frame.yOf(b)});
        }
    }
    return points;
}

void Svg::text(double x, double y, const std::string& content, const std::string& attributes) {
    body_ += "<text x=\"" + coordinate(x) + "\" y=\"" + coordinate(y) + "\" " + attributes + ">" +
             escapeText(content) + "</text>\n";
}

void Svg::line(double x0, double y0, double x1, double y1, const std::string& attributes) {
    body_ += "<line x1=\"" + coordinate(x0) + "\" y1=\"" + coordinate(y0) + "\" x2=\"" + coordinate(x1) +
             "\" y2=\"" + coordinate(y1) + "\" " + attributes + "/>\n";
}

void Svg::rect(const Box& box, const std::string& attributes) {
    // SVG has no negative sizes, so the box needs x0 <= x1 and y0 <= y1.
    body_ += "<rect x=\"" + coordinate(box.x0) + "\" y=\"" + coordinate(box.y0) + "\" width=\"" +
             coordinate(box.x1 - box.x0) + "\" height=\"" + coordinate(box.y1 - box.y0) + "\" " + attributes +
             "/>\n";
}

void Svg::circle(double cx, double cy, double r, const std::string& attributes) {
    body_ += "<circle cx=\"" + coordinate(cx) + "\" cy=\"" + coordinate(cy) + "\" r=\"" + coordinate(r) +
             "\" " + attributes + "/>\n";
}

void Svg::path(const std::vector<Point>& points, const std::string& attributes) {
    std::string d;
    d.reserve(points.size() * 12);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Only the first point gets a command, as in "M10,20 30,40": SVG reads further pairs after
        // a moveto as lines. No points leave `d` empty, which draws nothing.
        d += i == 0 ? "M" : " ";
        d += coordinate(points[i].x);
        d += ',';
        d += coordinate(points[i].y);
    }
    body_ += "<path " + attributes + " d=\"" + d + "\"/>\n";
}

std::string Svg::finish(double width, double height, const std::string& attributes) const {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + coordinate(width) + " " +
           coordinate(height) + "\" " + attributes + ">\n" + body_ + "</svg>\n";
}

}  // namespace nuvek::frontend
