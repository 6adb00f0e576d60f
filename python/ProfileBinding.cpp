#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Bindings.h"
#include "nuvek/ProfileReader.h"

namespace nuvek::python {
namespace {

std::optional<std::string> joinedWarnings(const ReadReport& report) {
    std::string text = report.warningText();
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

// Runs without the GIL: the path is converted before, the result after.
PythonProfile load(const std::filesystem::path& path) {
    const std::string file = path.string();
    LoadedProfile loaded = loadProfileWithReport(file);
    return PythonProfile{std::make_shared<const Profile>(std::move(loaded.profile)),
                         joinedWarnings(loaded.report), file};
}

// Any array-like of real numbers, taken as doubles and rounded to single
// precision sample by sample, as the reader rounds what it reads.
PythonProfile fromHeights(const py::array_t<double, py::array::c_style | py::array::forcecast>& heights,
                          double xStep, double xStart) {
    if (heights.ndim() != 1) {
        throw py::value_error("heights must be one-dimensional, not " + std::to_string(heights.ndim()) +
                              "-dimensional");
    }
    std::vector<float> samples(static_cast<std::size_t>(heights.shape(0)));
    const double* source = heights.data();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(source[i]);
    }
    return PythonProfile{std::make_shared<const Profile>(std::move(samples), xStep, xStart), std::nullopt,
                         std::nullopt};
}

py::str describe(const PythonProfile& p) {
    const py::str from = p.path ? py::str(", path={!r}").format(fileName(*p.path)) : py::str("");
    return py::str("nuvek.Profile({} samples, x_step={!r}, x_start={!r}{})")
        .format(p.profile->values.size(), p.profile->xStep, p.profile->xStart, from);
}

constexpr const char* kProfileDoc = R"(An evenly sampled profile: sample i lies at x = x_start + i * x_step.

A Profile never changes once made. It comes from nuvek.load(path) or from
heights in memory, nuvek.Profile(heights, x_step, x_start=0.0).)";

constexpr const char* kInitDoc = R"(Builds a profile from heights in memory.

heights: any one-dimensional array-like of real numbers (a NumPy array or
    a view of one with any stride, a list, ...). Each height is taken as a
    double and rounded to single precision, as the file reader rounds the
    heights it reads, so the same values give the same score as from a
    file; a longdouble is so rounded to double first, then to single.
x_step: x distance between neighbouring samples.
x_start: x of the first sample.

Nothing is checked here: a profile the analysis cannot score (too few
samples, a spacing that is not positive, heights that are not finite, ...)
is refused with nuvek.ProfileError when it is scored.)";

constexpr const char* kHeightsDoc = R"(The heights as a read-only numpy.float32 array.

The array is a view of the profile's own samples, not a copy: it keeps them
alive after the Profile is gone, and cannot be made writeable.)";

constexpr const char* kLoadDoc = R"(Reads a profile file: whitespace-separated x y pairs.

The y values become the heights (rounded to single precision); the first and
the last x give x_start and x_step. Reading stops at the first pair that does
not convert; the pairs before it are kept and Profile.warning says where it
stopped (and, as well, whether the x values were not evenly spaced).

Raises FileNotFoundError when the file does not exist, and nuvek.ProfileError
(code "CannotOpen" or "CannotRead") when it cannot be opened or read, such as
a folder. The GIL is released while the file is read.)";

}  // namespace

void bindProfile(py::module_& module) {
    py::class_<PythonProfile>(module, "Profile", kProfileDoc)
        .def(py::init(&fromHeights), py::arg("heights"), py::arg("x_step"), py::arg("x_start") = 0.0,
             kInitDoc)
        .def_property_readonly(
            "heights",
            [](const PythonProfile& p) {
                return readOnlyView(p.profile->values.data(), p.profile->values.size(), p.profile);
            },
            kHeightsDoc)
        .def_property_readonly(
            "x_start", [](const PythonProfile& p) { return p.profile->xStart; }, "x of the first sample.")
        .def_property_readonly(
            "x_step", [](const PythonProfile& p) { return p.profile->xStep; },
            "x distance between neighbouring samples.")
        .def_property_readonly(
            "warning", [](const PythonProfile& p) { return p.warning; },
            "None, or the reader's warnings joined by \"; \": reading stopped before the end of the "
            "file, x values that are not evenly spaced. Always None for a profile built from heights.")
        .def_property_readonly(
            "path",
            [](const PythonProfile& p) {
                return p.path ? py::object(fileName(*p.path)) : py::object(py::none());
            },
            "The file the profile was read from, or None for one built from heights.")
        .def(
            "__len__", [](const PythonProfile& p) { return p.profile->values.size(); },
            "The number of samples.")
        .def("__repr__", &describe);

    module.def("load", &load, py::arg("path"), py::call_guard<py::gil_scoped_release>(), kLoadDoc);
}

}  // namespace nuvek::python
