#include "python/Errors.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace nuvek::python {
namespace {

// A refusal as Python code expects it: FileNotFoundError for a file that is
// not there, nuvek.ProfileError with its code and file for everything else.
void setPythonError(const Error& error) {
    const std::string& file = error.path();
    std::error_code ignored;
    if (error.code() == ErrorCode::CannotOpen && !file.empty() &&
        std::filesystem::status(file, ignored).type() == std::filesystem::file_type::not_found) {
        const py::object missing = py::reinterpret_borrow<py::object>(PyExc_FileNotFoundError)(
            ENOENT, "Could not open profile file", fileName(file));
        PyErr_SetObject(PyExc_FileNotFoundError, missing.ptr());
        return;
    }
    const py::object type = py::module_::import("nuvek._errors").attr("ProfileError");
    const py::object refusal = type(error.what(), errorCodeName(error.code()),
                                    file.empty() ? py::object(py::none()) : py::object(fileName(file)));
    PyErr_SetObject(type.ptr(), refusal.ptr());
}

}  // namespace

void bindErrors(py::module_& module) {
    // The class is written in Python (nuvek/_errors.py), where an exception
    // with attributes reads naturally; the module only raises it.
    module.attr("ProfileError") = py::module_::import("nuvek._errors").attr("ProfileError");
    // pybind11 calls the translator with the GIL held, once the binding that
    // threw has returned: the bindings themselves need not catch.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) {
                std::rethrow_exception(std::move(thrown));
            }
        } catch (const Error& error) {
            setPythonError(error);
        }
    });
}

py::str fileName(const std::string& path) {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
}

}  // namespace nuvek::python
