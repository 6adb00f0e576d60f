/*
 * Reads a row selection such as "0-2,7", writes it back in its shortest form, and turns it into
 * row indices once the number of rows is known. parseRows keeps each range with its end not before
 * its start, and chosenRows checks the ranges against the surface.
 */
#include <charconv>

#include "core/Text.h"
#include "nuvek/ReadOptions.h"

namespace nuvek {
namespace {

std::optional<std::size_t> rowNumber(std::string_view text) {
    text = detail::trimmedBlanks(text);
    if (text.empty() || !detail::isDigits(text)) {
        return std::nullopt;
    }
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still be too large for std::size_t; from_chars reports that, and the row is
    // refused.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<RowSelection> parseRows(std::string_view text) {
    RowSelection rows;
    if (detail::trimmedBlanks(text) == "all") {
        rows.all = true;
        return rows;
    }
    std::size_t begin = 0;
    // With <= an empty text, or the nothing after a trailing comma as in "1,", still counts as an
    // item and is refused.
    while (begin <= text.size()) {
        std::size_t comma = text.find(',', begin);
        if (comma == std::string_view::npos) {
            comma = text.size();
        }
        const std::string_view item = text.substr(begin, comma - begin);
        const std::size_t dash = item.find('-');
        const std::optional<std::size_t> first = rowNumber(item.substr(0, dash));
        // A single row becomes a range onto itself: "7" is 7 to 7. "5-3" is refused, and so is
        // "1-2-3", whose "2-3" is no number.
        const std::optional<std::size_t> last =
            dash == std::string_view::npos ? first : rowNumber(item.substr(dash + 1));
        if (!first || !last || *last < *first) {
            return std::nullopt;
        }
        rows.ranges.emplace_back(*first, *last);
        begin = comma + 1;
    }
    return rows;
}

std::string rowsText(const RowSelection& rows) {
    if (rows.all) {
        return "all";
    }
    std::string text;
    for (const auto& [first, last] : rows.ranges) {
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(first);
        if (last != first) {
            text += '-' + std::to_string(last);
        }
    }
    return text;
}

std::optional<std::vector<std::size_t>> chosenRows(const RowSelection& rows, std::size_t rowCount,
                                                   std::size_t* missing) {
    std::vector<std::size_t> chosen;
    if (rows.all) {
        chosen.reserve(rowCount);
        for (std::size_t r = 0; r < rowCount; ++r) {
            chosen.push_back(r);
        }
        return chosen;
    }
    for (const auto& [first, last] : rows.ranges) {
        if (last >= rowCount) {
            // Names the first row that does not exist: with 5 rows, 7-9 gives 7 and 2-9 gives 5.
            if (missing != nullptr) {
                *missing = first >= rowCount ? first : rowCount;
            }
            return std::nullopt;
        }
        // Rows keep the order written, repeats included: "5,1-2,2" gives 5, 1, 2, 2.
        for (std::size_t r = first; r <= last; ++r) {
            chosen.push_back(r);
        }
    }
    return chosen;
}

}  // namespace nuvek
