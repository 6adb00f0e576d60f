#include "batch/record/RecordOptions.h"

#include <charconv>
#include <map>
#include <sstream>

namespace nuvek::batch {
namespace {

constexpr const char* kHexDigits = "0123456789ABCDEF";

// A column name inside one word: the bytes that would end the word or split
// the pair, and % itself, as %XX.
std::string escapedName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '%' || c == ',' || byte <= 0x20 || byte == 0x7f) {
            out += '%';
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<int> hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

std::optional<std::string> unescapedName(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const std::optional<int> high = i + 2 < text.size() ? hexValue(text[i + 1]) : std::nullopt;
        const std::optional<int> low = high ? hexValue(text[i + 2]) : std::nullopt;
        if (!low) {
            return std::nullopt;
        }
        out += static_cast<char>(*high * 16 + *low);
        i += 2;
    }
    return out.empty() ? std::nullopt : std::optional<std::string>(out);
}

std::optional<ColumnChoice> columnsFrom(const std::string& text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) {
        return std::nullopt;
    }
    std::optional<std::string> x = unescapedName(text.substr(0, comma));
    std::optional<std::string> y = unescapedName(text.substr(comma + 1));
    if (!x || !y) {
        return std::nullopt;
    }
    return ColumnChoice{std::move(*x), std::move(*y)};
}

std::optional<std::size_t> rowFrom(const std::string& text) {
    std::size_t row = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), row);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return row;
}

// Sets the option `key` from `value`; false for a value it does not take.
bool setOption(RecordedOptions& options, const std::string& key, const std::string& value) {
    ReadOptions& read = options.read;
    if (key == "threshold") {
        options.analysis.thresholded = value == "yes";
        return value == "yes" || value == "no";
    }
    if (key == "format") {
        const std::optional<InputFormat> format = parseFormat(value);
        read.format = format.value_or(InputFormat::Auto);
        return format.has_value() && value == formatName(*format);
    }
    if (key == "units") {
        read.units = value == "file" ? std::nullopt : parseUnit(value);
        return value == "file" || (read.units && value == unitName(*read.units));
    }
    if (key == "row") {
        read.row = value == "none" ? std::nullopt : rowFrom(value);
        return value == "none" || read.row;
    }
    if (key == "rows") {
        read.rows = parseRows(value);
        return read.rows && value == rowsText(*read.rows);
    }
    if (key == "fill") {
        read.fill = rowFrom(value);
        return read.fill.has_value();
    }
    if (key == "columns") {
        read.columns = value == "auto" ? std::nullopt : columnsFrom(value);
        return value == "auto" || read.columns;
    }
    if (key == "math") {
        options.math = value;
        return value == "portable" || value == "platform";
    }
    if (key == "file_units") {
        read.fileUnits = parseFileUnits(value);
        return read.fileUnits && value == fileUnitsText(*read.fileUnits);
    }
    if (key == "strict") {
        read.strict = value == "yes";
        return value == "yes";
    }
    if (key == "uneven") {
        const std::optional<UnevenX> uneven = parseUneven(value);
        read.uneven = uneven.value_or(UnevenX::Score);
        return uneven && *uneven != UnevenX::Score;
    }
    if (key == "delimiter") {
        read.delimiter = std::nullopt;
        for (const Delimiter d :
             {Delimiter::Comma, Delimiter::Semicolon, Delimiter::Tab, Delimiter::Whitespace}) {
            if (value == delimiterName(d)) {
                read.delimiter = d;
            }
        }
        return value == "auto" || read.delimiter;
    }
    return false;
}

}  // namespace

std::string optionsText(const RecordedOptions& options) {
    const ReadOptions& read = options.read;
    std::string text = std::string("threshold=") + (options.analysis.thresholded ? "yes" : "no");
    text += std::string(" format=") + formatName(read.format);
    text += std::string(" units=") + (read.units ? unitName(*read.units) : "file");
    text += " row=" + (read.row ? std::to_string(*read.row) : std::string("none"));
    text += " columns=" + (read.columns ? escapedName(read.columns->x) + "," + escapedName(read.columns->y)
                                        : std::string("auto"));
    text += std::string(" delimiter=") + (read.delimiter ? delimiterName(*read.delimiter) : "auto");
    // Only when given: the runs of earlier releases, which had neither, keep
    // the text that --skip-known compares.
    if (read.rows) {
        text += " rows=" + rowsText(*read.rows);
    }
    if (read.fill) {
        text += " fill=" + std::to_string(*read.fill);
    }
    if (!options.math.empty()) {
        text += " math=" + options.math;
    }
    // Only when asked: the texts of runs before these options stay the same.
    if (read.fileUnits) {
        text += " file_units=" + fileUnitsText(*read.fileUnits);
    }
    if (read.strict) {
        text += " strict=yes";
    }
    // Left out for scoring on the assumed grid: what the runs recorded before
    // uneven x were refused did, whose texts do not say it and stay as written.
    if (read.uneven != UnevenX::Score) {
        text += std::string(" uneven=") + unevenName(read.uneven);
    }
    return text;
}

std::optional<RecordedOptions> optionsFromText(const std::string& text) {
    RecordedOptions options;
    options.math.clear();
    // Runs recorded before uneven x were refused scored them on the assumed
    // grid, and their texts do not say so.
    options.read.uneven = UnevenX::Score;
    std::map<std::string, bool> seen;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) {
            return std::nullopt;
        }
        const std::string key = word.substr(0, equals);
        if (seen[key] || !setOption(options, key, word.substr(equals + 1))) {
            return std::nullopt;
        }
        seen[key] = true;
    }
    return seen["threshold"] ? std::optional<RecordedOptions>(options) : std::nullopt;
}

}  // namespace nuvek::batch
