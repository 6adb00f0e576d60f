#pragma once

#include <string>

#include "nuvek/ScoreFiles.h"

namespace nuvek::batch {

enum class RowFormat { Tsv, Csv, Jsonl };

// The header line (with its line end) of a table format, "" for JSON Lines.
[[nodiscard]] std::string headerLine(RowFormat format);

// One whole row, line end included. Columns in order: path, status, mean,
// score, mean_exact, score_exact, samples, x_step, warning, message,
// thresholded, format, units.
[[nodiscard]] std::string formatRow(const FileResult& result, RowFormat format);

}  // namespace nuvek::batch
