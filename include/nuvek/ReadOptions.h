#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nuvek {

// How a profile file is read. `Xy` is the whitespace pair reader of the
// `nuvek` tool; `Auto` looks at the file's first bytes and lines to choose.
enum class InputFormat { Auto, Xy, Text, Dektak, X3p };

// Between the fields of a row of delimited text; `Whitespace` is any run of
// spaces and tabs.
enum class Delimiter { Comma, Semicolon, Tab, Whitespace };

// The length units a file can declare and a score can be asked in.
enum class LengthUnit { Metre, Millimetre, Micrometre, Nanometre };

// Two columns of a delimited text, x first: each a column number from 1 or a
// name from the header.
struct ColumnChoice {
    std::string x;
    std::string y;
};

// The rows of a surface scored one by one (--rows): all of them, or the rows
// of `ranges`, each from its first to its last row (inclusive), in the order
// given. A range of one row is a single row.
struct RowSelection {
    bool all = false;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
};

// The units a file's numbers are in, x and heights, where the file does not say.
struct FileUnits {
    LengthUnit x = LengthUnit::Millimetre;
    LengthUnit height = LengthUnit::Millimetre;
};

struct ReadOptions {
    InputFormat format = InputFormat::Auto;
    // The x and y columns of a text file; without them they are chosen from
    // the header and the data, or the file is refused as unclear.
    std::optional<ColumnChoice> columns;
    // The unit to score in: lengths a file declares in another unit are
    // converted, and a file that declares none is refused. Without it, lengths
    // are used as the file writes them.
    std::optional<LengthUnit> units;
    // The units of a file that declares none (a file that declares others is
    // refused, UnitsDisagree); with `units` its lengths are then converted.
    std::optional<FileUnits> fileUnits;
    // The row (the Y index, from 0) taken from an X3P surface.
    std::optional<std::size_t> row;
    // The delimiter of a text file; found from the rows when not given.
    std::optional<Delimiter> delimiter;
    // The rows of an X3P surface, each read as `row` reads it, in one read of
    // the file. A file that is not a surface is read as one profile.
    std::optional<RowSelection> rows;
    // Invalid points (heights that are not finite, points an X3P validity map
    // marks): without a fill a profile holding any is refused. With one, those
    // at each end are dropped and each interior run of at most `fill` points
    // is filled linearly from its two valid neighbours (see InvalidPoints.h).
    std::optional<std::size_t> fill;
    // Every warning of the reading (a stop before the end, uneven x, a count
    // line that disagrees, an X3P record checksum that does not match) is a
    // refusal, Error(WarningRefused), instead.
    bool strict = false;
};

// "auto", "xy", "text", "dektak", "x3p", as the command lines write them.
[[nodiscard]] const char* formatName(InputFormat format);
[[nodiscard]] std::optional<InputFormat> parseFormat(std::string_view name);

// "comma", "semicolon", "tab", "whitespace".
[[nodiscard]] const char* delimiterName(Delimiter delimiter);
// The name or the character itself: "," or "comma", ";" or "semicolon",
// a tab or "tab", a space, "space" or "whitespace".
[[nodiscard]] std::optional<Delimiter> parseDelimiter(std::string_view text);

// "m", "mm", "um", "nm".
[[nodiscard]] const char* unitName(LengthUnit unit);
[[nodiscard]] std::optional<LengthUnit> parseUnit(std::string_view name);

// "U" for x and heights, or "U,V": x in U, heights in V.
[[nodiscard]] std::optional<FileUnits> parseFileUnits(std::string_view text);
// The same text back: "um", or "mm,um" where they differ.
[[nodiscard]] std::string fileUnitsText(const FileUnits& units);

// "X,Y": two column numbers or header names separated by a comma.
[[nodiscard]] std::optional<ColumnChoice> parseColumns(std::string_view text);

// "all", "A-B" or "A,B,...", whose items may be ranges too ("0-9,20,30-39").
// nullopt for anything else, a range whose end comes before its start
// included.
[[nodiscard]] std::optional<RowSelection> parseRows(std::string_view text);
// The selection as parseRows reads it back: "all", or its ranges joined by
// commas, a range of one row as that row.
[[nodiscard]] std::string rowsText(const RowSelection& rows);
// The rows chosen of a surface of `rowCount` rows, in order; nullopt when a
// chosen row is not there (the first one that is not is `*missing`).
[[nodiscard]] std::optional<std::vector<std::size_t>> chosenRows(const RowSelection& rows,
                                                                 std::size_t rowCount,
                                                                 std::size_t* missing = nullptr);

// Whether this build reads X3P files (it needs a zip, an XML and an MD5 library).
[[nodiscard]] bool x3pSupported() noexcept;

}  // namespace nuvek
