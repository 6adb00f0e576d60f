#pragma once

#include <cstddef>
#include <string>

#include "nuvek/ExecutionOptions.h"
#include "nuvek/ReadOptions.h"
#include "nuvek/ScoreFiles.h"
#include "profile/LoadedRows.h"

namespace nuvek::detail {

// Reads the profile (or rows) at `path` as loadProfileRows(path, read,
// execution) does, with the same results and errors. A regular file of at
// most kSeenFileBytes is opened once: its bytes are read whole and shown to
// seeBytes(index, ...) when the file stayed unchanged throughout, and the
// reader reads them again through the same descriptor, from the file cache.
// Anything else (a pipe, a larger file, one that cannot be opened or read
// through) is read as ever.
[[nodiscard]] LoadedRows loadSeeingBytes(const std::string& path, std::size_t index, const ReadOptions& read,
                                         const ExecutionOptions& execution, const SeeFileBytes& seeBytes);

}  // namespace nuvek::detail
