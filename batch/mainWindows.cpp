#include <vector>

#include "batch/BatchCommandLine.h"
#include "batch/StopSignals.h"
#include "core/WideArguments.h"

// The arguments come as UTF-16 and are taken as Unicode: paths in UTF-8 from here on.
int wmain(int argc, wchar_t** argv) {
    nuvek::detail::useBinaryStandardStreams();
    const std::vector<std::string> arguments = nuvek::detail::utf8Arguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    const nuvek::batch::BatchOutcome outcome = nuvek::batch::runBatch(argc, pointers.data());
    if (outcome.signal != 0) {
        nuvek::batch::endBySignal(outcome.signal);
    }
    return outcome.status;
}
