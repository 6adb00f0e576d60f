#include "Errors.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace nuvek::python {

void bindErrors(py::module_& module) {
    // The class is written in Python (nuvek/_errors.py), where an exception
    // with attributes reads naturally; the module only raises it.
    module.attr("ProfileError") = py::module_::import("nuvek._errors").attr("ProfileError");
}

py::str fileName(const std::string& path) {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
}

void raiseProfileError(const Error& error, const std::optional<std::string>& path) {
    const std::string file = error.path().empty() ? path.value_or("") : error.path();
    std::error_code ignored;
    if (error.code() == ErrorCode::CannotOpen && !file.empty() &&
        std::filesystem::status(file, ignored).type() == std::filesystem::file_type::not_found) {
        const py::object missing = py::reinterpret_borrow<py::object>(PyExc_FileNotFoundError)(
            ENOENT, "Could not open profile file", fileName(file));
        PyErr_SetObject(PyExc_FileNotFoundError, missing.ptr());
        throw py::error_already_set();
    }
    const py::object type = py::module_::import("nuvek._errors").attr("ProfileError");
    const py::object refusal = type(error.what(), errorCodeName(error.code()),
                                    file.empty() ? py::object(py::none()) : py::object(fileName(file)));
    PyErr_SetObject(type.ptr(), refusal.ptr());
    throw py::error_already_set();
}

}  // namespace nuvek::python
