/*
 * Runs nuvek-explain: reads the arguments, loads and analyses the profile, and hands the result to
 * the report writers. runExplain parses into one Arguments object, which explain then reads; with
 * --rows it first tries explainRows, and takes the single-profile path when that gives no status.
 * Both paths write the chosen files, or the summary when none is chosen. Errors thrown on the way
 * reach runExplain, which turns them into a message and exit status 1.
 */
#include "explain/ExplainCommandLine.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/FileSystem.h"
#include "explain/CsvReport.h"
#include "explain/Explanation.h"
#include "explain/HtmlReport.h"
#include "explain/JsonReport.h"
#include "explain/Summary.h"
#include "explain/SurfacePage.h"
#include "frontend/ProgramCommandLine.h"
#include "frontend/ReadCommandLine.h"
#include "nuvek/AnalysisOptions.h"
#include "nuvek/Error.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/ScoreFiles.h"

namespace nuvek::explain {
namespace {

constexpr const char* kDescription =
    "Shows where the score of a profile comes from: the bands, the extrema that count and their share.";

constexpr const char* kFooter =
    R"(Without an output option, prints a summary on standard output: nuvek's result
line, the weighted sum S, each band's share of S and the K largest
contributions. The output options can be combined.

With --rows on an X3P surface: every row chosen is scored (each as --row
scores it), and the summary, the page, the JSON and the CSV (PREFIX.rows.csv,
and the signals and ranking of the worst row) show the score of each row,
the refused ones with why, and below them the worst row (of the highest
score) explained as a profile.

Exit status: 0 the summary or the files were written; 1 the profile was
refused or could not be read, or an output file could not be written; 2 usage
error.)";

// An output option left unset means that report is not wanted; with all three unset the summary is
// printed. The defaults of top and zoom are repeated in the help texts, so change both together.
struct Arguments {
    std::string profile;
    AnalysisOptions analysis;
    ReadOptions read;
    std::optional<std::string> html, json, csv;
    std::size_t top = 10;
    std::size_t zoom = 3;
};

// A type of its own lets runExplain print the message; a plain std::runtime_error would end in its
// catch-all, which prints only a bare line.
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A status when the run ends here (help, version, usage error).
std::optional<int> parseArguments(int argc, const char* const* argv, Arguments& arguments, std::ostream& out,
                                  std::ostream& err) {
    frontend::ProgramCommandLine commandLine("nuvek-explain", kDescription, kFooter);
    CLI::App& app = commandLine.parser();
    commandLine.addThreshold(arguments.analysis,
                             "Stop the weighted sum at the first magnitude below 0.05, as nuvek --threshold");
    // The options are bound to arguments by reference and filled during parse, so the object has
    // to outlive that call.
    app.add_option("--html", arguments.html,
                   "Write a self-contained page with the plots and the largest contributions to FILE")
        ->type_name("FILE");
    app.add_option("--json", arguments.json, "Write the whole analysis as JSON to FILE")->type_name("FILE");
    app.add_option("--csv", arguments.csv, "Write PREFIX.signals.csv and PREFIX.ranking.csv")
        ->type_name("PREFIX");
    app.add_option_function<std::string>(
           "--top",
           [&arguments](const std::string& text) { arguments.top = frontend::wholeNumber("--top", text); },
           "How many of the largest contributions to show (default 10)")
        ->type_name("K");
    frontend::addReadOptions(app, arguments.read);
    app.add_option_function<std::string>(
           "--zoom",
           [&arguments](const std::string& text) { arguments.zoom = frontend::wholeNumber("--zoom", text); },
           "How many of the largest contributions get a close-up on the page (default 3)")
        ->type_name("N");
    app.add_option("PROFILE", arguments.profile, "The profile file to explain, - for standard input")
        ->required();
    if (const std::optional<int> status = commandLine.parse(argc, argv, out, err)) {
        return status;
    }
    // The rows path can read the file by name more than once: to score the rows and again to load
    // the worst one alone.
    if (arguments.read.rows && arguments.profile == "-") {
        return commandLine.usageError("--rows needs a PROFILE file: standard input is read once", err);
    }
    return std::nullopt;
}

void writeFile(const std::string& path, const std::function<void(std::ostream&)>& write) {
    // Binary mode keeps the line ends as written on every platform.
    std::ofstream file(detail::nativePath(path), std::ios::binary | std::ios::trunc);
    if (file) {
        write(file);
        // Closing before the test flushes the buffer, so a disk that fills up at the last moment
        // is still reported. A file that did not open skips the writer and meets the same test.
        file.close();
    }
    if (!file) {
        throw WriteError("Could not write output file: " + path);
    }
}

// A PROFILE of - is read from standard input, as nuvek reads it; the reports name it -.
LoadedProfile load(const std::string& profile, const ReadOptions& read) {
    return profile == "-" ? readProfile(stdin, profile, read) : loadProfileWithReport(profile, read);
}

// --rows on a surface: every row scored from one read, then the worst row
// read alone and explained. A file that is not a surface gives nullopt: it
// is explained as a profile.
std::optional<int> explainRows(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    BatchOptions batch;
    batch.analysis = arguments.analysis;
    batch.read = arguments.read;
    SurfaceExplanation surface;
    surface.path = arguments.profile;
    surface.options = arguments.analysis;
    surface.rows = scoreFileRows(arguments.profile, batch);
    // A single result without a row number means the file is not a surface. If it was refused,
    // that is final; if it was scored, nullopt sends explain on to load it as a profile.
    if (surface.rows.size() == 1 && !surface.rows.front().row) {
        const FileResult& only = surface.rows.front();
        if (only.status != FileStatus::Scored) {
            err << "Exception: " << only.message << std::endl;
            return 1;
        }
        return std::nullopt;
    }
    surface.summary = summarizeRows(surface.rows);
    if (surface.summary.worstRow) {
        // A copy, so the other read options hold for this read as they did for the scoring; rows
        // is cleared so that one row alone is asked for.
        ReadOptions one = arguments.read;
        one.rows.reset();
        one.row = surface.summary.worstRow;
        LoadedProfile loaded = loadProfileWithReport(arguments.profile, one);
        for (const std::string& warning : loaded.report.warnings()) {
            err << "Warning: " << warning << std::endl;
        }
        surface.worst = explainProfile(arguments.profile, std::move(loaded.profile), arguments.analysis);
        // explainProfile does not fill read. Only loaded.profile was moved from, so the report is
        // still whole here.
        surface.worst->read = loaded.report;
    }
    if (arguments.json) {
        writeFile(*arguments.json, [&](std::ostream& o) { writeSurfaceJson(o, surface); });
    }
    if (arguments.csv) {
        writeFile(*arguments.csv + ".rows.csv", [&](std::ostream& o) { writeRowsCsv(o, surface); });
        // Without a worst row there is nothing to explain as a profile, and the rows file is the
        // only CSV written.
        if (surface.worst) {
            writeFile(*arguments.csv + ".signals.csv",
                      [&](std::ostream& o) { writeSignalsCsv(o, *surface.worst); });
            writeFile(*arguments.csv + ".ranking.csv",
                      [&](std::ostream& o) { writeRankingCsv(o, *surface.worst); });
        }
    }
    if (arguments.html) {
        writeFile(*arguments.html,
                  [&](std::ostream& o) { writeSurfaceHtml(o, surface, arguments.top, arguments.zoom); });
    }
    if (!arguments.html && !arguments.json && !arguments.csv) {
        writeSurfaceSummary(out, surface, arguments.top);
        // Output may be buffered, so a failed write may show only after the flush.
        out.flush();
        if (!out) {
            throw WriteError("Could not write the summary");
        }
    }
    // Checked after the reports are written, so they are there to show the refused rows although
    // the run ends with status 1.
    if (!surface.worst) {
        err << "Exception: no row of " << arguments.profile << " could be scored" << std::endl;
        return 1;
    }
    return 0;
}

int explain(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.read.rows) {
        if (const std::optional<int> status = explainRows(arguments, out, err)) {
            return *status;
        }
    }
    LoadedProfile loaded = load(arguments.profile, arguments.read);
    // Warnings go to err, which keeps them out of a summary piped from out.
    for (const std::string& warning : loaded.report.warnings()) {
        err << "Warning: " << warning << std::endl;
    }
    Explanation explanation =
        explainProfile(arguments.profile, std::move(loaded.profile), arguments.analysis);
    explanation.read = loaded.report;
    // The files are written one after another: if one fails, the exception skips the rest, and
    // those written before it stay.
    if (arguments.json) {
        writeFile(*arguments.json, [&](std::ostream& o) { writeJson(o, explanation); });
    }
    if (arguments.csv) {
        writeFile(*arguments.csv + ".signals.csv", [&](std::ostream& o) { writeSignalsCsv(o, explanation); });
        writeFile(*arguments.csv + ".ranking.csv", [&](std::ostream& o) { writeRankingCsv(o, explanation); });
    }
    if (arguments.html) {
        writeFile(*arguments.html,
                  [&](std::ostream& o) { writeHtml(o, explanation, arguments.top, arguments.zoom); });
    }
    if (!arguments.html && !arguments.json && !arguments.csv) {
        writeSummary(out, explanation, arguments.top);
        out.flush();
        if (!out) {
            throw WriteError("Could not write the summary");
        }
    }
    return 0;
}

}  // namespace

int runExplain(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    try {
        Arguments arguments;
        // Help, version and usage errors end here with the parser's own status, before a profile
        // is loaded.
        if (const std::optional<int> status = parseArguments(argc, argv, arguments, out, err)) {
            return *status;
        }
        return explain(arguments, out, err);
    } catch (const Error& error) {
        err << "Exception: " << error.what() << std::endl;
    } catch (const WriteError& error) {
        err << "Exception: " << error.what() << std::endl;
    } catch (...) {
        // Whatever else is thrown, std::bad_alloc for example, is stopped here and also ends as
        // status 1.
        err << "Exception." << std::endl;
    }
    return 1;
}

}  // namespace nuvek::explain
