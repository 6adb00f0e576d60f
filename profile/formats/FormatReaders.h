#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "nuvek/ProfileReader.h"
#include "profile/LoadedRows.h"
#include "profile/formats/LineReader.h"

// The readers of the formats other than `xy`, and what chooses among them.
namespace nuvek::detail {

// Whether the `xy` reader's profile is one that nuvek goes on to score: two
// pairs or more, a positive finite spacing and an x extent beyond the edge
// margin. Auto reads such a file as `xy`, whatever else it holds, so that it
// gets the score nuvek gives it.
[[nodiscard]] bool xyIsScored(const Profile& profile);

// Delimited rows after a header (InputFormat::Text), a stylus export, whose
// rows follow its "Scan Data" line (Dektak), or whichever of the two the first
// lines show (Auto).
[[nodiscard]] LoadedProfile readTextStream(LineReader& reader, InputFormat format, const std::string& name,
                                           const ReadOptions& options);
// The same on bytes in memory.
[[nodiscard]] LoadedProfile readTextProfile(std::string_view bytes, const std::string& name,
                                            const ReadOptions& options);
[[nodiscard]] LoadedProfile readDektakProfile(std::string_view bytes, const std::string& name,
                                              const ReadOptions& options);
// An ISO 5436-2 archive; throws Error(FormatNotBuilt) where the build has no X3P.
// The one row ReadOptions::row names (or the profile), through the fill rule.
[[nodiscard]] LoadedProfile readX3pProfile(const std::string& bytes, const std::string& name,
                                           const ReadOptions& options);
// The rows ReadOptions::rows or ::row chooses (or the profile), from one pass
// over the point data, their invalid points as read. Only the rows asked for
// are kept; a checksum of the point data is computed beside their inflation
// unless `execution` asks for one thread.
[[nodiscard]] LoadedRows readX3pRows(const std::string& bytes, const std::string& name,
                                     const ReadOptions& options, const ExecutionOptions& execution = {});
// The same from a file that can seek, from where it stands to its end: only
// the archive's directory and the entries read are taken from it.
[[nodiscard]] LoadedRows readX3pRows(std::FILE* file, const std::string& name, const ReadOptions& options,
                                     const ExecutionOptions& execution = {});

// What readProfile reads, as the rows ReadOptions::rows (or ::row) chooses
// of a surface, or the one profile of any other file, from one read; the
// fill rule is left to the caller (filledProfile).
[[nodiscard]] LoadedRows readProfileRows(std::FILE* file, const std::string& name, const ReadOptions& options,
                                         const ExecutionOptions& execution = {});
[[nodiscard]] LoadedRows loadProfileRows(const std::string& path, const ReadOptions& options,
                                         const ExecutionOptions& execution = {});

}  // namespace nuvek::detail
