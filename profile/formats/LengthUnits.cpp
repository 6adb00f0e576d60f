/*
 * Finds the length unit written into a column name, settles it against the units the caller gives
 * for the file, and turns the result into power-of-ten scales for x and heights. Both name
 * functions split a name with the same two helpers, brackets first and last word second, and look
 * the piece up in one word table. scalesFor fills the report's units through applyFileUnits before
 * it tests for missing ones, so a unit given by the caller counts as declared from then on.
 */
#include "profile/formats/LengthUnits.h"

#include <array>
#include <utility>

#include "nuvek/Error.h"
#include "profile/formats/TextLines.h"

namespace nuvek::detail {
namespace {

// Powers of ten of a metre.
int exponentOf(LengthUnit unit) {
    switch (unit) {
    case LengthUnit::Metre:
        return 0;
    case LengthUnit::Millimetre:
        return -3;
    case LengthUnit::Micrometre:
        return -6;
    case LengthUnit::Nanometre:
        return -9;
    }
    // Reached only by a value outside the four units; it then counts as a metre.
    return 0;
}

// The text inside a last pair of brackets, and the name before it.
bool bracketed(std::string_view name, std::string_view& inside, std::string_view& before) {
    name = trimmedBlanks(name);
    if (name.size() < 2) {
        return false;
    }
    const char close = name.back();
    const char open = close == ')' ? '(' : close == ']' ? '[' : '\0';
    // The search runs from the end, so in "z (raw) [nm]" only the last pair counts: inside is "nm"
    // and before is "z (raw)". A name that is nothing but brackets still succeeds, with an empty
    // before.
    const std::size_t at = open == '\0' ? std::string_view::npos : name.rfind(open);
    if (at == std::string_view::npos) {
        return false;
    }
    inside = trimmedBlanks(name.substr(at + 1, name.size() - at - 2));
    before = trimmedBlanks(name.substr(0, at));
    return true;
}

// The last word after a space or an underscore, and the name before it.
bool lastWord(std::string_view name, std::string_view& word, std::string_view& before) {
    name = trimmedBlanks(name);
    const std::size_t at = name.find_last_of(" _");
    // A name without a separator, or one that ends in an underscore, has no last word. "_mm" fails
    // further down, because nothing stands before its unit.
    if (at == std::string_view::npos || at + 1 == name.size()) {
        return false;
    }
    word = name.substr(at + 1);
    before = trimmedBlanks(name.substr(0, at));
    return !before.empty();
}

}  // namespace

UnitScale::UnitScale(LengthUnit from, LengthUnit to) {
    // Millimetre to micrometre gives -3 - (-6) = 3 steps, so lengths are multiplied by 1000.
    // Nanometre to millimetre gives -9 - (-3) = -6, so they are divided by 10^6. Equal units leave
    // the power at 1, and apply returns the length untouched.
    const int steps = exponentOf(from) - exponentOf(to);
    multiply_ = steps >= 0;
    for (int i = 0; i < (steps >= 0 ? steps : -steps); ++i) {
        power_ *= 10.0;  // exact: at most 10^9
    }
}

std::optional<LengthUnit> unitWord(std::string_view word) {
    static const std::array<std::pair<std::string_view, LengthUnit>, 20> kWords{{
        {"m", LengthUnit::Metre},
        {"meter", LengthUnit::Metre},
        {"meters", LengthUnit::Metre},
        {"metre", LengthUnit::Metre},
        {"metres", LengthUnit::Metre},
        {"mm", LengthUnit::Millimetre},
        {"millimeter", LengthUnit::Millimetre},
        {"millimeters", LengthUnit::Millimetre},
        {"millimetre", LengthUnit::Millimetre},
        {"millimetres", LengthUnit::Millimetre},
        {"um", LengthUnit::Micrometre},
        {"\xC2\xB5m", LengthUnit::Micrometre},  // micro sign
        {"\xCE\xBCm", LengthUnit::Micrometre},  // Greek mu
        {"\xB5m", LengthUnit::Micrometre},      // micro sign in Latin-1
        {"micron", LengthUnit::Micrometre},
        {"microns", LengthUnit::Micrometre},
        {"micrometer", LengthUnit::Micrometre},
        {"micrometre", LengthUnit::Micrometre},
        {"nm", LengthUnit::Nanometre},
        {"nanometer", LengthUnit::Nanometre},
    }};
    std::string lower = lowerAscii(trimmedBlanks(word));
    // The table lacks the plurals of these spellings, so their "s" is dropped before the lookup:
    // "Micrometers" becomes "micrometer". The size test and the prefixes keep other words that end
    // in "s" whole.
    if (lower.size() > 1 && lower.back() == 's' &&
        (lower.starts_with("micrometer") || lower.starts_with("micrometre") ||
         lower.starts_with("nanomet"))) {
        lower.pop_back();
    }
    if (lower == "nanometre") {
        return LengthUnit::Nanometre;
    }
    for (const auto& [text, unit] : kWords) {
        if (text == lower) {
            return unit;
        }
    }
    return std::nullopt;
}

std::optional<LengthUnit> unitOfName(std::string_view name) {
    std::string_view inside;
    std::string_view before;
    // Brackets settle the matter: "x mm (raw)" has no unit, since "raw" is none and the words
    // before it are not tried.
    if (bracketed(name, inside, before)) {
        return unitWord(inside);
    }
    if (const std::optional<LengthUnit> whole = unitWord(name)) {
        return whole;
    }
    if (lastWord(name, inside, before)) {
        const std::optional<LengthUnit> unit = unitWord(inside);
        if (unit && lowerAscii(inside) != "m") {
            return unit;
        }
    }
    return std::nullopt;
}

std::string nameWithoutUnit(std::string_view name) {
    std::string_view inside;
    std::string_view before;
    // A name that is itself a unit, such as "um", has nothing before the unit and comes back as
    // "um", not as an empty string.
    if (bracketed(name, inside, before) && unitWord(inside)) {
        return lowerAscii(before);
    }
    if (lastWord(name, inside, before) && unitWord(inside) && lowerAscii(inside) != "m") {
        return lowerAscii(before);
    }
    return lowerAscii(trimmedBlanks(name));
}

void applyFileUnits(const ReadOptions& options, ReadReport& report, const std::string& name) {
    if (!options.fileUnits) {
        return;
    }
    auto take = [&](std::optional<LengthUnit>& declared, LengthUnit given, const char* what) {
        // A unit the file declares must equal the one given. The height is checked after x has
        // been stored, so a throw there leaves the report's x unit already set.
        if (declared && *declared != given) {
            throw Error(ErrorCode::UnitsDisagree,
                        "--file-units " + fileUnitsText(*options.fileUnits) + " gives " + what + " in " +
                            unitName(given) + ", and " + name + " declares " + unitName(*declared),
                        name);
        }
        // This has to precede the assignment below, after which the unit would look declared. The
        // flag stays set once either axis took its unit from the caller.
        report.unitsGiven = report.unitsGiven || !declared;
        declared = given;
    };
    take(report.xUnit, options.fileUnits->x, "its x");
    take(report.heightUnit, options.fileUnits->height, "its heights");
}

AxisScales scalesFor(const ReadOptions& options, ReadReport& report, const std::string& name) {
    applyFileUnits(options, report, name);
    // Without a target unit both scales are the identity, and undeclared units are no error.
    if (!options.units) {
        return {};
    }
    const char* wanted = unitName(*options.units);
    auto refuse = [&](const std::string& what) {
        throw Error(ErrorCode::UnitsUndeclared,
                    std::string("--units ") + wanted + " needs a file that declares its units, and " + name +
                        " declares none for " + what,
                    name);
    };
    // Tested first so that a file lacking both units gets one message naming both. Since refuse
    // throws, both optionals hold a value once the three tests are passed.
    if (!report.xUnit && !report.heightUnit) {
        refuse("its x or its heights");
    }
    if (!report.xUnit) {
        refuse("its x");
    }
    if (!report.heightUnit) {
        refuse("its heights");
    }
    // Recorded even where the file's units already equal the wanted one and the scales change
    // nothing.
    report.convertedTo = options.units;
    return {UnitScale(*report.xUnit, *options.units), UnitScale(*report.heightUnit, *options.units)};
}

}  // namespace nuvek::detail
