/*
 * Offers batch scoring to Python as nuvek.score_files, with FileResult for what it returns. The
 * type_caster first copies the Python iterable into a PathList while the GIL is held; the call
 * guard then releases the GIL while scoreFiles runs. That function gathers the keywords into one
 * BatchOptions, so a bad keyword raises ValueError before scoring starts, and collects the results
 * through a callback. The callback takes the GIL back briefly after each result to look for
 * signals.
 */
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "nuvek/ScoreFiles.h"
#include "python/Bindings.h"

namespace nuvek::python {

// The paths of score_files, read from any iterable of str or os.PathLike while
// the GIL is held, before the call lets it go.
struct PathList {
    // Iteration order and duplicates are kept: ["b", "a", "b"] gives three entries in that order.
    std::vector<std::string> files;
};

}  // namespace nuvek::python

namespace pybind11::detail {

// pybind11 picks this specialization for the PathList parameter of scoreFiles, so it must be
// declared before module.def binds that function. Only load is written: the type works as an
// argument, not as a return value.
template <>
struct type_caster<nuvek::python::PathList> {
    // Declares the member `value` that load fills, and the type name shown in the signature of
    // score_files.
    PYBIND11_TYPE_CASTER(nuvek::python::PathList, const_name("Iterable"));

    bool load(handle source, bool /*convert*/) {
        // A str is itself iterable: without this check "ab" would be read as the two paths "a" and
        // "b". Throwing gives the caller this message, where returning false would give pybind11's
        // general one about incompatible arguments.
        if (isinstance<str>(source) || isinstance<bytes>(source)) {
            throw type_error("paths must be a collection of paths, not one path");
        }
        if (!isinstance<iterable>(source)) {
            return false;
        }
        // Iterating uses up a generator, so the paths are copied out in this single pass. An item
        // that does not convert to a path makes cast throw, which ends the call before any file is
        // scored. An empty iterable is accepted and leaves files empty.
        for (const handle path : reinterpret_borrow<iterable>(source)) {
            value.files.push_back(path.cast<std::filesystem::path>().string());
        }
        return true;
    }
};

}  // namespace pybind11::detail

namespace nuvek::python {
namespace {

// An empty string stands for "nothing to say" in a FileResult; Python gets None for it.
std::optional<std::string> unlessEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// Runs without the GIL, taking it only to look for Ctrl-C between files.
std::vector<FileResult> scoreFiles(
    const PathList& paths, bool threshold, const std::optional<long long>& jobs, const std::string& format,
    const std::optional<std::string>& columns, const std::optional<std::string>& units,
    const std::optional<long long>& row, const std::optional<std::string>& delimiter, bool strict,
    const std::optional<std::string>& fileUnits, const std::optional<std::string>& rows,
    const std::optional<long long>& fill, const std::optional<std::map<std::string, std::string>>& tags,
    const std::optional<std::map<std::string, std::string>>& tagsFromPath) {
    const std::vector<std::string>& files = paths.files;
    BatchOptions options;
    // Fixed tags are added before those taken from the path. Within each dict the rules go in
    // sorted key order, not the dict's own, because std::map sorts: {"b": "1", "a": "2"} adds "a"
    // first. None counts as an empty dict.
    for (const bool fromPath : {false, true}) {
        const auto& given = fromPath ? tagsFromPath : tags;
        for (const auto& [key, text] : given.value_or(std::map<std::string, std::string>{})) {
            std::string problem;
            if (!addTagRule(options.tags, key, text, fromPath, fromPath ? "tags_from_path" : "tags",
                            problem)) {
                // Can be thrown without the GIL: py::value_error is a plain C++ exception, turned
                // into a Python one only after the call guard has taken the GIL back.
                throw py::value_error(problem);
            }
        }
    }
    // Replaces the whole of options.read, so it must come before rows is set below, or that
    // selection would be lost.
    options.read = readOptionsFor(format, columns, units, row, delimiter, strict, fileUnits, fill);
    if (rows) {
        if (row) {
            throw py::value_error("row and rows cannot both be given");
        }
        options.read.rows = rowsFor(*rows);
    }
    options.analysis = analysisFor(threshold);
    // None and 0 both become 0, and a negative number raises ValueError.
    options.jobs = countOrZero("jobs", jobs);

    std::vector<FileResult> results;
    // Only a starting size: with rows, one surface can give several results, and the vector then
    // grows.
    results.reserve(files.size());
    std::atomic<bool> interrupted{false};
    nuvek::scoreFiles(
        files, options,
        [&](const FileResult& result) {
            results.push_back(result);
            // Ctrl-C in the middle of a long batch: the pending
            // KeyboardInterrupt stays set and is raised below.
            const py::gil_scoped_acquire acquire;
            // Runs the pending Python signal handlers; it is nonzero only when one of them raised.
            // A program's own SIGINT handler that returns normally therefore lets the batch go on.
            if (PyErr_CheckSignals() != 0) {
                interrupted.store(true);
            }
        },
        &interrupted);
    // Looked at only once the library has returned. The results gathered so far are dropped, since
    // the exception takes the place of the list.
    if (interrupted.load()) {
        const py::gil_scoped_acquire acquire;
        // The constructor fetches the pending Python error, which is why the GIL must be held
        // here.
        throw py::error_already_set();
    }
    return results;
}

constexpr const char* kFileResultDoc = R"(What became of one file of nuvek.score_files.

status is "scored" (mean and score set), "refused" (a profile without a
score: message says why), "unreadable" (the file could not be opened or
read) or "failed" (anything else, such as memory running out).)";

constexpr const char* kScoreFilesDoc = R"(Scores many profile files at once, as nuvek-batch does.

paths: an iterable of paths (str or os.PathLike).
threshold: as for nuvek.score.
jobs: None or 0 for one worker per processor this process may run on, or
    a number of workers, at most that many: a larger number is capped there.
    Each file is scored on one thread, except a long file met when the other
    workers have nothing left to do.
format, columns, units, row, delimiter, strict, file_units, fill: how each file is read, as for
    nuvek.load.
rows: None, or the rows of each X3P surface to score, as nuvek-batch --rows
    takes them: "all", "A-B" or "A,B,..." (each item a row or a range); a
    file that is not a surface gives its one result.
tags: a dict of tags every result gets, {"station": "S1"}, as nuvek-batch's
    --tag; keys are letters, digits, _ and -.
tags_from_path: a dict of KEY: REGEX, each result tagged KEY with the first
    capture group of the ECMAScript REGEX's first match in its path as given
    (no tag where it does not match), as --tag-from-path:
    {"part": r"/(P-[0-9]+)/"}.

Returns a list with one nuvek.FileResult per path, in the order given (one
per row chosen of a surface, in the rows' order). A file
that cannot be read or scored gives a result with its status and message,
never an exception. The GIL is released while the files are scored; Ctrl-C
stops the batch and raises KeyboardInterrupt. ValueError for a tag that
cannot be.)";

}  // namespace

// FileResult is registered before score_files so that the function's signature can show the Python
// class name instead of the C++ type. The class has no constructor for Python.
void bindBatch(py::module_& module) {
    py::class_<FileResult>(module, "FileResult", kFileResultDoc)
        .def_property_readonly(
            "path", [](const FileResult& r) { return fileName(r.path); }, "The path as given.")
        .def_property_readonly(
            "status", [](const FileResult& r) { return statusName(r.status); },
            "\"scored\", \"refused\", \"unreadable\" or \"failed\".")
        .def_readonly("mean", &FileResult::mean, "The mean of the heights; None unless scored.")
        .def_readonly("score", &FileResult::score, "The score; None unless scored.")
        .def_readonly("samples", &FileResult::samples,
                      "The number of samples read; None if the file was not read.")
        .def_readonly("x_step", &FileResult::xStep,
                      "The x spacing; None unless the file held two samples or more.")
        .def_property_readonly(
            "warning", [](const FileResult& r) { return unlessEmpty(r.warning); },
            "None, or the reader's warnings joined by \"; \".")
        .def_property_readonly(
            "message", [](const FileResult& r) { return unlessEmpty(r.message); },
            "None when scored; otherwise why not, as `nuvek` says it after \"Exception: \".")
        .def_readonly("thresholded", &FileResult::thresholded, "Whether the sum stopped below 0.05.")
        .def_property_readonly(
            "format", [](const FileResult& r) { return unlessEmpty(r.format); },
            "The format the file was read in (\"xy\", \"text\", \"dektak\", \"x3p\"); None if it was not "
            "read.")
        .def_property_readonly(
            "units", [](const FileResult& r) { return unlessEmpty(r.units); },
            "The unit of the lengths, as Profile.units; None if the file declares none.")
        .def_readonly(
            "tags", &FileResult::tags,
            "The tags of score_files' tags and tags_from_path that have a value for this file: a dict.")
        .def_readonly("row", &FileResult::row, "The row of a surface; None for a profile.")
        .def_readonly("filled", &FileResult::filled,
                      "With fill: the invalid points given a value; None without it, or if not read.")
        .def_readonly("trimmed", &FileResult::trimmed,
                      "With fill: the invalid points dropped at the ends; None without it, or if not read.")
        .def("__repr__", [](const FileResult& r) {
            return py::str("nuvek.FileResult(path={!r}, status={!r}, mean={!r}, score={!r})")
                .format(fileName(r.path), statusName(r.status), r.mean, r.score);
        });

    // Each py::arg is matched to a parameter of scoreFiles by position, so the two lists must keep
    // the same order; swapping neighbours of one type, such as columns and units, would still
    // compile. Everything after jobs must be passed by name.
    module.def("score_files", &scoreFiles, py::arg("paths"), py::arg("threshold") = false,
               py::arg("jobs") = py::none(), py::kw_only(), py::arg("format") = "auto",
               py::arg("columns") = py::none(), py::arg("units") = py::none(), py::arg("row") = py::none(),
               py::arg("delimiter") = py::none(), py::arg("strict") = false,
               py::arg("file_units") = py::none(), py::arg("rows") = py::none(), py::arg("fill") = py::none(),
               py::arg("tags") = py::none(), py::arg("tags_from_path") = py::none(),
               py::call_guard<py::gil_scoped_release>(), kScoreFilesDoc);
}

}  // namespace nuvek::python
