#include "CommandLine.h"

#ifdef _WIN32
#include <vector>

// Windows hands the arguments over as UTF-16; they are narrowed byte by byte.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::u16string> wide;
    for (int a = 0; a < argc; ++a) {
        wide.emplace_back(reinterpret_cast<const char16_t*>(argv[a]));
    }
    std::vector<const char16_t*> units;
    for (const auto& w : wide) {
        units.push_back(w.c_str());
    }
    const std::vector<std::string> narrowed = nuvek::narrowArguments(argc, units.data());
    std::vector<const char*> pointers;
    for (const auto& n : narrowed) {
        pointers.push_back(n.c_str());
    }
    return nuvek::runCommandLine(argc, pointers.data());
}
#else
// POSIX arguments are already byte strings (UTF-8 paths included): passed on as they are.
int main(int argc, char** argv) {
    return nuvek::runCommandLine(argc, argv);
}
#endif
