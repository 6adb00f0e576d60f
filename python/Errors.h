#pragma once

#include <optional>
#include <string>
#include <utility>

#include "Bindings.h"
#include "nuvek/Error.h"

namespace nuvek::python {

// Sets nuvek.ProfileError for a refusal (FileNotFoundError for a file that is
// not there) and throws, so that pybind11 hands it on to the caller. `path`
// names the profile's file where the library's error does not.
[[noreturn]] void raiseProfileError(const Error& error, const std::optional<std::string>& path);

// Runs `work` with the GIL released, so that other Python threads go on, and
// turns its refusal into a Python exception once the GIL is held again.
template <typename Work>
auto withoutGil(const std::optional<std::string>& path, Work&& work) {
    try {
        const py::gil_scoped_release release;
        return std::forward<Work>(work)();
    } catch (const Error& error) {
        raiseProfileError(error, path);
    }
}

}  // namespace nuvek::python
