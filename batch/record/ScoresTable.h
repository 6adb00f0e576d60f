#pragma once

// How the record's code reads rows of the scores table (or of the run_rows
// view) back: the columns it asks for, in this order, and the row it makes
// of them.

#include <cstddef>
#include <string>

#include "batch/record/Database.h"
#include "batch/record/Record.h"

namespace nuvek::batch::scoresTable {

// The columns read back, after those of the query's own.
inline constexpr const char* kReadColumns =
    "s.position, s.path, s.status, s.mean_exact, s.score_exact, s.samples, s.x_step, s.warning, s.message, "
    "s.thresholded, s.format, s.units, s.source, s.sha256, s.size, s.mtime, s.abs_path, s.measured, s.tags, "
    "s.\"row\", s.filled, s.trimmed";
inline constexpr int kReadColumnCount = 22;
// Where abs_path is among them.
inline constexpr int kAbsPathColumn = 16;

// "?, ?, ?" for n values.
[[nodiscard]] std::string placeholders(std::size_t n);

// A row read with kReadColumns from column `at` on. Throws DatabaseError
// for a value of the wrong kind.
[[nodiscard]] RecordedRow rowFrom(const ResultRow& columns, int at);

}  // namespace nuvek::batch::scoresTable
