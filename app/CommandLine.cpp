/*
 * Turns the command line into one scoring run and an exit status. runCommandLine answers the
 * version, help and usage cases itself and passes a path with its options to runAnalysis, which
 * loads the profile, prints the reader's warnings, scores, and writes one result line. Refusals
 * travel as exceptions up to runCommandLine, where they become a message on the error stream and
 * -1. Lines for the output stream end in finishLine, so a failed write changes the status too.
 */
#include "app/CommandLine.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string_view>

#include "nuvek/AnalysisOptions.h"
#include "nuvek/Error.h"
#include "nuvek/Profile.h"
#include "nuvek/ProfileDump.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/ReadOptions.h"
#include "nuvek/Score.h"
#include "nuvek/Version.h"

namespace nuvek {
namespace {

constexpr std::string_view kUsageLine = "Usage: nuvek profilefilepath [--threshold]";
// Where each run leaves its diagnostic copy of the loaded profile.
constexpr const char* kDumpDestination = "/Users/jorby/tmp/nuvek.prof";
// A profile path that names standard input; a file of that name is "./-".
constexpr std::string_view kStandardInput = "-";

// No newline after the last line: finishLine adds it, as it does for the usage line.
constexpr std::string_view kHelpText =
    "Reduces a measured surface profile, a text file of evenly spaced x y pairs,\n"
    "to one score. A path of - reads the profile from standard input.\n"
    "Prints one line on standard output: the path, the mean height and the score,\n"
    "separated by tabs, and a fourth field \"thresholded\" with --threshold (the\n"
    "weighted sum then stops at the first magnitude below 0.05).\n"
    "Exit status 0 after a score, 255 after the usage line or a refusal, which is\n"
    "reported on standard error; warnings there leave the score as it is.\n"
    "nuvek --version prints the version. Manual: man nuvek (man/nuvek.1 in the\n"
    "sources). Many files at once: nuvek-batch, installed beside nuvek.";

// A line that cannot be written (closed stdout, full disk) must not end as success.
int finishLine(std::ostream& out, std::ostream& err, int status) {
    // std::endl also flushes, so a full disk shows in the stream state tested next. That state is
    // sticky: a failure while the text before it was written is caught here as well.
    out << std::endl;
    if (!out) {
        err << "Exception: Could not write the result line" << std::endl;
        return -1;
    }
    return status;
}

// The format in which the companion programs would read a file that nuvek
// refuses: one they score as it is, or one they need an option for.
std::optional<InputFormat> companionFormat(const std::string& path, const AnalysisOptions& options) {
    // Reads the file a second time, now with default ReadOptions. An Error from the load or from
    // checkScorable selects the answer below; any other exception leaves this function and takes
    // the place of the refusal being handled in runAnalysis.
    try {
        const LoadedProfile other = loadProfileWithReport(path, ReadOptions{});
        if (other.report.format == InputFormat::Xy) {
            return std::nullopt;
        }
        checkScorable(other.profile, options);
        return other.report.format;
    } catch (const Error& error) {
        switch (error.code()) {
        case ErrorCode::UnitsRequired:
        case ErrorCode::RowRequired:
            return InputFormat::X3p;
        case ErrorCode::ColumnsUnclear:
            return InputFormat::Text;
        default:
            return std::nullopt;
        }
    }
}

int runAnalysis(const std::string& path, const AnalysisOptions& options, std::ostream& out,
                std::ostream& err) {
    // Outside the try below: a file that fails to load is reported without the hint about the
    // companion programs.
    const LoadedProfile loaded =
        path == kStandardInput ? readProfile(stdin, path) : loadProfileWithReport(path);
    for (const std::string& warning : loaded.report.warnings()) {
        err << "Warning: " << warning << std::endl;
    }
    // Whole before the result line, as when it was written before the analysis.
    DumpInBackground dump(loaded.profile, kDumpDestination);
    ScoreResult result;
    try {
        result = score(loaded.profile, options);
    } catch (const Error&) {
        // Standard input has already been consumed, so it cannot be read again to try other
        // formats.
        if (path != kStandardInput) {
            if (const std::optional<InputFormat> format = companionFormat(path, options)) {
                err << "Warning: " << path << " is read as " << formatName(*format)
                    << " by nuvek-batch and nuvek-explain; nuvek reads only x y pairs" << std::endl;
            }
        }
        // The original refusal goes on to runCommandLine, which prints it after the hint.
        throw;
    }
    dump.finish();
    out << resultLine(path, result, options.thresholded);
    return finishLine(out, err, 0);
}

}  // namespace

std::vector<std::string> narrowArguments(int argc, const char16_t* const* argv) {
    std::vector<std::string> narrowed;
    // A negative argc cast to size_t would become a huge reservation.
    narrowed.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
    for (int a = 0; a < argc; ++a) {
        std::string bytes;
        // Unit 0x0141 becomes byte 0x41, "A"; unit 0x0100 has a zero low byte and ends the
        // argument there.
        for (const char16_t* unit = argv[a]; (*unit & 0xFF) != 0; ++unit) {
            bytes.push_back(static_cast<char>(*unit & 0xFF));
        }
        narrowed.push_back(std::move(bytes));
    }
    return narrowed;
}

int runCommandLine(int argc, const char* const* argv) {
    return runCommandLine(argc, argv, std::cout, std::cerr);
}

int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    try {
        if (argc == 2 && std::string_view(argv[1]) == "--version") {
            out << "NUVEK version " << kVersion;
            return finishLine(out, err, 0);
        }
        if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
            out << kUsageLine << '\n' << kHelpText;
            return finishLine(out, err, 0);
        }
        // Also catches argc 0, so argv[1] is not read below without an argument.
        if (argc != 2 && argc != 3) {
            out << kUsageLine;
            return finishLine(out, err, -1);
        }
        AnalysisOptions options;
        if (argc == 3) {
            const std::string_view second = argv[2];
            // Only the second position counts: "nuvek --threshold a.txt" takes --threshold as the
            // path and warns about a.txt.
            options.thresholded = second == "--threshold";
            // Still ignored, but a typo such as --Threshold must not change the score unnoticed.
            if (!options.thresholded && !second.empty()) {
                err << "Warning: ignored the second argument \"" << second
                    << "\": only --threshold is understood" << std::endl;
            }
        }
        return runAnalysis(argv[1], options, out, err);
    } catch (const Error& error) {
        err << "Exception: " << error.what() << std::endl;
    } catch (...) {
        err << "Exception." << std::endl;
    }
    // Reached only after a caught exception; POSIX keeps the low byte of -1, hence 255.
    return -1;
}

}  // namespace nuvek
