#pragma once

#include <vector>

#include "nuvek/ExecutionOptions.h"
#include "nuvek/ScoreFiles.h"
#include "profile/LoadedRows.h"

namespace nuvek::detail {

// `common` (path, thresholded) with what became of the file's rows: each
// through the fill rule and scored. One row is scored on `execution`; more
// are shared among its threads, each row on one.
[[nodiscard]] std::vector<FileResult> scoreLoadedRows(LoadedRows rows, const FileResult& common,
                                                      const BatchOptions& options,
                                                      const ExecutionOptions& execution);

// `common` with the status and message of the exception being handled.
[[nodiscard]] FileResult failedResult(FileResult common);

}  // namespace nuvek::detail
