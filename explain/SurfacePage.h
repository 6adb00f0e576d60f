#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "explain/Explanation.h"
#include "nuvek/ScoreFiles.h"

namespace nuvek::explain {

// The rows of one surface as nuvek-explain --rows shows them, and the worst
// row's own explanation where a row was scored.
struct SurfaceExplanation {
    std::string path;
    AnalysisOptions options;
    std::vector<FileResult> rows;
    RowsSummary summary;
    std::optional<Explanation> worst;
};

// A page: the score of each row in a chart (refused rows marked below the
// axis, the worst row highlighted), the table of rows, then the worst row's
// own page (its bands, extrema and close-ups).
void writeSurfaceHtml(std::ostream& out, const SurfaceExplanation& surface, std::size_t top,
                      std::size_t zoom);

// {"path", "rows": [...], "summary": {...}, "worst_row": the worst row's JSON or null}.
void writeSurfaceJson(std::ostream& out, const SurfaceExplanation& surface);

// row, status, mean, score, samples, filled, trimmed, message: one line a row.
void writeRowsCsv(std::ostream& out, const SurfaceExplanation& surface);

// The rows in a few lines, then the worst row's summary.
void writeSurfaceSummary(std::ostream& out, const SurfaceExplanation& surface, std::size_t top);

}  // namespace nuvek::explain
