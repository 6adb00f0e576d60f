/*
 * Offers the score and the full analysis of a profile to Python as two functions and two result
 * classes. Each function turns its arguments into options, runs the C++ analysis without the GIL
 * and wraps what comes back. A Score is three plain values, while an Analysis shares ownership of
 * one AnalysisParts with the NumPy arrays made from it. Those parts are filled completely inside
 * analyseProfile and are const from then on, which is what lets many arrays look at them without
 * copies or locks.
 */
#include <pybind11/stl.h>

#include <array>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "nuvek/Analysis.h"
#include "nuvek/Score.h"
#include "python/Bindings.h"
#include "python/Errors.h"

namespace nuvek::python {
namespace {

// Plain values with no tie to the profile. `thresholded` repeats the argument the caller gave.
struct PythonScore {
    double mean = 0.0;
    double score = 0.0;
    bool thresholded = false;
};

// One analysis, kept whole for as long as Python holds the Analysis or any of
// the arrays made from it.
struct AnalysisParts {
    // analyseProfile empties the extrema and ranking in here once they are copied, so read them
    // from the two vectors below instead.
    Analysis analysis;
    std::vector<Extremum> extrema;  // bands 1, 2, 3 one after the other
    std::vector<RankedMagnitude> ranking;
    bool thresholded = false;
};

// NumPy shows every byte of a structured array (tobytes, hashes), the padding
// between fields included: copies with zeroed padding keep those bytes the
// same from run to run.
template <typename T, typename CopyFields>
void appendZeroPadded(std::vector<T>& to, const std::vector<T>& from, CopyFields copyFields) {
    if (from.empty()) {
        return;  // to.data() may be null, which memset must not get
    }
    // New elements go after those already there. Bands of 2, 3 and 1 extrema start at 0, 2 and 5
    // and make one array of 6.
    const std::size_t start = to.size();
    to.resize(start + from.size());
    // Must come after the resize, which may move the storage, and before the fields are written,
    // which it would wipe. The cast to void* tells the compiler that writing raw bytes over a
    // class type is intended.
    std::memset(static_cast<void*>(to.data() + start), 0, from.size() * sizeof(T));
    for (std::size_t i = 0; i < from.size(); ++i) {
        // copyFields must assign field by field: assigning the whole struct could carry the
        // source's padding bytes along and undo the memset.
        copyFields(to[start + i], from[i]);
    }
}

struct PythonAnalysis {
    // Const, because several arrays may be reading the same memory at once. Changing or resizing a
    // vector in here would pull the data from under them.
    std::shared_ptr<const AnalysisParts> parts;

    [[nodiscard]] py::array samples(const Profile& profile) const {
        // `profile` must be a member of `parts`. The view keeps only `parts` alive, so the samples
        // of any other profile could vanish while the array still points to them.
        return readOnlyView(profile.values.data(), profile.values.size(), parts);
    }
};

// score and analyse run without the GIL: their arguments are converted
// before, their results after.
PythonScore scoreProfile(const PythonProfile& p, bool threshold, const std::optional<long long>& threads) {
    // Runs outside namingTheFile, so an exception thrown here does not pass through it.
    const ExecutionOptions execution = executionFor(threads);
    const ScoreResult result =
        namingTheFile(p.path, [&] { return score(*p.profile, analysisFor(threshold), execution); });
    // Built from plain numbers, so it needs no GIL; the conversion to a Python object happens
    // after this returns.
    return PythonScore{result.mean, result.score, threshold};
}

PythonAnalysis analyseProfile(const PythonProfile& p, bool threshold,
                              const std::optional<long long>& threads) {
    const ExecutionOptions execution = executionFor(threads);
    // The lambda works on a non-const AnalysisParts, the last point where the parts can be
    // written. They live on the heap from the start, so handing the pointer on leaves every
    // address as it is.
    auto parts = namingTheFile(p.path, [&] {
        auto made = std::make_shared<AnalysisParts>();
        made->analysis = analyse(*p.profile, analysisFor(threshold), execution);
        made->thresholded = threshold;
        // The order of this loop is the order of the bands in the joined array, which the
        // documentation of `extrema` promises.
        for (const std::vector<Extremum>& band : made->analysis.extrema) {
            appendZeroPadded(made->extrema, band, [](Extremum& to, const Extremum& from) {
                // Every field offered to Python needs a line here as well as its name in the dtype
                // in bindAnalysis. One that is missing here would read as zero in Python, with no
                // error.
                to.index = from.index;
                to.x = from.x;
                to.height = from.height;
                to.band = from.band;
            });
        }
        appendZeroPadded(made->ranking, made->analysis.ranking,
                         [](RankedMagnitude& to, const RankedMagnitude& from) {
                             // The same rule holds for this list and the RankedMagnitude dtype.
                             to.rank = from.rank;
                             to.band = from.band;
                             to.index = from.index;
                             to.x = from.x;
                             to.magnitude = from.magnitude;
                             to.weight = from.weight;
                             to.contribution = from.contribution;
                             to.counted = from.counted;
                         });
        // Only the copies and the bands are offered (band 1 is the coarsest smoothing).
        made->analysis.smoothed = {};
        // These may be emptied only now, after both copies above have read them. The weighted
        // profile and the bands stay, since the views point straight into them.
        made->analysis.extrema = {};
        made->analysis.ranking = {};
        return made;
    });
    // The move also turns the pointer into one to const parts.
    return PythonAnalysis{std::move(parts)};
}

constexpr const char* kScoreClassDoc =
    "The mean of the profile's heights and its score, as `nuvek` prints them.";

constexpr const char* kAnalysisClassDoc = R"(Everything a score is made of.

The arrays (weighted, band1, band2, band3, extrema, ranking) are read-only
views of the analysis's own data, not copies: each keeps that data alive on
its own, so it stays valid after the Analysis object is gone.)";

constexpr const char* kExtremaDoc = R"(The extrema of the three bands as a NumPy structured array.

Fields: index (int32, sample position), x (float64), height (float32, signed
band value), band (1, 2 or 3). Band 1's extrema come first, then band 2's,
then band 3's, each in the order found; a height found twice at the upper
end appears twice, as the score counts it.)";

// As an example of the columns, rank 3 has the weight 2^(1-3) = 1/4, so a magnitude of 0.8 there
// contributes 0.2.
constexpr const char* kRankingDoc = R"(The ranked magnitudes as a NumPy structured array, largest first.

Fields: rank (1 for the largest magnitude), band, index, x, magnitude
(float32), weight (2^(1-rank): 1, 1/2, 1/4, ...), contribution (magnitude *
weight), counted (False from the first magnitude below the threshold on,
with threshold=True). weighted_sum is the sum of the counted contributions
in rank order.)";

constexpr const char* kScoreDoc = R"(Scores a profile: the mean of its heights and the score.

threshold: stop the weighted sum at the first magnitude below 0.05, as
    `nuvek --threshold` does.
threads: None or 0 to use as many threads as pay off for this length, or a
    number of threads, at most the processors this process may run on: a
    larger number is capped there (threads=10**6 runs on those). The result
    is the same bits whatever is chosen.

The GIL is released while the analysis runs, so Python threads score in
parallel. Raises nuvek.ProfileError for a profile that has no score.)";

constexpr const char* kAnalyseDoc = R"(Analyses a profile and keeps every part of the score.

Arguments as for nuvek.score; analyse(p).mean and .score are the same bits as
score(p). The GIL is released while the analysis runs. Raises
nuvek.ProfileError for a profile that has no score.)";

}  // namespace

void bindAnalysis(py::module_& module) {
    // Both dtypes must be registered before an array of these structs is made, or pybind11 throws
    // for the unknown type. The names listed become the field names seen in Python, so renaming a
    // C++ member changes the Python interface.
    PYBIND11_NUMPY_DTYPE(Extremum, index, x, height, band);
    PYBIND11_NUMPY_DTYPE(RankedMagnitude, rank, band, index, x, magnitude, weight, contribution, counted);

    // No constructor is bound on either class, so Python code gets these objects only from score
    // and analyse.
    py::class_<PythonScore>(module, "Score", kScoreClassDoc)
        .def_readonly("mean", &PythonScore::mean, "The mean of the loaded heights.")
        .def_readonly("score", &PythonScore::score, "3.66 * sqrt(weighted sum of the ranked magnitudes).")
        .def_readonly("thresholded", &PythonScore::thresholded, "Whether the sum stopped below 0.05.")
        .def("__repr__", [](const PythonScore& s) {
            // Python's own formatting does the work: {!r} prints a float with the digits needed to
            // read back the same value, and a bool as True or False.
            return py::str("nuvek.Score(mean={!r}, score={!r}, thresholded={!r})")
                .format(s.mean, s.score, s.thresholded);
        });

    // The scalar properties return copies, while the array properties build views that share
    // ownership of the parts. A new array property has to pass a.parts along in the same way.
    py::class_<PythonAnalysis>(module, "Analysis", kAnalysisClassDoc)
        .def_property_readonly(
            "mean", [](const PythonAnalysis& a) { return a.parts->analysis.mean; },
            "The mean of the loaded heights.")
        .def_property_readonly(
            "weighted_sum", [](const PythonAnalysis& a) { return a.parts->analysis.weightedSum; },
            "S: the counted contributions added in rank order.")
        .def_property_readonly(
            "score", [](const PythonAnalysis& a) { return a.parts->analysis.score; },
            "3.66 * sqrt(weighted_sum).")
        .def_property_readonly(
            "thresholded", [](const PythonAnalysis& a) { return a.parts->thresholded; },
            "Whether the sum stopped below 0.05.")
        .def_property_readonly(
            "x_start", [](const PythonAnalysis& a) { return a.parts->analysis.weighted.xStart; },
            "x of sample 0 of the weighted profile and the bands.")
        .def_property_readonly(
            "x_step", [](const PythonAnalysis& a) { return a.parts->analysis.weighted.xStep; },
            "x distance between neighbouring samples.")
        .def_property_readonly(
            "weighted", [](const PythonAnalysis& a) { return a.samples(a.parts->analysis.weighted); },
            "The frequency-weighted profile, cut to length and mean-free (read-only float32 view).")
        .def_property_readonly(
            "band1", [](const PythonAnalysis& a) { return a.samples(a.parts->analysis.bands[0]); },
            "Band 1: the weighted profile smoothed at width 50 (read-only float32 view).")
        .def_property_readonly(
            "band2", [](const PythonAnalysis& a) { return a.samples(a.parts->analysis.bands[1]); },
            "Band 2: smoothed at width 5 minus smoothed at width 50 (read-only float32 view).")
        .def_property_readonly(
            "band3", [](const PythonAnalysis& a) { return a.samples(a.parts->analysis.bands[2]); },
            "Band 3: smoothed at width 0.5 minus smoothed at width 5 (read-only float32 view).")
        .def_property_readonly(
            "extrema",
            [](const PythonAnalysis& a) {
                // The owner passed is the shared pointer and not the Analysis object, so the array
                // remains valid after that object is collected. Without extrema the size is 0 and
                // the data pointer may be null.
                return readOnlyView(a.parts->extrema.data(), a.parts->extrema.size(), a.parts);
            },
            kExtremaDoc)
        .def_property_readonly(
            "ranking",
            [](const PythonAnalysis& a) {
                // Takes the padded copy: the ranking inside `analysis` is empty by now.
                return readOnlyView(a.parts->ranking.data(), a.parts->ranking.size(), a.parts);
            },
            kRankingDoc)
        .def("__repr__", [](const PythonAnalysis& a) {
            return py::str("nuvek.Analysis(mean={!r}, score={!r}, {} samples, {} extrema)")
                .format(a.parts->analysis.mean, a.parts->analysis.score,
                        a.parts->analysis.weighted.values.size(), a.parts->extrema.size());
        });

    // The guard drops the GIL after the arguments are converted and takes it back before the
    // result is, so the function body must not touch Python objects. None arrives as an empty
    // optional through pybind11/stl.h. Defining the functions after the classes lets the generated
    // signatures show the Python class names.
    module.def("score", &scoreProfile, py::arg("profile"), py::arg("threshold") = false,
               py::arg("threads") = py::none(), py::call_guard<py::gil_scoped_release>(), kScoreDoc);
    // The same guard fits here because analyseProfile creates no arrays: these are made later,
    // when a property is read with the GIL held.
    module.def("analyse", &analyseProfile, py::arg("profile"), py::arg("threshold") = false,
               py::arg("threads") = py::none(), py::call_guard<py::gil_scoped_release>(), kAnalyseDoc);
}

}  // namespace nuvek::python
