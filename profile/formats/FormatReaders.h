#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "nuvek/ProfileReader.h"
#include "profile/LoadedRows.h"

// The readers of the formats other than `xy`, each on the whole content of a
// file, and the look at a file's first bytes that chooses among them.
namespace nuvek::detail {

// How much of a file the choice of format looks at.
inline constexpr std::size_t kSniffBytes = std::size_t{1} << 20;

// The format of a file beginning with `head`; `whole` says `head` is all of
// it. Never InputFormat::Auto.
[[nodiscard]] InputFormat detectFormat(std::string_view head, bool whole);

// Delimited rows after a header.
[[nodiscard]] LoadedProfile readTextProfile(const std::string& bytes, const std::string& name,
                                            const ReadOptions& options);
// A stylus export: a parameter block, then the rows after its "Scan Data" line.
[[nodiscard]] LoadedProfile readDektakProfile(const std::string& bytes, const std::string& name,
                                              const ReadOptions& options);
// An ISO 5436-2 archive; throws Error(FormatNotBuilt) where the build has no X3P.
// The one row ReadOptions::row names (or the profile), through the fill rule.
[[nodiscard]] LoadedProfile readX3pProfile(const std::string& bytes, const std::string& name,
                                           const ReadOptions& options);
// The rows ReadOptions::rows or ::row chooses (or the profile), from one pass
// over the point data, their invalid points as read.
[[nodiscard]] LoadedRows readX3pRows(const std::string& bytes, const std::string& name,
                                     const ReadOptions& options);

// What readProfile reads, as the rows ReadOptions::rows (or ::row) chooses
// of a surface, or the one profile of any other file, from one read; the
// fill rule is left to the caller (filledProfile).
[[nodiscard]] LoadedRows readProfileRows(std::FILE* file, const std::string& name, const ReadOptions& options,
                                         const ExecutionOptions& execution = {});
[[nodiscard]] LoadedRows loadProfileRows(const std::string& path, const ReadOptions& options,
                                         const ExecutionOptions& execution = {});

}  // namespace nuvek::detail
