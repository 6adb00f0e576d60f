#pragma once

#include <ostream>

#include "explain/Explanation.h"

namespace nuvek::explain {

// One JSON document with the whole analysis: the profile's layout, the result,
// each band's extrema and contribution, the full ranking and the signals.
// Every number reads back to the double it was written from.
void writeJson(std::ostream& out, const Explanation& explanation);

}  // namespace nuvek::explain
