#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "frontend/Drawing.h"

namespace nuvek::frontend {

struct Point {
    double x = 0.0;
    double y = 0.0;
};

// A rectangle in drawing units, y growing downwards.
struct Box {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    [[nodiscard]] bool overlaps(const Box& o) const {
        return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
    }
    [[nodiscard]] bool inside(const Box& o) const {
        return x0 >= o.x0 && x1 <= o.x1 && y0 >= o.y0 && y1 <= o.y1;
    }
};

// One plot area: where it lies in the drawing and the data ranges it shows.
struct Frame {
    double left = 0.0, top = 0.0, width = 1.0, height = 1.0;
    Axis x, y;
    [[nodiscard]] double xOf(double v) const { return left + x.fractionOf(v) * width; }
    [[nodiscard]] double yOf(double v) const { return top + (y.high - v) / (y.high - y.low) * height; }
    [[nodiscard]] double right() const { return left + width; }
    [[nodiscard]] double bottom() const { return top + height; }
    [[nodiscard]] Box box() const { return {left, top, right(), bottom()}; }
};

// The samples first .. first + count - 1 of a signal sampled at xStart + i *
// xStep, as the points of a line in `frame`: every sample while there are at
// most `perUnit` of them a drawing unit, otherwise each of `perUnit` columns a
// unit keeps its lowest and highest sample in the order they occur, so that
// a single spike stays in the outline.
[[nodiscard]] std::vector<Point> signalPoints(const Frame& frame, std::span<const float> values,
                                              std::size_t first, std::size_t count, double xStart,
                                              double xStep, double perUnit = 1.0);

// Elements of an SVG drawing, appended in drawing order.
class Svg {
public:
    void text(double x, double y, const std::string& content, const std::string& attributes);
    void line(double x0, double y0, double x1, double y1, const std::string& attributes);
    void rect(const Box& box, const std::string& attributes);
    void circle(double cx, double cy, double r, const std::string& attributes);
    void path(const std::vector<Point>& points, const std::string& attributes);
    void raw(const std::string& markup) { body_ += markup; }

    // The drawing as one <svg> element of this size.
    [[nodiscard]] std::string finish(double width, double height, const std::string& attributes) const;

private:
    std::string body_;
};

}  // namespace nuvek::frontend
