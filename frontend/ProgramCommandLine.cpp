/*
 * Wraps a CLI11 parser so that a run either goes on or ends with a status. Options are added
 * through parser() first; parse() then turns CLI11's exceptions into text on the given streams and
 * a status. An error thrown by an option's callback while parsing takes the same way out as one of
 * CLI11's own.
 */
#include "frontend/ProgramCommandLine.h"

#include <charconv>
#include <ostream>
#include <utility>

#include "nuvek/Version.h"

namespace nuvek::frontend {

std::size_t wholeNumber(const std::string& option, const std::string& text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first character that is no digit: "12x" yields 12 with `end` at the x,
    // so only the comparison with the text's end refuses it. A number too large for size_t sets
    // `error`.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw CLI::ValidationError(option + " needs a whole number, not \"" + text + "\"");
    }
    return value;
}

// program_ is declared before app_, so it already holds the moved name when app_ is built from it.
ProgramCommandLine::ProgramCommandLine(std::string program, const std::string& description,
                                       const std::string& footer)
    : program_(std::move(program)), app_(description, program_) {
    app_.footer(footer);
    // A path such as /data/a.prof is a path on Windows too (the current drive's), not a /option.
    app_.allow_windows_style_options(false);
    app_.set_version_flag("--version", program_ + " version " + kVersion, "Print the version line and exit");
}

void ProgramCommandLine::addThreshold(AnalysisOptions& analysis, const std::string& help) {
    app_.add_flag("--threshold", analysis.thresholded, help);
}

std::optional<int> ProgramCommandLine::parse(int argc, const char* const* argv, std::ostream& out,
                                             std::ostream& err) {
    try {
        // CLI11 derives its help and version requests from ParseError, so their handlers must
        // stand before the general one; behind it, --help would end with status 2.
        app_.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app_.help() << std::flush;
        return 0;
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << std::endl;
        return 0;
    } catch (const CLI::ParseError& error) {
        return usageError(error.what(), err);
    }
    return std::nullopt;
}

int ProgramCommandLine::usageError(const std::string& what, std::ostream& err) const {
    err << program_ << ": " << what << "\nTry '" << program_ << " --help' for more information." << std::endl;
    return kUsageStatus;
}

}  // namespace nuvek::frontend
