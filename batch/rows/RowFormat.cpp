/*
 * Turns one scored file, or a list of named values, into one finished output line with its line
 * end. The text formats share a path: the values become a vector of strings, and joinedLine()
 * escapes and joins them. JSON Lines instead builds an ordered object that jsonLine() writes out,
 * so it needs no header and each row carries its own names. Nothing is kept between calls, so the
 * caller has to use the same format and the same extra columns for the header and for the rows
 * after it.
 */
#include "batch/rows/RowFormat.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "nuvek/NumberText.h"

namespace nuvek::batch {
namespace {

// fields() and jsonRow() each repeat this order by hand. A column added, removed or moved here has
// to change in both, or the text values no longer stand under their names and JSON rows differ
// from the tables.
constexpr std::array<const char*, 16> kColumns = {
    "path",    "status",  "mean",        "score",  "mean_exact", "score_exact", "samples", "x_step",
    "warning", "message", "thresholded", "format", "units",      "row",         "filled",  "trimmed"};

// A number that is missing or not finite has no digits to show: its field
// is empty, as JSON has null for it.
bool present(const std::optional<double>& v) {
    // The test for a value comes first, so an empty optional is never dereferenced.
    return v && std::isfinite(*v);
}

// The sixteen fields as text, "" where a value is missing.
std::vector<std::string> fields(const FileResult& r) {
    auto six = [](const std::optional<double>& v) {
        return present(v) ? sixDigits(*v) : std::string();
    };
    auto exact = [](const std::optional<double>& v) {
        return present(v) ? exactDigits(*v) : std::string();
    };
    auto count = [](const std::optional<std::size_t>& v) {
        return v ? std::to_string(*v) : std::string();
    };
    // One value for each name in kColumns, in the same order. A missing value still gives an empty
    // string, because leaving it out would shift the later values one column to the left.
    return {r.path,
            statusName(r.status),
            six(r.mean),
            six(r.score),
            exact(r.mean),
            exact(r.score),
            r.samples ? std::to_string(*r.samples) : std::string(),
            exact(r.xStep),
            r.warning,
            r.message,
            r.thresholded ? "yes" : "no",
            r.format,
            r.units,
            count(r.row),
            count(r.filled),
            count(r.trimmed)};
}

// Tab, line feed, carriage return and backslash written as \t, \n, \r and \\,
// so that every row stays one line of exactly sixteen fields and reads back.
std::string tsvField(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        // Without this case a path holding a backslash followed by the letter t would read back as
        // a tab.
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// RFC 4180: a field holding a comma, a double quote or a line break is
// enclosed in double quotes, with its double quotes doubled.
std::string csvField(const std::string& text) {
    // Most text needs no quotes and is returned unchanged. As an example of the rest, say "hi"
    // becomes "say ""hi""": the loop copies each character and adds a second quote after each
    // quote.
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

// Each value is escaped before it is joined, so the separators and the line end added here stay
// distinguishable from the same characters inside a value. Empty values keep their place: a,
// nothing and b joined with commas give a,,b and the line end.
template <typename Escape>
std::string joinedLine(const std::vector<std::string>& values, char separator, const char* lineEnd,
                       Escape escape) {
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            line += separator;
        }
        line += escape(values[i]);
    }
    return line + lineEnd;
}

// The pointers are tested, not the values they point to, so an integer 0 gives "0" and only a
// missing value falls through to the empty string.
std::string fieldText(const FieldValue& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return exactDigits(*real);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    return {};
}

// The JSON counterpart of fieldText(): numbers keep their type instead of becoming strings, and a
// missing value becomes null, which a reader can tell from an empty text.
nlohmann::ordered_json fieldJson(const FieldValue& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return *integer;
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return *real;  // a value that is not finite is written as null
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    return nullptr;
}

// Paths are bytes; JSON text is UTF-8. Bytes that are not UTF-8 become U+FFFD.
std::string jsonLine(const nlohmann::ordered_json& row) {
    // The indent of -1 keeps the object on one line, and line breaks inside strings are escaped by
    // JSON itself, so the final line feed is the only one. With the library's default error
    // handling, a path that is not UTF-8 would throw here.
    return row.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Anything other than Csv is written as tab-separated text, so callers have to deal with Jsonl
// before they come here.
std::string textLine(const std::vector<std::string>& values, RowFormat format) {
    return format == RowFormat::Csv ? joinedLine(values, ',', "\r\n", csvField)
                                    : joinedLine(values, '\t', "\n", tsvField);
}

// Numbers as JSON numbers: the six-digit fields hold the number that the
// printed digits denote, the exact ones the double itself.
nlohmann::ordered_json jsonRow(const FileResult& r) {
    // The ordered object writes its keys as they were first inserted, so the order of the
    // assignments below is the order in the output.
    nlohmann::ordered_json row;
    auto number = [](const std::optional<double>& v) {
        return present(v) ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    auto printed = [](const std::optional<double>& v) {
        // The value goes through its printed text and back, so mean and score here agree with the
        // digits in the text tables; the exact fields skip this step.
        return present(v) ? nlohmann::ordered_json(std::strtod(sixDigits(*v).c_str(), nullptr))
                          : nlohmann::ordered_json(nullptr);
    };
    row["path"] = r.path;
    row["status"] = statusName(r.status);
    row["mean"] = printed(r.mean);
    row["score"] = printed(r.score);
    row["mean_exact"] = number(r.mean);
    row["score_exact"] = number(r.score);
    row["samples"] = r.samples ? nlohmann::ordered_json(*r.samples) : nlohmann::ordered_json(nullptr);
    row["x_step"] = number(r.xStep);
    row["warning"] = r.warning;
    row["message"] = r.message;
    row["thresholded"] = r.thresholded;  // a JSON boolean, as nuvek-explain writes it
    row["format"] = r.format;
    row["units"] = r.units;
    auto count = [](const std::optional<std::size_t>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    row["row"] = count(r.row);
    row["filled"] = count(r.filled);
    row["trimmed"] = count(r.trimmed);
    return row;
}

}  // namespace

std::string headerLine(RowFormat format) {
    const std::vector<std::string> names(kColumns.begin(), kColumns.end());
    switch (format) {
    case RowFormat::Tsv:
        return joinedLine(names, '\t', "\n", tsvField);
    case RowFormat::Csv:
        return joinedLine(names, ',', "\r\n", csvField);
    case RowFormat::Jsonl:
        break;
    }
    // Jsonl leaves the switch and gives an empty string, which RowSink::writeHeader() accepts as
    // nothing to write.
    return {};
}

std::string formatRow(const FileResult& result, RowFormat format) {
    switch (format) {
    case RowFormat::Tsv:
        return joinedLine(fields(result), '\t', "\n", tsvField);
    case RowFormat::Csv:
        return joinedLine(fields(result), ',', "\r\n", csvField);
    case RowFormat::Jsonl:
        break;
    }
    // Reached for Jsonl; the two text formats have already returned.
    return jsonLine(jsonRow(result));
}

std::string headerLine(RowFormat format, const std::vector<std::string>& extra) {
    if (format == RowFormat::Jsonl) {
        return {};
    }
    // The extra names follow the fixed ones, so formatRow() has to be given its extra fields in
    // this same order. In the text formats it does not look at their names.
    std::vector<std::string> names(kColumns.begin(), kColumns.end());
    names.insert(names.end(), extra.begin(), extra.end());
    return textLine(names, format);
}

std::string formatRow(const FileResult& result, RowFormat format, const std::vector<Field>& extra) {
    if (format == RowFormat::Jsonl) {
        nlohmann::ordered_json row = jsonRow(result);
        for (const Field& field : extra) {
            // A name that the row already holds replaces that value in its old place, while the
            // text formats would append another column. Extra names therefore have to differ from
            // those in kColumns.
            row[field.name] = fieldJson(field.value);
        }
        return jsonLine(row);
    }
    std::vector<std::string> values = fields(result);
    for (const Field& field : extra) {
        values.push_back(fieldText(field.value));
    }
    return textLine(values, format);
}

std::string tableHeader(const std::vector<std::string>& names, RowFormat format) {
    return format == RowFormat::Jsonl ? std::string() : textLine(names, format);
}

// In the text formats only the order ties the values to the names given to tableHeader(); in JSON
// Lines the names come from the fields themselves.
std::string tableRow(const std::vector<Field>& fields, RowFormat format) {
    if (format == RowFormat::Jsonl) {
        // Starting from an object makes an empty list of fields give {} and not null.
        nlohmann::ordered_json row = nlohmann::ordered_json::object();
        for (const Field& field : fields) {
            row[field.name] = fieldJson(field.value);
        }
        return jsonLine(row);
    }
    std::vector<std::string> values;
    values.reserve(fields.size());
    for (const Field& field : fields) {
        values.push_back(fieldText(field.value));
    }
    return textLine(values, format);
}

}  // namespace nuvek::batch
