/*
 * Prepares numbers and text for SVG figures: it thins long signals to a low and a high per pixel
 * column, picks axes with round steps, and formats ticks, coordinates and escaped text. roundAxis
 * fills an Axis by trying ever larger steps; roundAxisForLabels calls it with ever fewer ticks
 * until the labels fit, and ticks and label then read the same fields.
 */
#include "Drawing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "nuvek/NumberText.h"

namespace nuvek::explain {
namespace {

// As "%.*f" prints in the "C" locale, whatever locale the process runs in.
std::string fixedDecimals(double value, int decimals) {
    std::array<char, 400> text{};  // room for any double in fixed notation
    const std::to_chars_result written =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
    if (written.ec != std::errc()) {
        return sixDigits(value);
    }
    return {text.data(), written.ptr};
}

}  // namespace

std::vector<ColumnRange> reduceToColumns(std::span<const float> values, std::size_t columns) {
    std::vector<ColumnRange> reduced;
    const std::size_t n = values.size();
    if (n == 0 || columns == 0) {
        return reduced;
    }
    if (n <= columns) {
        reduced.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            reduced.push_back({values[i], values[i], true, i});
        }
        return reduced;
    }
    reduced.reserve(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        // Integer bounds split the samples without gap or overlap: 10 samples in 4 columns start
        // at 0, 2, 5 and 7. As n exceeds columns here, no slice is empty and begin is a valid
        // position.
        const std::size_t begin = c * n / columns;
        const std::size_t end = (c + 1) * n / columns;
        std::size_t lowAt = begin;
        std::size_t highAt = begin;
        for (std::size_t i = begin + 1; i < end; ++i) {
            if (values[i] < values[lowAt]) {
                lowAt = i;
            }
            if (values[i] > values[highAt]) {
                highAt = i;
            }
        }
        reduced.push_back({values[lowAt], values[highAt], lowAt <= highAt, begin});
    }
    return reduced;
}

std::vector<double> Axis::ticks() const {
    std::vector<double> all;
    const auto first = static_cast<long long>(std::llround(low / step));
    const auto last = static_cast<long long>(std::llround(high / step));
    for (long long i = first; i <= last; ++i) {
        // Multiplying a whole number avoids the rounding error that repeated adding of step would
        // build up.
        all.push_back(static_cast<double>(i) * step);
    }
    return all;
}

std::string Axis::label(double tick) const {
    if (std::fabs(tick) < step / 2) {
        return "0";  // never "-0.0"
    }
    return fixedDecimals(tick, decimals);
}

namespace {

// Widens an empty range so that it still gets an axis of its own.
void widenDegenerate(double& low, double& high) {
    if (high > low) {
        return;
    }
    // 5 to 5 becomes 2.5 to 7.5, and 0 to 0 becomes -1 to 1.
    const double half = low != 0.0 ? std::fabs(low) / 2 : 1.0;
    low -= half;
    high += half;
}

Axis axisWithStep(double low, double high, double mantissa, int exponent) {
    Axis axis;
    axis.step = mantissa * std::pow(10.0, exponent);
    // Step 0.05 is 5 with exponent -2, so its labels get two decimals; steps of 1 or more get
    // none.
    axis.decimals = std::max(0, -exponent);
    auto first = static_cast<long long>(std::floor(low / axis.step));
    auto last = static_cast<long long>(std::ceil(high / axis.step));
    // Rounding in the division can leave a limit just inside the data; these loops move it outward
    // until the axis covers both ends.
    while (static_cast<double>(first) * axis.step > low) {
        --first;
    }
    while (static_cast<double>(last) * axis.step < high) {
        ++last;
    }
    axis.low = static_cast<double>(first) * axis.step;
    axis.high = static_cast<double>(last) * axis.step;
    return axis;
}

}  // namespace

Axis roundAxis(double dataLow, double dataHigh, int maxTicks) {
    widenDegenerate(dataLow, dataHigh);
    maxTicks = std::max(maxTicks, 2);
    // Starts below the wanted step and goes up. Data from 0.3 to 9.7 with 6 ticks starts at step
    // 0.1; step 1 still needs 11 ticks, step 2 needs 6 and gives the axis 0 to 10.
    int exponent = static_cast<int>(std::floor(std::log10((dataHigh - dataLow) / maxTicks))) - 1;
    for (;; ++exponent) {
        for (const double mantissa : {1.0, 2.0, 5.0}) {
            Axis axis = axisWithStep(dataLow, dataHigh, mantissa, exponent);
            if (std::llround((axis.high - axis.low) / axis.step) + 1 <= maxTicks) {
                return axis;
            }
        }
    }
}

Axis roundAxisForLabels(double dataLow, double dataHigh, double lengthPx, double charWidthPx, double gapPx) {
    for (int maxTicks = 12;; --maxTicks) {
        Axis axis = roundAxis(dataLow, dataHigh, maxTicks);
        std::size_t widest = 0;
        for (const double tick : axis.ticks()) {
            widest = std::max(widest, axis.label(tick).size());
        }
        // Step 1 on an axis from 0 to 10 that is 300 pixels long leaves 30 per tick; a widest
        // label of 2 characters at 7 pixels plus a gap of 10 needs 24, so it fits.
        const double spacingPx = axis.step * lengthPx / (axis.high - axis.low);
        if (maxTicks == 2 || spacingPx >= static_cast<double>(widest) * charWidthPx + gapPx) {
            return axis;
        }
    }
}

std::string escapeText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // One pass over the input, so the & of an entity just written is not escaped again. Quotes are
    // replaced too, which lets the result stand inside an attribute value.
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string readable(double value) {
    return sixDigits(value);
}

std::string coordinate(double value) {
    return fixedDecimals(value, 1);
}

}  // namespace nuvek::explain
