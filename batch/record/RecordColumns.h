#pragma once

#include <cstddef>
#include <string>

#include "batch/record/Database.h"
#include "batch/record/Record.h"

// What the record's writing and its look-ups share: the columns read back
// and the row made of them.
namespace nuvek::batch {

// The scores (or run_rows) columns read back, after the run's own.
inline constexpr const char* kReadColumns =
    "s.position, s.path, s.status, s.mean_exact, s.score_exact, s.samples, s.x_step, s.warning, s.message, "
    "s.thresholded, s.format, s.units, s.source, s.sha256, s.size, s.mtime, s.abs_path, s.measured, s.tags";
inline constexpr std::size_t kReadColumnCount = 19;

// "?, ?, ?" for n values.
[[nodiscard]] std::string placeholders(std::size_t n);

// A row read with kReadColumns from column `at` on.
[[nodiscard]] RecordedRow rowFrom(const Row& columns, std::size_t at);

}  // namespace nuvek::batch
