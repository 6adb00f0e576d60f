#pragma once

#include <ostream>

namespace nuvek::explain {

// nuvek-explain PROFILE [--threshold] [--html FILE] [--json FILE] [--csv PREFIX] [--top K],
// or --help, or --version. argc counts the program name. Returns the exit
// status: 0 done, 1 the profile was refused or a file could not be read or
// written, 2 wrong arguments.
int runExplain(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace nuvek::explain
