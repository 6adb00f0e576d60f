/*
 * Cuts a line into fields, turns fields into numbers, and finds the delimiter under which a line
 * is a row of numbers. The row functions go through splitFields and then fieldNumber, so a field
 * is a number by the same rule while the delimiter is sought and while rows are read. Nothing
 * throws: a line or field that does not fit comes back as nullopt or false, and the caller decides
 * whether it is a header line or the end of the table. The fields are views into the caller's line
 * and last no longer than its text.
 */
#include "profile/formats/TextLines.h"

#include <array>

#include "profile/NumberScanner.h"

namespace nuvek::detail {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::vector<std::string_view> splitFields(std::string_view line, Delimiter delimiter) {
    std::vector<std::string_view> fields;
    if (delimiter == Delimiter::Whitespace) {
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && isSpace(line[i])) {
                ++i;
            }
            const std::size_t start = i;
            while (i < line.size() && !isSpace(line[i])) {
                ++i;
            }
            if (i > start) {
                fields.push_back(line.substr(start, i - start));
            }
        }
        return fields;
    }
    const char separator = delimiter == Delimiter::Comma       ? ','
                           : delimiter == Delimiter::Semicolon ? ';'
                                                               : '\t';
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(separator, start);
        // At the last field `end` is npos, and substr then takes everything that is left.
        fields.push_back(trimmed(line.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    // Only empty fields at the end go: "1,2,," gives two fields, but "1,,2" keeps three, and
    // fieldNumber then refuses the empty one in the middle. A line of separators alone gives no
    // fields.
    while (!fields.empty() && fields.back().empty()) {
        fields.pop_back();
    }
    return fields;
}

std::optional<double> fieldNumber(std::string_view field, bool decimalComma, bool* usedComma) {
    if (field.empty()) {
        return std::nullopt;
    }
    // `field` is pointed at this string below, so it must live until the scan is done.
    std::string withPoint;
    const std::size_t comma = field.find(',');
    if (comma != std::string_view::npos) {
        // "1,5" becomes 1.5, while "1,234,5" and "1,234.5" are refused, as their commas could be
        // grouping digits.
        if (!decimalComma || field.find(',', comma + 1) != std::string_view::npos ||
            field.find('.') != std::string_view::npos) {
            return std::nullopt;
        }
        withPoint = std::string(field);
        withPoint[comma] = '.';
        field = withPoint;
    }
    const ScanResult scan = scanNumber(field.data(), field.size(), true);
    // The scan must use up the whole field, otherwise "1.5um" would pass as 1.5.
    if (scan.status != ScanStatus::number || scan.length != field.size()) {
        return std::nullopt;
    }
    if (comma != std::string_view::npos && usedComma != nullptr) {
        *usedComma = true;
    }
    return scan.value;
}

std::optional<std::vector<double>> rowNumbers(std::string_view line, Delimiter delimiter, bool* usedComma) {
    const std::vector<std::string_view> fields = splitFields(line, delimiter);
    if (fields.size() < 2) {
        return std::nullopt;
    }
    std::vector<double> numbers;
    numbers.reserve(fields.size());
    // Collected apart, so that a line that fails halfway leaves the caller's flag alone.
    bool comma = false;
    for (const std::string_view field : fields) {
        const std::optional<double> value = fieldNumber(field, allowsDecimalComma(delimiter), &comma);
        if (!value) {
            return std::nullopt;
        }
        numbers.push_back(*value);
    }
    if (comma && usedComma != nullptr) {
        *usedComma = true;
    }
    return numbers;
}

// `numbers` is a buffer reused from row to row. After false it may hold the previous row or part
// of this one, so it must not be read.
bool tableRow(std::string_view line, Delimiter delimiter, std::size_t columns, std::vector<double>& numbers,
              bool& usedComma) {
    const std::vector<std::string_view> fields = splitFields(line, delimiter);
    if (fields.size() != columns) {
        return false;
    }
    numbers.clear();
    for (const std::string_view field : fields) {
        const std::optional<double> value = fieldNumber(field, allowsDecimalComma(delimiter), &usedComma);
        if (!value) {
            return false;
        }
        numbers.push_back(*value);
    }
    return true;
}

std::optional<Delimiter> rowDelimiter(std::string_view line, std::optional<Delimiter> given) {
    if (given) {
        return rowNumbers(line, *given) ? given : std::nullopt;
    }
    // The order matters: "1\t2" is a row under tab and under white space, but only tab lets a
    // later "1,5\t2,5" be read with decimal commas. "1,5" alone has one field under tab and
    // semicolon, so it becomes the two numbers 1 and 5 under comma.
    static constexpr std::array<Delimiter, 4> kOrder{Delimiter::Tab, Delimiter::Semicolon, Delimiter::Comma,
                                                     Delimiter::Whitespace};
    for (const Delimiter delimiter : kOrder) {
        if (rowNumbers(line, delimiter)) {
            return delimiter;
        }
    }
    return std::nullopt;
}

}  // namespace nuvek::detail
