#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "nuvek/ProfileReader.h"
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
[[nodiscard]] LoadedProfile readX3pProfile(const std::string& bytes, const std::string& name,
                                           const ReadOptions& options);

}  // namespace nuvek::detail
