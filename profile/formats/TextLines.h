#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Text.h"
#include "nuvek/ReadOptions.h"

// Text as the delimited readers see it: characters in UTF-8, lines, fields
// and the numbers in them.
namespace nuvek::detail {

struct DecodedText {
    std::string converted;  // the UTF-8 made from UTF-16; empty otherwise
    std::string_view text;  // UTF-8, without a byte-order mark: in `converted` or in the bytes given
    std::string encoding;   // "UTF-8", "UTF-8 with BOM", "UTF-16LE", "UTF-16BE"

    DecodedText() = default;
    DecodedText(const DecodedText&) = delete;  // `text` may point into `converted`
    DecodedText& operator=(const DecodedText&) = delete;
};

// UTF-16 with a byte-order mark becomes UTF-8 (an unpaired surrogate becomes
// U+FFFD); anything else is kept byte for byte, less a UTF-8 byte-order mark,
// and not copied: `bytes` must outlive the result.
void decodeText(std::string_view bytes, DecodedText& decoded);

// The lines of `text`, without their line ends (LF, or CR LF).
[[nodiscard]] std::vector<std::string_view> splitLines(std::string_view text);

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

// The delimiter under which `line` is a row of numbers, trying tab, semicolon,
// comma and white space in turn, or only `given`.
[[nodiscard]] std::optional<Delimiter> rowDelimiter(std::string_view line, std::optional<Delimiter> given);

}  // namespace nuvek::detail
