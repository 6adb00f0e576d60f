#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "nuvek/ProfileReader.h"

// The units a file writes its lengths in, and their conversion to the unit
// a score is asked in.
namespace nuvek::detail {

// One exact step between two units: multiplying by a power of ten toward a
// smaller unit, dividing by it toward a larger one, so that each converted
// length is the correctly rounded double of the length in the new unit.
class UnitScale {
public:
    UnitScale() = default;
    UnitScale(LengthUnit from, LengthUnit to);

    [[nodiscard]] double apply(double length) const {
        if (power_ > 1.0) {
            return multiply_ ? length * power_ : length / power_;
        }
        return length;
    }
    [[nodiscard]] bool isIdentity() const { return power_ == 1.0; }

private:
    double power_ = 1.0;
    bool multiply_ = true;
};

// A unit as a header writes it: "um", "µm", "microns", "Micrometer", "mm",
// "nm", "m", in any case; nullopt for anything else.
[[nodiscard]] std::optional<LengthUnit> unitWord(std::string_view word);

// The unit a column name carries: the whole name ("um"), a unit in brackets
// ("height (nm)", "z [µm]") or a last word after a space or an underscore
// ("Lateral um", "x_mm"). A bare "m" counts only alone or in brackets.
[[nodiscard]] std::optional<LengthUnit> unitOfName(std::string_view name);

// The name without its unit part, in lower case: "Height (nm)" is "height".
[[nodiscard]] std::string nameWithoutUnit(std::string_view name);

// The scales for x and heights that `options.units` asks for, once the
// report holds the units the file declares; refuses (UnitsUndeclared) a file
// that declares none for x or for its heights.
struct AxisScales {
    UnitScale x;
    UnitScale height;
};
// Takes ReadOptions::fileUnits for the units the file does not declare;
// refuses (UnitsDisagree) one it declares otherwise.
void applyFileUnits(const ReadOptions& options, ReadReport& report, const std::string& name);
[[nodiscard]] AxisScales scalesFor(const ReadOptions& options, ReadReport& report, const std::string& name);

}  // namespace nuvek::detail
