#pragma once

#include <cstddef>
#include <string>

#include "nuvek/ExecutionOptions.h"
#include "nuvek/ReadOptions.h"
#include "nuvek/ReadReport.h"
#include "nuvek/ScoreFiles.h"

namespace nuvek::detail {

// Reads the profile at `path` as loadProfileWithReport(path, read, execution)
// does, with the same profile, report and errors. A regular file of at most
// kSeenFileBytes is opened once and read whole; when it stayed unchanged while it was read, its bytes
// are shown to seeBytes(index, ...) before they are parsed. Anything else (a
// pipe, a larger file, one that cannot be opened or read through) is read as ever.
[[nodiscard]] LoadedProfile loadSeeingBytes(const std::string& path, std::size_t index,
                                            const ReadOptions& read, const ExecutionOptions& execution,
                                            const SeeFileBytes& seeBytes);

}  // namespace nuvek::detail
