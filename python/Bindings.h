#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "nuvek/AnalysisOptions.h"
#include "nuvek/ExecutionOptions.h"
#include "nuvek/Profile.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/ReadOptions.h"

// The pieces of the compiled module nuvek._nuvek; Module.cpp puts them together.
namespace nuvek::python {

namespace py = pybind11;

// A profile as Python holds it. The samples never change once made, so the
// analysis reads them without the GIL and the heights array is a view of them.
struct PythonProfile {
    std::shared_ptr<const Profile> profile;
    std::optional<std::string> warning;  // the reader's warnings, joined by "; "
    std::optional<std::string> path;     // the file it was read from
    std::optional<ReadReport> read;      // what the reader found and did
};

void bindErrors(py::module_& module);
void bindProfile(py::module_& module);
void bindAnalysis(py::module_& module);
void bindBatch(py::module_& module);
void bindRows(py::module_& module);

// A read-only one-dimensional array over `count` items at `data`, which
// `owner` keeps alive for as long as the array (or any view of it) exists.
template <typename T>
py::array readOnlyView(const T* data, std::size_t count, std::shared_ptr<const void> owner) {
    auto* kept = new std::shared_ptr<const void>(std::move(owner));
    const py::capsule base(kept, [](void* p) { delete static_cast<std::shared_ptr<const void>*>(p); });
    py::array view(py::dtype::of<T>(), {count}, {sizeof(T)}, data, base);
    view.attr("flags").attr("writeable") = false;
    return view;
}

// A count argument such as jobs=: None and 0 both leave the choice to the
// library, which caps any other count at the processors the process may use.
[[nodiscard]] unsigned countOrZero(const char* name, const std::optional<long long>& count);

// The reading keywords of load and score_files, as the command lines take
// them: format="auto", columns="X,Y", units="mm", row=K, delimiter=",".
// Raises ValueError for a value the command line would refuse.
// fill=K as --fill K.
[[nodiscard]] ReadOptions readOptionsFor(const std::string& format, const std::optional<std::string>& columns,
                                         const std::optional<std::string>& units,
                                         const std::optional<long long>& row,
                                         const std::optional<std::string>& delimiter, bool strict,
                                         const std::optional<std::string>& fileUnits,
                                         const std::optional<long long>& fill = std::nullopt);

// rows= as --rows takes it ("all", "A-B", "A,B,..."). Raises ValueError.
[[nodiscard]] RowSelection rowsFor(const std::string& rows);

// threshold=: the one place where the keyword becomes the analysis's options.
[[nodiscard]] AnalysisOptions analysisFor(bool threshold);

// threads=None or 0: as many as pay; otherwise that many.
[[nodiscard]] ExecutionOptions executionFor(const std::optional<long long>& threads);

// A file name as Python shows file names (undecodable bytes kept as surrogates).
[[nodiscard]] py::str fileName(const std::string& path);

}  // namespace nuvek::python
