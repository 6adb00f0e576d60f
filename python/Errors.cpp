#include "python/Errors.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace nuvek::python {
namespace {

// A refusal as Python code expects it: FileNotFoundError for a file that is
// not there, nuvek.ProfileError with its code and file for everything else.
// The command line's flag of each reading option and its keyword here.
struct Spelling {
    ErrorOption option;
    std::string_view flag;
    std::string_view keyword;
};
constexpr std::array<Spelling, 8> kSpellings{{
    {ErrorOption::Format, "--format", "format"},
    {ErrorOption::Columns, "--columns", "columns"},
    {ErrorOption::Units, "--units", "units"},
    {ErrorOption::FileUnits, "--file-units", "file_units"},
    {ErrorOption::Row, "--row", "row"},
    {ErrorOption::Delimiter, "--delimiter", "delimiter"},
    {ErrorOption::Uneven, "--uneven", "uneven"},
    {ErrorOption::Strict, "--strict", "strict"},
}};

bool flagGoesOn(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
}

// The library phrases its hints for the command line ("--row K", "--units
// mm"); Python code passes keywords, so each option the refusal names is
// given as one: row=K, units="mm", columns="X,Y".
std::string inPythonTerms(const Error& error) {
    std::string text = error.what();
    for (const ErrorOption option : error.options()) {
        const auto spelling = std::find_if(kSpellings.begin(), kSpellings.end(),
                                           [&](const Spelling& s) { return s.option == option; });
        if (spelling == kSpellings.end()) {
            continue;
        }
        for (std::size_t at = text.find(spelling->flag); at != std::string::npos;
             at = text.find(spelling->flag, at)) {
            std::size_t end = at + spelling->flag.size();
            if (end < text.size() && flagGoesOn(text[end])) {
                at = end;
                continue;
            }
            std::string keyword = std::string(spelling->keyword) + "=";
            if (end + 1 < text.size() && text[end] == ' ' && text[end + 1] != '(') {
                const std::size_t valueEnd = std::min(text.find(' ', end + 1), text.size());
                std::string value = text.substr(end + 1, valueEnd - end - 1);
                std::string after;
                while (!value.empty() &&
                       (value.back() == ',' || value.back() == ';' || value.back() == ')')) {
                    after.insert(after.begin(), value.back());
                    value.pop_back();
                }
                const bool bare = value == "K" || (!value.empty() && value.find_first_not_of("0123456789") ==
                                                                         std::string::npos);
                if (bare) {
                    keyword += value;
                } else {
                    keyword.append("\"").append(value).append("\"");
                }
                keyword += after;
                end = valueEnd;
            }
            text.replace(at, end - at, keyword);
            at += keyword.size();
        }
    }
    return text;
}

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
    const py::object refusal = type(inPythonTerms(error), errorCodeName(error.code()),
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
