#include <algorithm>
#include <limits>
#include <string>

#include "nuvek/Version.h"
#include "python/Bindings.h"

namespace nuvek::python {

unsigned countOrZero(const char* name, const std::optional<long long>& count) {
    if (!count) {
        return 0;
    }
    if (*count < 0) {
        throw py::value_error(std::string(name) + " must be None or a positive number, not " +
                              std::to_string(*count));
    }
    // The library caps any count at the processors this process may use.
    return static_cast<unsigned>(std::min<long long>(*count, std::numeric_limits<unsigned>::max()));
}

AnalysisOptions analysisFor(bool threshold) {
    AnalysisOptions analysis;
    analysis.thresholded = threshold;
    return analysis;
}

ExecutionOptions executionFor(const std::optional<long long>& threads) {
    ExecutionOptions execution;
    execution.threads = countOrZero("threads", threads);
    return execution;
}

}  // namespace nuvek::python

// The compiled part of the package; nuvek/__init__.py offers its names as nuvek.*.
PYBIND11_MODULE(_nuvek, module) {
    using namespace nuvek::python;
    module.doc() = "The compiled part of the nuvek package: use `import nuvek`.";
    module.attr("__version__") = nuvek::kVersion;
    // The classes take the package's name (nuvek.Profile, not nuvek._nuvek.Profile)
    // in reprs, help() and the signatures of the docstrings.
    const py::object ownName = module.attr("__name__");
    module.attr("__name__") = "nuvek";
    bindErrors(module);
    bindProfile(module);
    bindAnalysis(module);
    bindBatch(module);
    bindRows(module);
    module.attr("__name__") = ownName;
}
