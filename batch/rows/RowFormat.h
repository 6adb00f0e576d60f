#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "nuvek/ScoreFiles.h"

namespace nuvek::batch {

enum class RowFormat { Tsv, Csv, Jsonl };

// The header line (with its line end) of a table format, "" for JSON Lines.
[[nodiscard]] std::string headerLine(RowFormat format);

// One whole row, line end included. Columns in order: path, status, mean,
// score, mean_exact, score_exact, samples, x_step, warning, message,
// thresholded, format, units, row, filled, trimmed.
[[nodiscard]] std::string formatRow(const FileResult& result, RowFormat format);

// A column of a table: its name, and a value that is missing, a number or
// text. Numbers are written as JSON numbers in JSON Lines, integers in
// decimal and doubles as exactDigits in the other formats.
using FieldValue = std::variant<std::monostate, std::int64_t, double, std::string>;
struct Field {
    std::string name;
    FieldValue value;
};

// The batch table's columns, then `extra` (the record's, such as source).
[[nodiscard]] std::string headerLine(RowFormat format, const std::vector<std::string>& extra);
[[nodiscard]] std::string formatRow(const FileResult& result, RowFormat format,
                                    const std::vector<Field>& extra);

// A table of other columns, in the same formats (what --verify lists).
[[nodiscard]] std::string tableHeader(const std::vector<std::string>& names, RowFormat format);
[[nodiscard]] std::string tableRow(const std::vector<Field>& fields, RowFormat format);

}  // namespace nuvek::batch
