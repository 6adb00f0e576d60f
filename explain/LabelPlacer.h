#pragma once

#include <vector>

#include "explain/Svg.h"

namespace nuvek::explain {

// Where a marker's label goes, and whether a leader line has to tie it to its
// marker because it could not sit right beside it.
struct LabelPlace {
    Box box;
    bool leader = false;
};

// Finds places for the labels of one plot area that cover neither the drawn
// signal nor each other nor any marker: right beside the marker where there
// is room, else the nearest free place within reach, tied to the marker by a
// leader line.
class LabelPlacer {
public:
    // `area`: where labels may go; `signal`: the points of the line drawn there.
    LabelPlacer(const Box& area, const std::vector<Point>& signal);

    // Something no label may cover, such as a marker.
    void block(const Box& box);

    // A place for a label of this size beside the marker at (x, y); taken
    // from then on. When nothing is free, the place beside the marker that
    // covers the least.
    LabelPlace place(double x, double y, double width, double height);

    // Whether a box lies in the area and covers nothing taken, marker or signal.
    [[nodiscard]] bool free(const Box& box) const;

private:
    [[nodiscard]] bool coversSignal(const Box& box) const;

    Box area_;
    // Per drawing unit from the area's left: the lowest and highest y the line reaches there.
    std::vector<double> top_, bottom_;
    std::vector<Box> taken_;
};

}  // namespace nuvek::explain
