#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace nuvek {

// Keeps the low byte of each UTF-16 unit, up to the first unit whose low byte
// is zero. No code-page conversion: this is what a wide entry point hands on.
[[nodiscard]] std::vector<std::string> narrowArguments(int argc, const char16_t* const* argv);

// The whole front end: version line, usage line, or one analysis run.
// argc counts the program name. Returns the process exit status (0 or -1).
int runCommandLine(int argc, const char* const* argv);
int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace nuvek
