#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Text.h"
#include "nuvek/ReadOptions.h"

// Lines of text as the delimited readers see them: fields and the numbers in them.
namespace nuvek::detail {

// The fields of a line: split at each delimiter and trimmed, or at runs of
// white space; empty fields at the end of the line are dropped.
[[nodiscard]] std::vector<std::string_view> splitFields(std::string_view line, Delimiter delimiter);

// A field that is one number as "%lf" reads it, and nothing else. With
// `decimalComma`, a field with one comma and no point is read with the comma
// as its decimal point, and *usedComma is set.
[[nodiscard]] std::optional<double> fieldNumber(std::string_view field, bool decimalComma, bool* usedComma);

// Whether a decimal comma is read with this delimiter: only where the comma
// cannot be the delimiter.
[[nodiscard]] inline bool allowsDecimalComma(Delimiter delimiter) {
    return delimiter == Delimiter::Semicolon || delimiter == Delimiter::Tab;
}

// The numbers of a row: at least two fields, every one a number; nullopt otherwise.
[[nodiscard]] std::optional<std::vector<double>> rowNumbers(std::string_view line, Delimiter delimiter,
                                                            bool* usedComma = nullptr);

// The numbers of a row of a table of `columns` fields into `numbers`; false
// where the line is not such a row, and the reading stops. *usedComma is set
// by each field read with a decimal comma, also in a row that then fails.
[[nodiscard]] bool tableRow(std::string_view line, Delimiter delimiter, std::size_t columns,
                            std::vector<double>& numbers, bool& usedComma);

// The delimiter under which `line` is a row of numbers, trying tab, semicolon,
// comma and white space in turn, or only `given`.
[[nodiscard]] std::optional<Delimiter> rowDelimiter(std::string_view line, std::optional<Delimiter> given);

}  // namespace nuvek::detail
