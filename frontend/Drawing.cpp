#include "frontend/Drawing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <utility>

#include "nuvek/NumberText.h"

namespace nuvek::frontend {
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

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

// Labels longer than this are written in scientific notation: the ticks of
// an axis out near 1e300 would otherwise take hundreds of digits.
constexpr std::size_t kLongestFixedLabel = 20;

// The multiples of step that lie in [low, high]: for a round axis, its ends
// and every step between.
std::pair<long long, long long> tickRange(const Axis& axis) {
    auto first = static_cast<long long>(std::llround(axis.low / axis.step));
    if (static_cast<double>(first) * axis.step < axis.low) {
        ++first;
    }
    auto last = static_cast<long long>(std::llround(axis.high / axis.step));
    if (static_cast<double>(last) * axis.step > axis.high) {
        --last;
    }
    return {first, last};
}

// Scientific notation with as many digits as tell ticks a step apart.
std::string scientific(double value, double step, double largest) {
    const int wanted = static_cast<int>(std::floor(std::log10(largest)) - std::floor(std::log10(step)));
    const int precision = std::clamp(wanted, 0, std::numeric_limits<double>::max_digits10 - 1);
    std::array<char, 64> text{};
    const std::to_chars_result written = std::to_chars(text.data(), text.data() + text.size(), value,
                                                       std::chars_format::scientific, precision);
    if (written.ec != std::errc()) {
        return sixDigits(value);
    }
    return {text.data(), written.ptr};
}

}  // namespace

std::vector<double> Axis::ticks() const {
    if (!(step > 0.0)) {
        return low == high ? std::vector<double>{low} : std::vector<double>{low, high};
    }
    std::vector<double> all;
    const auto [first, last] = tickRange(*this);
    for (long long i = first; i <= last; ++i) {
        all.push_back(static_cast<double>(i) * step);
    }
    return all;
}

std::string Axis::label(double tick) const {
    if (!(step > 0.0)) {
        return readable(tick);
    }
    if (std::fabs(tick) < step / 2) {
        return "0";  // never "-0.0"
    }
    std::string fixed = fixedDecimals(tick, decimals);
    if (fixed.size() <= kLongestFixedLabel) {
        return fixed;
    }
    return scientific(tick, step, std::max(std::fabs(low), std::fabs(high)));
}

// Halved first, so that neither the difference nor the span overflows; for
// numbers of ordinary size halving is exact and gives the bits of
// (v - low) / (high - low).
void makeDrawable(double& low, double& high) {
    if (std::isnan(low)) {
        low = std::isnan(high) ? 0.0 : high;
    }
    if (std::isnan(high)) {
        high = low;
    }
    low = std::clamp(low, -kLargest, kLargest);
    high = std::clamp(high, -kLargest, kLargest);
    if (low > high) {
        std::swap(low, high);
    }
    if (high / 2 - low / 2 >= std::numeric_limits<double>::min()) {
        return;
    }
    double half = std::fabs(low) / 2;
    if (half < std::numeric_limits<double>::min()) {
        half = 1.0;  // at zero, or too close to it for a range of its own
    }
    low = std::max(low - half, -kLargest);
    high = std::min(high + half, kLargest);
}

double Axis::fractionOf(double v) const {
    const double at = std::clamp(v, -kLargest, kLargest);
    return (at / 2 - low / 2) / (high / 2 - low / 2);
}

double Axis::tickSpacing(double lengthPx) const {
    if (!(step > 0.0)) {
        return lengthPx;  // a tick at each end
    }
    return step / 2 * lengthPx / (high / 2 - low / 2);
}

namespace {

// The round axis of this step over [low, high], or nothing where the step or
// the multiples it takes cannot be formed in doubles: a step finer than the
// doubles are out there would give ticks that fall together.
std::optional<Axis> axisWithStep(double low, double high, double mantissa, int exponent) {
    Axis axis;
    axis.step = mantissa * std::pow(10.0, exponent);
    axis.decimals = std::max(0, -exponent);
    constexpr double kMostMultiples = 0x1p50;
    if (!(axis.step > 0.0) || !std::isfinite(axis.step) || !(std::fabs(low / axis.step) < kMostMultiples) ||
        !(std::fabs(high / axis.step) < kMostMultiples)) {
        return std::nullopt;
    }
    auto first = static_cast<long long>(std::floor(low / axis.step));
    auto last = static_cast<long long>(std::ceil(high / axis.step));
    while (static_cast<double>(first) * axis.step > low) {
        --first;
    }
    while (static_cast<double>(last) * axis.step < high) {
        ++last;
    }
    axis.low = static_cast<double>(first) * axis.step;
    axis.high = static_cast<double>(last) * axis.step;
    // A round end beyond the largest double: the axis ends with the data.
    if (!std::isfinite(axis.low)) {
        axis.low = low;
    }
    if (!std::isfinite(axis.high)) {
        axis.high = high;
    }
    return axis;
}

std::size_t tickCount(const Axis& axis) {
    const auto [first, last] = tickRange(axis);
    return last >= first ? static_cast<std::size_t>(last - first) + 1 : 0;
}

// The first step, smallest first, whose round axis has at most maxTicks
// ticks; nothing once the steps are so large that no larger one gives fewer.
std::optional<Axis> firstRoundAxis(double low, double high, int maxTicks) {
    const double width = high - low;
    const double halfWidth = high / 2 - low / 2;
    const double start = std::isfinite(width) ? std::log10(width / maxTicks)
                                              : std::log10(halfWidth / maxTicks) + std::log10(2.0);
    // Beyond ten times the range every step gives the same two or three ticks.
    const double largestStep = 20.0 * halfWidth;
    for (int exponent = static_cast<int>(std::floor(start)) - 1;
         exponent <= std::numeric_limits<double>::max_exponent10; ++exponent) {
        for (const double mantissa : {1.0, 2.0, 5.0}) {
            const std::optional<Axis> axis = axisWithStep(low, high, mantissa, exponent);
            if (!axis) {
                continue;
            }
            const std::size_t ticks = tickCount(*axis);
            if (ticks >= 2 && ticks <= static_cast<std::size_t>(maxTicks)) {
                return axis;
            }
            if (axis->step > largestStep) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

Axis roundAxis(double dataLow, double dataHigh, int maxTicks) {
    makeDrawable(dataLow, dataHigh);
    if (const std::optional<Axis> axis = firstRoundAxis(dataLow, dataHigh, std::max(maxTicks, 2))) {
        return *axis;
    }
    Axis ends;
    ends.low = dataLow;
    ends.high = dataHigh;
    ends.step = 0.0;
    return ends;
}

Axis roundAxisForLabels(double dataLow, double dataHigh, double lengthPx, double charWidthPx, double gapPx) {
    for (int maxTicks = 12;; --maxTicks) {
        Axis axis = roundAxis(dataLow, dataHigh, maxTicks);
        std::size_t widest = 0;
        for (const double tick : axis.ticks()) {
            widest = std::max(widest, axis.label(tick).size());
        }
        if (maxTicks == 2 ||
            axis.tickSpacing(lengthPx) >= static_cast<double>(widest) * charWidthPx + gapPx) {
            return axis;
        }
    }
}

std::string escapeText(std::string_view text) {
    using Json = nlohmann::json;
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    // The JSON library's replacement of what is not UTF-8, read back: the
    // page shows a name as the JSON report gives it.
    const std::string valid =
        ascii ? std::string(text)
              : Json::parse(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace))
                    .get<std::string>();
    std::string escaped;
    escaped.reserve(valid.size());
    for (const char c : valid) {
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

}  // namespace nuvek::frontend
