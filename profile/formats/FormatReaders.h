#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "nuvek/ProfileReader.h"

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
[[nodiscard]] LoadedProfile readX3pProfile(const std::string& bytes, const std::string& name,
                                           const ReadOptions& options);

}  // namespace nuvek::detail
