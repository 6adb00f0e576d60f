#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>

#include "nuvek/AnalysisOptions.h"

namespace nuvek::frontend {

// The exit status of a run stopped by wrong arguments.
inline constexpr int kUsageStatus = 2;

// A count given to `option` in decimal digits only: CLI11's own conversion
// would take 010 as octal and -1 as the largest count. Throws CLI11's
// validation error, which the parser reports as a usage error.
[[nodiscard]] std::size_t wholeNumber(const std::string& option, const std::string& text);

// The command line of nuvek-batch and nuvek-explain: CLI11's parser with the
// conventions the two programs share, so that a user who knows one knows the
// other. --help prints CLI11's layout on standard output (the description,
// the usage, the options, then the footer); --version prints "<program>
// version <version>"; both end the run with status 0. A usage error prints
// "<program>: <what>" and a line that points to --help on standard error and
// ends the run with status 2. Each program adds its own options to parser().
//
// The parser keeps pointers to the variables its options fill in, so it is
// neither copied nor moved, and lives no longer than they do.
class ProgramCommandLine {
public:
    ProgramCommandLine(std::string program, const std::string& description, const std::string& footer);
    ProgramCommandLine(const ProgramCommandLine&) = delete;
    ProgramCommandLine& operator=(const ProgramCommandLine&) = delete;

    [[nodiscard]] CLI::App& parser() { return app_; }

    // --threshold, the one way these programs set analysis.thresholded.
    void addThreshold(AnalysisOptions& analysis, const std::string& help);

    // Parses the arguments (argc counts the program name). The status to end
    // the run with when it ends here (help, version, usage error); nullopt
    // when the run goes on.
    [[nodiscard]] std::optional<int> parse(int argc, const char* const* argv, std::ostream& out,
                                           std::ostream& err);

    // Reports a usage error found once the arguments are parsed, such as no
    // input at all; returns kUsageStatus.
    int usageError(const std::string& what, std::ostream& err) const;

private:
    std::string program_;
    CLI::App app_;
};

}  // namespace nuvek::frontend
