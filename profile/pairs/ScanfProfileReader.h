#pragma once

#include <cstdio>
#include <string>

#include "nuvek/ProfileReader.h"

namespace nuvek::detail {

// The profile reader with fscanf itself doing every conversion: slower, and
// the definition that the block reader reproduces.
[[nodiscard]] LoadedProfile loadProfileWithFscanf(const std::string& path);
[[nodiscard]] LoadedProfile readProfileWithFscanf(std::FILE* file, const std::string& name);

}  // namespace nuvek::detail
