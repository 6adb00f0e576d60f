#include <vector>

#include "app/CommandLine.h"
#include "core/WideArguments.h"

// Windows hands the arguments over as UTF-16: each is narrowed to the low
// byte of every unit, and the result of the run is the exit status (-1 is
// 0xFFFFFFFF to Windows).
int wmain(int argc, wchar_t** argv) {
    nuvek::detail::useBinaryStandardStreams();
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): UTF-16 units either way.
    const auto* const wide = reinterpret_cast<const char16_t* const*>(argv);
    static const std::vector<std::string> narrowed = nuvek::narrowArguments(argc, wide);
    std::vector<const char*> pointers;
    for (const std::string& argument : narrowed) {
        pointers.push_back(argument.c_str());
    }
    return nuvek::runCommandLine(argc, pointers.data());
}
