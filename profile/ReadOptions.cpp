/*
 * Turns reading choices into the short words that options, reports and records use, and back. The
 * single-word parsers look their text up in a constant table through lookUp and give nothing for a
 * word it lacks, so the caller words the refusal. The name functions go the other way, and the
 * matching parser reads back what they write. parseFileUnits and parseColumns first split at a
 * comma, then judge the halves.
 */
#include "nuvek/ReadOptions.h"

#include <array>
#include <utility>

#include "core/Text.h"

namespace nuvek {
namespace {

// Compares whole texts, case included, so "MM" does not find "mm". N is deduced, so one body
// serves tables of different lengths.
template <typename Value, std::size_t N>
std::optional<Value> lookUp(const std::array<std::pair<std::string_view, Value>, N>& names,
                            std::string_view text) {
    for (const auto& [name, value] : names) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

const char* formatName(InputFormat format) {
    switch (format) {
    case InputFormat::Auto:
        return "auto";
    case InputFormat::Xy:
        return "xy";
    case InputFormat::Text:
        return "text";
    case InputFormat::Dektak:
        return "dektak";
    case InputFormat::X3p:
        return "x3p";
    }
    // Reached only by a value that is no enumerator. Without a default in the switch, a compiler
    // that checks enum switches can point out a newly added enumerator that has no name.
    return "auto";
}

std::optional<InputFormat> parseFormat(std::string_view name) {
    // The count must match the rows: one too large would leave entries with an empty name, which
    // an empty text would match.
    static constexpr std::array<std::pair<std::string_view, InputFormat>, 5> kNames{{
        {"auto", InputFormat::Auto},
        {"xy", InputFormat::Xy},
        {"text", InputFormat::Text},
        {"dektak", InputFormat::Dektak},
        {"x3p", InputFormat::X3p},
    }};
    return lookUp(kNames, name);
}

const char* delimiterName(Delimiter delimiter) {
    switch (delimiter) {
    case Delimiter::Comma:
        return "comma";
    case Delimiter::Semicolon:
        return "semicolon";
    case Delimiter::Tab:
        return "tab";
    case Delimiter::Whitespace:
        return "whitespace";
    }
    return "whitespace";
}

// Does not trim, since a space or a tab is itself an answer. Several spellings share an
// enumerator: "," and "comma" both give Comma, which delimiterName writes as "comma".
std::optional<Delimiter> parseDelimiter(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, Delimiter>, 9> kNames{{
        {",", Delimiter::Comma},
        {"comma", Delimiter::Comma},
        {";", Delimiter::Semicolon},
        {"semicolon", Delimiter::Semicolon},
        {"\t", Delimiter::Tab},
        {"tab", Delimiter::Tab},
        {" ", Delimiter::Whitespace},
        {"space", Delimiter::Whitespace},
        {"whitespace", Delimiter::Whitespace},
    }};
    return lookUp(kNames, text);
}

std::string notADelimiter(std::string_view text) {
    // Appended piece by piece: GCC 12 at -O3 warns of an overlap that cannot
    // happen in the chained operator+ on a string literal.
    std::string message = "\"";
    message += text;
    message += "\" is none of , ; tab space (or comma, semicolon, whitespace)";
    return message;
}

const char* unevenName(UnevenX uneven) {
    switch (uneven) {
    case UnevenX::Refuse:
        return "refuse";
    case UnevenX::Score:
        return "score";
    case UnevenX::Resample:
        return "resample";
    }
    return "refuse";
}

std::optional<UnevenX> parseUneven(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, UnevenX>, 3> kNames{{
        {"refuse", UnevenX::Refuse},
        {"score", UnevenX::Score},
        {"resample", UnevenX::Resample},
    }};
    return lookUp(kNames, name);
}

const char* unitName(LengthUnit unit) {
    switch (unit) {
    case LengthUnit::Metre:
        return "m";
    case LengthUnit::Millimetre:
        return "mm";
    case LengthUnit::Micrometre:
        return "um";
    case LengthUnit::Nanometre:
        return "nm";
    }
    return "m";
}

std::optional<LengthUnit> parseUnit(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, LengthUnit>, 4> kNames{{
        {"m", LengthUnit::Metre},
        {"mm", LengthUnit::Millimetre},
        {"um", LengthUnit::Micrometre},
        {"nm", LengthUnit::Nanometre},
    }};
    return lookUp(kNames, name);
}

std::optional<FileUnits> parseFileUnits(std::string_view text) {
    const std::size_t comma = text.find(',');
    const std::optional<LengthUnit> x = parseUnit(detail::trimmedBlanks(text.substr(0, comma)));
    // Without a comma one unit serves both axes: "mm" gives mm and mm, while "mm,um" gives x in mm
    // and heights in um. A second comma stays in the right half, where parseUnit finds no match,
    // so the whole text is refused.
    const std::optional<LengthUnit> height =
        comma == std::string_view::npos ? x : parseUnit(detail::trimmedBlanks(text.substr(comma + 1)));
    if (!x || !height) {
        return std::nullopt;
    }
    return FileUnits{*x, *height};
}

std::string fileUnitsText(const FileUnits& units) {
    return units.x == units.height ? std::string(unitName(units.x))
                                   : std::string(unitName(units.x)) + "," + unitName(units.height);
}

std::optional<ColumnChoice> parseColumns(std::string_view text) {
    const std::size_t comma = text.find(',');
    // Exactly one comma is required, so a header name that itself holds a comma cannot be given
    // here.
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view x = detail::trimmedBlanks(text.substr(0, comma));
    const std::string_view y = detail::trimmedBlanks(text.substr(comma + 1));
    // A half made of zeros alone, such as "0" or "00", is refused. "10" has another digit and "0a"
    // is no number, so both pass.
    if (x.empty() || y.empty() ||
        (detail::isDigits(x) && x.find_first_not_of('0') == std::string_view::npos) ||
        (detail::isDigits(y) && y.find_first_not_of('0') == std::string_view::npos)) {
        return std::nullopt;  // columns count from 1
    }
    return ColumnChoice{std::string(x), std::string(y)};
}

// Fixed when the library is built. An undefined macro counts as 0 in #if, so a build that does not
// set it answers false.
bool x3pSupported() noexcept {
#if NUVEK_HAVE_X3P
    return true;
#else
    return false;
#endif
}

}  // namespace nuvek
