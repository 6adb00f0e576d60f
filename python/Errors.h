#pragma once

#include <optional>
#include <string>
#include <utility>

#include "nuvek/Error.h"
#include "python/Bindings.h"

namespace nuvek::python {

// Runs the analysis of a profile read from a file, so that a refusal names
// that file as the reader's refusals do: the analysis does not know where its
// samples came from. Needs no GIL.
template <typename Work>
auto namingTheFile(const std::optional<std::string>& file, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (const Error& error) {
        if (!file || !error.path().empty()) {
            throw;
        }
        throw Error(error.code(), error.what(), *file);
    }
}

}  // namespace nuvek::python
