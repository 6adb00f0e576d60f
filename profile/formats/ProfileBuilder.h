#pragma once

#include <cmath>
#include <cstddef>
#include <optional>

#include "nuvek/ProfileReader.h"
#include "profile/ReaderSupport.h"
#include "profile/XGridCheck.h"
#include "profile/formats/LengthUnits.h"

namespace nuvek::detail {

// The grid a stylus export states: its scan length over its point count, in
// the unit it names for the length, and half a unit of the length's last
// written digit.
struct StatedGrid {
    double step = 0.0;
    double drift = 0.0;  // the length's rounding, spread over the points: at most this far at the end
    std::optional<LengthUnit> unit;
};

// Collects the pairs of a reader that is not the `xy` one and makes the
// profile as `xy` does: each height converted (once, in double) and stored in
// single precision, the first and the last x fixing the grid, every x checked
// against it.
class ProfileBuilder {
public:
    explicit ProfileBuilder(AxisScales scales) : scales_(scales) { loaded_.profile.values.reserve(1000); }

    void add(double x, double y) {
        const double at = scales_.x.apply(x);
        loaded_.profile.values.push_back(static_cast<float>(scales_.height.apply(y)));
        if (count_ == 0) {
            firstX_ = at;
        }
        lastX_ = at;
        grid_.add(at);
        ++count_;
    }
    // A height whose x is known from the grid alone (an X3P incremental axis).
    void addHeight(double y) {
        loaded_.profile.values.push_back(static_cast<float>(scales_.height.apply(y)));
        ++count_;
    }
    // x written to the digit 10^lastDigit on the grid `stated`, whose length
    // is in the unit the x are declared in where it names none.
    void expectStated(const StatedGrid& stated, int lastDigit, std::optional<LengthUnit> xUnit) {
        const UnitScale toX = stated.unit && xUnit ? UnitScale(*stated.unit, *xUnit) : UnitScale();
        const double halfDigit = 0.5 * std::pow(10.0, lastDigit);
        grid_.expectStated(scales_.x.apply(toX.apply(stated.step)), scales_.x.apply(toX.apply(stated.drift)),
                           scales_.x.apply(halfDigit));
    }
    void reserve(std::size_t count) { loaded_.profile.values.reserve(count); }
    [[nodiscard]] std::size_t count() const { return static_cast<std::size_t>(count_); }

    // The profile from the x values added, checked for even spacing.
    [[nodiscard]] LoadedProfile finish(ReadReport report) {
        loaded_.report = std::move(report);
        Profile& profile = loaded_.profile;
        trimCapacity(profile.values);
        profile.xStart = firstX_;
        profile.xStep = (lastX_ - firstX_) / static_cast<double>(count_ - 1);
        grid_.finish(profile, loaded_.report);
        loaded_.report.pairsKept = count();
        return std::move(loaded_);
    }

    // The profile on a grid given in the file's own x unit.
    [[nodiscard]] LoadedProfile finishOnGrid(double xStart, double xStep, ReadReport report) {
        loaded_.report = std::move(report);
        trimCapacity(loaded_.profile.values);
        loaded_.profile.xStart = scales_.x.apply(xStart);
        loaded_.profile.xStep = scales_.x.apply(xStep);
        loaded_.report.pairsKept = count();
        return std::move(loaded_);
    }

private:
    AxisScales scales_;
    LoadedProfile loaded_;
    double firstX_ = 0.0;
    double lastX_ = 0.0;
    long long count_ = 0;
    XGridCheck grid_;
};

}  // namespace nuvek::detail
