/*
 * Makes nuvek.Profile objects, either from a file through load or from heights in memory through
 * fromHeights, and turns the reading keywords into ReadOptions. Both routes end in a
 * PythonProfile, whose samples sit behind a shared pointer to const; the properties bound at the
 * end read from it. Only the file route fills in path and read report, so the properties that
 * depend on them give None, or an empty dict, for heights. The keywords pass as text through the
 * library's own option parsers, and a value they refuse raises ValueError.
 */
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "nuvek/ProfileReader.h"
#include "nuvek/ReadingOptions.h"
#include "python/Bindings.h"

namespace nuvek::python {
namespace {

// No warnings gives an empty text, which becomes None in Profile.warning, so Python code can test
// the property for truth or against None alike.
std::optional<std::string> joinedWarnings(const ReadReport& report) {
    std::string text = report.warningText();
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

// Runs without the GIL: the path is converted before, the result after.
PythonProfile load(const std::filesystem::path& path, const std::string& format,
                   const std::optional<std::string>& columns, const std::optional<std::string>& units,
                   const std::optional<long long>& row, const std::optional<std::string>& delimiter,
                   bool strict, const std::optional<std::string>& fileUnits,
                   const std::optional<long long>& fill, const std::optional<std::string>& uneven) {
    // The same string opens the file and is kept as Profile.path, so the two cannot differ.
    const std::string file = path.string();
    // The options are built before the reader is called, so a bad keyword raises ValueError
    // without the file being opened, even when the file does not exist.
    LoadedProfile loaded = loadProfileWithReport(
        file, readOptionsFor(format, columns, units, row, delimiter, strict, fileUnits, fill, uneven));
    // Only loaded.profile is moved from; the report is a separate member and is still whole when
    // the warnings are joined and when it is copied into the result.
    return PythonProfile{std::make_shared<const Profile>(std::move(loaded.profile)),
                         joinedWarnings(loaded.report), file, loaded.report};
}

// Takes its text by value so that a temporary, such as the result of unitsText(), is moved into
// the optional, not copied.
std::optional<std::string> unlessEmpty(std::string text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}

// Any array-like of real numbers, taken as doubles and rounded to single
// precision sample by sample, as the reader rounds what it reads.
PythonProfile fromHeights(const py::array_t<double, py::array::c_style | py::array::forcecast>& heights,
                          double xStep, double xStart) {
    // Must come before shape(0), which a zero-dimensional array does not have: Profile(3.0, 1.0)
    // arrives here as such an array and gets this message. A 2 by 3 array is refused as well, not
    // flattened.
    if (heights.ndim() != 1) {
        throw py::value_error("heights must be one-dimensional, not " + std::to_string(heights.ndim()) +
                              "-dimensional");
    }
    // An empty array passes and gives a profile of no samples; as the constructor's help says,
    // refusing is left to the scoring.
    std::vector<float> samples(static_cast<std::size_t>(heights.shape(0)));
    // Plain indexing is right because c_style in the parameter type makes pybind11 hand over a
    // contiguous array of doubles. A view with a stride, such as a[::2], is copied into one first.
    const double* source = heights.data();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // One rounding from double to single: 0.1 becomes about 0.10000000149. NaN and infinity
        // pass through unchanged.
        samples[i] = static_cast<float>(source[i]);
    }
    // The three empty fields are the warning, the path and the read report, in the order
    // PythonProfile declares them.
    return PythonProfile{std::make_shared<const Profile>(std::move(samples), xStep, xStart), std::nullopt,
                         std::nullopt, std::nullopt};
}

py::str describe(const PythonProfile& p) {
    // The path part is formatted on its own and then inserted as an argument, so braces in a file
    // name are not taken for placeholders. A profile of three samples read from a.txt with step
    // 0.5 shows as nuvek.Profile(3 samples, x_step=0.5, x_start=0.0, path='a.txt'); one built from
    // heights ends after x_start.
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

// The defaults described here are set by the py::arg list in bindProfile, so a change to either
// has to be made in both.
constexpr const char* kLoadDoc = R"(Reads a profile file, in the format its content shows.

format: "auto" (the default: a zip is X3P, a "Scan Data" line before the
    rows a stylus export, a first line of numbers x y pairs, anything else
    delimited text), "xy" (whitespace-separated x y pairs, as the nuvek tool
    reads them), "text", "dektak" or "x3p".
columns: the x and y columns of a text file, "X,Y", each a number from 1 or
    a header name; chosen from the header and the data when not given.
units: "m", "mm", "um" or "nm": score in this unit; lengths declared in
    another are converted, and a file that declares none is refused. X3P
    files (in metres) need it.
row: the row (Y index from 0) of an X3P surface.
delimiter: ",", ";", "tab" or "space"; found from the rows when not given.
file_units: "m", "mm", "um" or "nm", or "X,HEIGHT" such as "mm,um": the
    unit of the file's numbers where the file declares none (a file that
    declares another is refused, code "UnitsDisagree"); with units= they are
    then converted; Profile.units then says the unit was given.
strict: True refuses (code "WarningRefused") a file whose reading gives a
    warning, instead of reading it with Profile.warning set.
fill: None, or K as nuvek-batch --fill K. Invalid points are heights that
    are not finite and points an X3P validity map marks. Without fill a
    profile holding any is refused (an X3P row naming how many and the
    first). With fill=K the invalid points before the first valid one and
    after the last are dropped (x_start moves to the first valid point), and
    each interior run of at most K invalid points between valid neighbours a
    and b gets at index i the height y[a] + (y[b] - y[a]) * ((i - a) / (b - a)),
    computed in double and rounded to single precision once; a longer run
    refuses the profile, naming it. Profile.findings["fill"] says what was
    done.
uneven: what becomes of a file whose x leave the even grid that its first
    and last x fix: None refuses it (code "XNotEven", the message naming the
    pair, its x and the grid's); "score" scores the heights on that grid, as
    the nuvek tool does, with Profile.warning set; "resample" interpolates the
    heights linearly onto it (in double, each rounded to single precision
    once; x must increase), and Profile.warning and Profile.findings say so.
    A stylus export's x that lie on the grid its Scan Length and Sample
    Count state, within the digits they are written with, are even (a
    0.15625 grid written to one decimal); the profile keeps the grid of its
    first and last x.

The y values become the heights (rounded to single precision); the first and
the last x give x_start and x_step. Reading stops at the first row that does
not convert; the rows before it are kept and Profile.warning says where it
stopped.
Profile.format, Profile.units and Profile.findings say what was read.

Raises FileNotFoundError when the file does not exist, nuvek.ProfileError
(code "CannotOpen" or "CannotRead") when it cannot be opened or read, such as
a folder, and nuvek.ProfileError with the reason's code ("NoData",
"ColumnsUnclear", "UnitsUndeclared", "UnitsRequired", "RowRequired",
"Malformed", "ChecksumMismatch", "FormatNotBuilt", "WarningRefused",
"UnitsDisagree", "XNotEven") when it cannot be read as asked. The GIL is released while
the file is read.)";

}  // namespace

namespace {

// One keyword's value, as the command line would take it, into `read`.
void take(const ReadingOption& option, const std::string& text, ReadOptions& read) {
    // A refused text raises ValueError in the option's own keyword wording. No GIL is needed for
    // the throw, which matters because load runs without it.
    if (!option.parse(text, read)) {
        throw py::value_error(option.keywordRefusal(text));
    }
}
// None leaves `read` as it was, so the value set before stays in force. The inner call passes a
// std::string, which picks the overload above and does not come back here.
void take(const ReadingOption& option, const std::optional<std::string>& text, ReadOptions& read) {
    if (text) {
        take(option, *text, read);
    }
}
// Numbers are written out as decimal text so that they meet the same parser as the command line's:
// row=3 goes in as "3" and row=-1 as "-1", and the parser decides whether to accept it.
void take(const ReadingOption& option, const std::optional<long long>& number, ReadOptions& read) {
    if (number) {
        take(option, std::to_string(*number), read);
    }
}

}  // namespace

// Options are taken in a fixed order and the first one refused ends the call: with both format and
// units wrong, the ValueError is about format. Each None leaves the field at its starting value.
ReadOptions readOptionsFor(const std::string& format, const std::optional<std::string>& columns,
                           const std::optional<std::string>& units, const std::optional<long long>& row,
                           const std::optional<std::string>& delimiter, bool strict,
                           const std::optional<std::string>& fileUnits, const std::optional<long long>& fill,
                           const std::optional<std::string>& uneven) {
    ReadOptions options;
    // Set before the uneven keyword is taken, so that None means refusal whatever ReadOptions
    // starts with, while a given value can still replace it.
    options.uneven = UnevenX::Refuse;
    take(reading::format, format, options);
    take(reading::columns, columns, options);
    take(reading::units, units, options);
    take(reading::row, row, options);
    take(reading::delimiter, delimiter, options);
    take(reading::uneven, uneven, options);
    take(reading::fileUnits, fileUnits, options);
    // Already a bool, so there is no text to parse or refuse.
    options.strict = strict;
    take(reading::fill, fill, options);
    return options;
}

// Parses into a scratch ReadOptions because the parser works on a whole one; only its rows are
// handed back, for score_files to put into its own options.
RowSelection rowsFor(const std::string& rows) {
    ReadOptions options;
    take(reading::rows, rows, options);
    // Reached only when the text was accepted, since take throws otherwise. The dereference counts
    // on the parser setting rows whenever it accepts.
    return *options.rows;
}

// Profile is registered before load so that load's signature can show the Python class name. The
// constructor runs with the GIL held, as it reads a NumPy array; only load releases it.
void bindProfile(py::module_& module) {
    py::class_<PythonProfile>(module, "Profile", kProfileDoc)
        .def(py::init(&fromHeights), py::arg("heights"), py::arg("x_step"), py::arg("x_start") = 0.0,
             kInitDoc)
        .def_property_readonly(
            "heights",
            [](const PythonProfile& p) {
                // The owner passed is the shared pointer to the samples, not the Python object, so
                // `h = nuvek.load(p).heights` stays valid after the Profile is collected. The view
                // depends on the samples never being resized, which the pointer to const keeps to.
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
                // Both branches are wrapped in py::object because the conditional operator needs
                // one common type for a str and None.
                return p.path ? py::object(fileName(*p.path)) : py::object(py::none());
            },
            "The file the profile was read from, or None for one built from heights.")
        .def_property_readonly(
            "format",
            [](const PythonProfile& p) {
                // The read report is absent for heights, so it must be tested before it is
                // dereferenced; the units and findings properties do the same.
                return p.read ? std::optional<std::string>(formatName(p.read->format)) : std::nullopt;
            },
            "The format the file was read in (\"xy\", \"text\", \"dektak\", \"x3p\"); None for heights.")
        .def_property_readonly(
            "units",
            [](const PythonProfile& p) { return p.read ? unlessEmpty(p.read->unitsText()) : std::nullopt; },
            "The unit of the lengths (\"um\"; \"mm/um\" for x and heights in two units): the one units= "
            "converted to, or the one the file declares; None if none.")
        .def_property_readonly(
            "findings",
            [](const PythonProfile& p) {
                // A new dict is built at each access, so changing the one returned leaves the
                // profile as it was.
                py::dict found;
                if (p.read) {
                    for (const auto& [name, value] : p.read->findings()) {
                        // If a name came up twice, the later value would replace the earlier one.
                        found[py::str(name)] = value;
                    }
                }
                return found;
            },
            "What the reader found and did, name to text: format, encoding, delimiter, header lines, "
            "columns, count line, units, conversion, and the parameters of the file. Empty for heights.")
        .def(
            "__len__", [](const PythonProfile& p) { return p.profile->values.size(); },
            "The number of samples.")
        .def("__repr__", &describe);

    // The py::arg list must follow the parameter order of load, since pybind11 pairs them by
    // position. Everything but path is passed by name. The guard releases the GIL only around load
    // itself: the path is converted before it, and the PythonProfile becomes a Python object after
    // the GIL is back.
    module.def("load", &load, py::arg("path"), py::kw_only(), py::arg("format") = "auto",
               py::arg("columns") = py::none(), py::arg("units") = py::none(), py::arg("row") = py::none(),
               py::arg("delimiter") = py::none(), py::arg("strict") = false,
               py::arg("file_units") = py::none(), py::arg("fill") = py::none(),
               py::arg("uneven") = py::none(), py::call_guard<py::gil_scoped_release>(), kLoadDoc);
}

}  // namespace nuvek::python
