#include "explain/LabelPlacer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace nuvek::explain {
namespace {

// Half the drawn line's width and a little air around it.
constexpr double kClearance = 1.5;
// How far from its marker a label may go, in drawing units, and the grid the search steps on.
constexpr double kReach = 160.0;
constexpr double kStep = 4.0;
// Beside the marker: this far from its centre to the label's nearest edge.
constexpr double kBeside = 6.0;

}  // namespace

LabelPlacer::LabelPlacer(const Box& area, const std::vector<Point>& signal) : area_(area) {
    const auto columns = static_cast<std::size_t>(std::max(1.0, std::ceil(area.x1 - area.x0)));
    top_.assign(columns, std::numeric_limits<double>::infinity());
    bottom_.assign(columns, -std::numeric_limits<double>::infinity());
    auto cover = [&](double x, double y0, double y1) {
        const double offset = std::floor(x - area_.x0);
        if (offset < 0.0 || offset >= static_cast<double>(columns)) {
            return;
        }
        const auto c = static_cast<std::size_t>(offset);
        top_[c] = std::min(top_[c], std::min(y0, y1));
        bottom_[c] = std::max(bottom_[c], std::max(y0, y1));
    };
    // Each segment covers, in every unit column it crosses, the y range it spans there.
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const Point& a = signal[i];
        const Point& b = i + 1 < signal.size() ? signal[i + 1] : signal[i];
        if (!std::isfinite(a.x) || !std::isfinite(b.x) || !std::isfinite(a.y) || !std::isfinite(b.y)) {
            continue;  // not drawn: nothing to keep clear of
        }
        const double x0 = std::min(a.x, b.x);
        const double x1 = std::max(a.x, b.x);
        if (x1 - x0 < 1e-9) {
            cover(a.x, a.y, b.y);
            continue;
        }
        const auto firstColumn = static_cast<long long>(std::floor(x0));
        for (long long column = firstColumn; static_cast<double>(column) < x1; ++column) {
            const auto x = static_cast<double>(column);
            const double from = std::max(x, x0);
            const double to = std::min(x + 1.0, x1);
            const double yFrom = a.y + (b.y - a.y) * (from - a.x) / (b.x - a.x);
            const double yTo = a.y + (b.y - a.y) * (to - a.x) / (b.x - a.x);
            cover(from, yFrom, yTo);
        }
    }
}

void LabelPlacer::block(const Box& box) {
    taken_.push_back(box);
}

bool LabelPlacer::coversSignal(const Box& box) const {
    const auto first = static_cast<long long>(std::floor(box.x0 - area_.x0 - kClearance));
    const auto last = static_cast<long long>(std::ceil(box.x1 - area_.x0 + kClearance));
    for (long long c = std::max(0LL, first);
         c < std::min<long long>(last, static_cast<long long>(top_.size())); ++c) {
        const auto i = static_cast<std::size_t>(c);
        if (top_[i] - kClearance < box.y1 && bottom_[i] + kClearance > box.y0) {
            return true;
        }
    }
    return false;
}

bool LabelPlacer::free(const Box& box) const {
    return box.inside(area_) && !coversSignal(box) &&
           std::none_of(taken_.begin(), taken_.end(), [&](const Box& t) { return t.overlaps(box); });
}

LabelPlace LabelPlacer::place(double x, double y, double width, double height) {
    const double w = width;
    const double h = height;
    // Right beside the marker first: right, left, above, below, then the corners.
    const std::array<std::array<double, 2>, 8> beside{{{kBeside, -h / 2},
                                                       {-kBeside - w, -h / 2},
                                                       {-w / 2, -kBeside - h},
                                                       {-w / 2, kBeside},
                                                       {kBeside, -kBeside - h},
                                                       {kBeside, kBeside},
                                                       {-kBeside - w, -kBeside - h},
                                                       {-kBeside - w, kBeside}}};
    for (const auto& [dx, dy] : beside) {
        const Box box{x + dx, y + dy, x + dx + w, y + dy + h};
        if (free(box)) {
            taken_.push_back(box);
            return {box, false};
        }
    }
    // Then the free place nearest the marker within reach, on a grid.
    LabelPlace best{};
    double bestDistance = std::numeric_limits<double>::infinity();
    const auto steps = static_cast<int>(kReach / kStep);
    for (int row = -steps; row <= steps; ++row) {
        for (int column = -steps; column <= steps; ++column) {
            const double dx = column * kStep;
            const double dy = row * kStep;
            const Box box{x + dx - w / 2, y + dy - h / 2, x + dx + w / 2, y + dy + h / 2};
            const double distance = std::hypot(dx, dy);
            if (distance < bestDistance && free(box)) {
                best = {box, true};
                bestDistance = distance;
            }
        }
    }
    if (bestDistance == std::numeric_limits<double>::infinity()) {
        // Nowhere free: beside the marker, inside the area where it can be.
        Box box{x + kBeside, y - h / 2, x + kBeside + w, y + h / 2};
        const double shift = std::min(0.0, area_.x1 - box.x1) + std::max(0.0, area_.x0 - box.x0);
        box.x0 += shift;
        box.x1 += shift;
        best = {box, false};
    }
    taken_.push_back(best.box);
    return best;
}

}  // namespace nuvek::explain
