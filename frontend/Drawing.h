#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuvek::frontend {

// The lowest and highest sample of one pixel column, and which came first, so
// that a line drawn through the columns keeps the shape of what it stands for.
struct ColumnRange {
    float low = 0.0f;
    float high = 0.0f;
    bool lowFirst = true;
    std::size_t first = 0;  // the column's first sample
};

// Splits the samples into `columns` runs of (nearly) equal length and keeps
// each run's minimum and maximum: a single spike survives any reduction.
// Gives one column per sample when there are no more samples than columns.
[[nodiscard]] std::vector<ColumnRange> reduceToColumns(std::span<const float> values, std::size_t columns);

// Axis ticks at round numbers: multiples of step, a step of 1, 2 or 5 times a
// power of ten, from low (at or below the data) to high (at or above it).
// Where a round end would lie beyond the largest double, the axis ends with
// the data there instead, and its ticks are the multiples of step inside it.
// A step of 0 marks an axis with no round ticks that fit: its ticks are its
// two ends.
struct Axis {
    double low = 0.0;
    double high = 1.0;
    double step = 1.0;
    int decimals = 0;  // enough to tell the ticks apart, no more
    [[nodiscard]] std::vector<double> ticks() const;
    [[nodiscard]] std::string label(double tick) const;
    // How far v lies from low towards high, 0 to 1 (beyond for v outside),
    // without overflow for an axis that spans most of the doubles; an
    // infinite v is taken as the largest double of its sign.
    [[nodiscard]] double fractionOf(double v) const;
    // The distance between neighbouring ticks on an axis drawn lengthPx long.
    [[nodiscard]] double tickSpacing(double lengthPx) const;
};

// Finite ends in order with room between them: an infinite end becomes the
// largest double of its sign, a NaN the other end (0 if both are), and a
// range too narrow to draw is widened around it. A drawable range stays as
// it is.
void makeDrawable(double& low, double& high);

// The round axis with the most ticks, at most maxTicks, that covers
// [dataLow, dataHigh]. An empty or degenerate range is widened around it, an
// infinite end is taken as the largest double of its sign and a NaN as the
// other end, so that any range gets a finite axis; where no round axis fits
// maxTicks, the axis is the range with a tick at each end.
[[nodiscard]] Axis roundAxis(double dataLow, double dataHigh, int maxTicks);

// The round axis for `lengthPx` pixels whose tick labels, `charWidthPx` wide a
// character, keep at least `gapPx` apart.
[[nodiscard]] Axis roundAxisForLabels(double dataLow, double dataHigh, double lengthPx, double charWidthPx,
                                      double gapPx);

// Text made safe inside HTML and SVG elements and attribute values of a
// page declared UTF-8: markup characters escaped, and bytes that are not
// UTF-8 (file names are bytes) replaced by U+FFFD, as the JSON report
// replaces them.
[[nodiscard]] std::string escapeText(std::string_view text);

// A number as a person reads it: six significant digits, as nuvek prints it.
[[nodiscard]] std::string readable(double value);

// A coordinate in an SVG drawing, to a tenth of a unit.
[[nodiscard]] std::string coordinate(double value);

}  // namespace nuvek::frontend
