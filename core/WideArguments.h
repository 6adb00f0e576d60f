#pragma once

#include <string>
#include <vector>

// What the Windows programs' wide entry points need (FileSystemWindows.cpp).
namespace nuvek::detail {

// The UTF-16 arguments of wmain as UTF-8, for nuvek-batch and nuvek-explain,
// which take them as real Unicode paths (nuvek narrows its own instead).
[[nodiscard]] std::vector<std::string> utf8Arguments(int argc, const wchar_t* const* argv);

// Standard input, output and error in binary mode: the result lines end in
// "\n" as on every other system, with no carriage return added.
void useBinaryStandardStreams();

}  // namespace nuvek::detail
