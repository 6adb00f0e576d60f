#pragma once

#include <string>
#include <string_view>

// Small text helpers that every floor may use: names, units, options and
// checksums are compared and trimmed the same way wherever they are read.
namespace nuvek::detail {

// White space at both ends removed: spaces, tabs, CR, VT and FF.
[[nodiscard]] std::string_view trimmed(std::string_view text);
// Spaces and tabs at both ends removed, nothing else: a name or an option as typed.
[[nodiscard]] std::string_view trimmedBlanks(std::string_view text);
// The text with A-Z as a-z: names, units and checksums compared without case.
[[nodiscard]] std::string lowerAscii(std::string_view text);
// Nothing but the white space trimmed() removes.
[[nodiscard]] bool isBlank(std::string_view line);
// One or more of 0-9 and nothing else: a whole number as typed, without sign.
[[nodiscard]] bool isDigits(std::string_view text);

}  // namespace nuvek::detail
