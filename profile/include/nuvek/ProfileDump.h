#pragma once

#include <string>

#include "nuvek/Profile.h"

namespace nuvek {

// Writes one line per sample: x in fixed notation with 8 decimals, right-aligned
// in 10 characters, a tab, the sample value with 8 decimals. A destination that
// cannot be written is silently skipped: the dump never affects the analysis.
void dumpProfile(const Profile& profile, std::string destination);

}  // namespace nuvek
