// nuvek.score_rows: the rows of a surface scored in one call, as arrays.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "nuvek/ScoreFiles.h"
#include "python/Bindings.h"

namespace nuvek::python {
namespace {

// Backs the Python function that scores several rows of one surface file in a single call. The
// path and keyword arguments become a BatchOptions, the scoring runs without the GIL, and the
// results and their summary travel to Python together in one RowScores. That object holds plain
// C++ data; its array properties are built from the results whenever they are read, through one
// shared template, so entry i of each array describes results[i]. The summary is computed once,
// after scoring, and is not recomputed if the results change.
struct RowScores {
    std::vector<FileResult> results;
    RowsSummary summary;
};

// Runs without the GIL; the options are checked first, with it.
RowScores scoreRows(const std::filesystem::path& path, bool threshold, const std::string& rows,
                    const std::optional<long long>& fill, const std::string& format,
                    const std::optional<std::string>& columns, const std::optional<std::string>& units,
                    const std::optional<std::string>& delimiter, const std::optional<long long>& threads,
                    bool strict, const std::optional<std::string>& fileUnits,
                    const std::optional<std::string>& uneven) {
    // The caller has already released the GIL through the call guard in bindRows, so the block
    // below takes it back just for building the options. An exception thrown there leaves before
    // scoreFileRows is called.
    BatchOptions options;
    {
        const py::gil_scoped_acquire acquire;
        // This assigns the whole read options, so it has to come before the rows are set: the
        // other way round, the chosen rows would be overwritten. The nullopt fills the one
        // argument that score_rows has no keyword for.
        options.read =
            readOptionsFor(format, columns, units, std::nullopt, delimiter, strict, fileUnits, fill, uneven);
        options.read.rows = rowsFor(rows);
        options.analysis = analysisFor(threshold);
    }
    RowScores scores;
    // The acquire above has ended with its block, so the GIL is free again from here to the
    // return. Nothing from here on may touch a Python object without taking it first.
    scores.results = scoreFileRows(path.string(), options, executionFor(threads));
    scores.summary = summarizeRows(scores.results);
    return scores;
}

// T is named by the caller and fixes the NumPy dtype; Value is deduced from the lambda. Each call
// makes a new array, so writing to one from Python does not alter the stored results. It creates a
// Python object and so needs the GIL, which the property getters hold.
template <typename T, typename Value>
py::array_t<T> column(const std::vector<FileResult>& results, const Value& value) {
    py::array_t<T> array(static_cast<py::ssize_t>(results.size()));
    // Unchecked access skips the bounds test on each write. That holds because the loop runs to
    // the same size the array was made with; with no results the array is empty and nothing is
    // written.
    auto out = array.template mutable_unchecked<1>();
    for (std::size_t i = 0; i < results.size(); ++i) {
        out(static_cast<py::ssize_t>(i)) = value(results[i]);
    }
    return array;
}

// A float64 array has no None, and 0 could be read as a real score, so an absent value becomes
// NaN.
double orNan(const std::optional<double>& value) {
    return value.value_or(std::numeric_limits<double>::quiet_NaN());
}

// The defaults named in this text are set separately by the py::arg values in bindRows, so a
// change to one needs the same change in the other.
constexpr const char* kScoreRowsDoc = R"(Scores the rows of a surface file, read once, on all processors.

path: the file (str or os.PathLike).
threshold: as for nuvek.score.
rows: the rows of an X3P surface, as nuvek-batch --rows takes them: "all"
    (the default), "A-B" or "A,B,..." (each item a row or a range, rows
    from 0). A file that is not a surface gives its one result (row -1).
fill: None, or K: the rule for invalid points, as for nuvek.load (without it
    a row holding any invalid point is refused).
format, columns, units, delimiter, strict, file_units, uneven: how the file
    is read, as for nuvek.load (uneven x refused unless uneven= says what to
    do; strict=True refuses a row whose reading gives a warning).
threads: None or 0 for as many as pay, or a number of threads.

Each row is scored as nuvek.load(path, row=R, fill=K) scored gives it, to
the same bits. Returns a nuvek.RowScores: NumPy arrays row, status, score,
mean, filled and trimmed (one entry a row, in the order asked for), the
results as nuvek.FileResult, and the summary (scored, not_scored, minimum,
median, maximum, worst_row). A file that cannot be read gives one result with
its status and message, never an exception. The GIL is released while the
rows are scored.)";

// The dtypes promised here come from the column<T> calls and the "U10" in bindRows.
constexpr const char* kRowScoresDoc = R"(The rows of one surface as nuvek.score_rows scores them.

row (int64; -1 for a profile), status (str: "scored", "refused", ...),
score and mean (float64, NaN where not scored), filled and trimmed (int64:
what fill did, 0 without it) are arrays with one entry a row. results holds
the same as nuvek.FileResult, message and warning included. The summary:
scored and not_scored (counts), minimum, median and maximum of the scores
(the median of an even count the mean of the two middle ones; None when no
row is scored) and worst_row, the row of the highest score (the first of
equal ones; None when none is scored or the file is a profile).)";

}  // namespace

// The class is registered before score_rows so that the signature pybind11 generates for the
// function can show the Python name of its return type.
void bindRows(py::module_& module) {
    py::class_<RowScores>(module, "RowScores", kRowScoresDoc)
        .def_property_readonly(
            "row",
            [](const RowScores& s) {
                // The test asks whether a row is present, not whether it is nonzero: row 0 stays
                // 0, and only a missing row becomes -1, which no real row can equal since rows
                // count from 0.
                return column<std::int64_t>(s.results, [](const FileResult& r) {
                    return r.row ? static_cast<std::int64_t>(*r.row) : std::int64_t{-1};
                });
            },
            "The row of each result (int64), -1 for a profile.")
        .def_property_readonly(
            "status",
            [](const RowScores& s) {
                py::list names;
                for (const FileResult& r : s.results) {
                    names.append(statusName(r.status));
                }
                // "U10" holds ten characters, exactly the length of "unreadable"; NumPy would cut
                // a longer status name without an error. Naming the dtype also keeps an empty
                // result a str array, where NumPy would otherwise choose float64.
                return py::module_::import("numpy").attr("array")(names, "U10");
            },
            "Each row's status as a str array: scored, refused, unreadable or failed.")
        .def_property_readonly(
            "score",
            [](const RowScores& s) {
                return column<double>(s.results, [](const FileResult& r) { return orNan(r.score); });
            },
            "Each row's score (float64), NaN where not scored.")
        .def_property_readonly(
            "mean",
            [](const RowScores& s) {
                return column<double>(s.results, [](const FileResult& r) { return orNan(r.mean); });
            },
            "Each row's mean height (float64), NaN where not scored.")
        .def_property_readonly(
            "filled",
            [](const RowScores& s) {
                // A missing count and a count of 0 both come out as 0, so this array alone cannot
                // tell them apart.
                return column<std::int64_t>(s.results, [](const FileResult& r) {
                    return static_cast<std::int64_t>(r.filled.value_or(0));
                });
            },
            "The invalid points fill gave a value, each row (int64), 0 without fill.")
        .def_property_readonly(
            "trimmed",
            [](const RowScores& s) {
                return column<std::int64_t>(s.results, [](const FileResult& r) {
                    return static_cast<std::int64_t>(r.trimmed.value_or(0));
                });
            },
            "The invalid points dropped at the ends, each row (int64), 0 without fill.")
        .def_readonly("results", &RowScores::results,
                      "The rows as nuvek.FileResult, message and warning included.")
        .def_property_readonly(
            "scored", [](const RowScores& s) { return s.summary.scored; }, "The number of rows scored.")
        .def_property_readonly(
            "not_scored", [](const RowScores& s) { return s.summary.notScored; },
            "The number of rows refused, unreadable or failed.")
        .def_property_readonly(
            "minimum", [](const RowScores& s) { return s.summary.minimum; },
            "The lowest score of the rows scored; None if none is.")
        .def_property_readonly(
            "median", [](const RowScores& s) { return s.summary.median; },
            "The median score (of an even count the mean of the two middle ones); None if none is scored.")
        .def_property_readonly(
            "maximum", [](const RowScores& s) { return s.summary.maximum; },
            "The highest score of the rows scored; None if none is.")
        .def_property_readonly(
            "worst_row", [](const RowScores& s) { return s.summary.worstRow; },
            "The row of the highest score (the first of equal ones); None if none is scored or for a "
            "profile.")
        .def("__len__", [](const RowScores& s) { return s.results.size(); })
        .def("__repr__", [](const RowScores& s) {
            // The first number counts every result, scored or not: three rows with one refused and
            // row 2 worst print as "nuvek.RowScores(3 rows, scored=2, worst_row=2)".
            return py::str("nuvek.RowScores({} rows, scored={}, worst_row={!r})")
                .format(s.results.size(), s.summary.scored, s.summary.worstRow);
        });

    // pybind11 pairs these names with the parameters of scoreRows by position, so both lists must
    // keep the same order. Only path and threshold may be passed by position. The guard covers
    // just the call itself: arguments are converted before the GIL is released, and the result is
    // wrapped after it is held again.
    module.def("score_rows", &scoreRows, py::arg("path"), py::arg("threshold") = false, py::kw_only(),
               py::arg("rows") = "all", py::arg("fill") = py::none(), py::arg("format") = "auto",
               py::arg("columns") = py::none(), py::arg("units") = py::none(),
               py::arg("delimiter") = py::none(), py::arg("threads") = py::none(), py::arg("strict") = false,
               py::arg("file_units") = py::none(), py::arg("uneven") = py::none(),
               py::call_guard<py::gil_scoped_release>(), kScoreRowsDoc);
}

}  // namespace nuvek::python
