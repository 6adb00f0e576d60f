#include <iostream>
#include <vector>

#include "core/WideArguments.h"
#include "explain/ExplainCommandLine.h"

// The arguments come as UTF-16 and are taken as Unicode: paths in UTF-8 from here on.
int wmain(int argc, wchar_t** argv) {
    nuvek::detail::useBinaryStandardStreams();
    const std::vector<std::string> arguments = nuvek::detail::utf8Arguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    return nuvek::explain::runExplain(argc, pointers.data(), std::cout, std::cerr);
}
