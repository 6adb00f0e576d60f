#include "ProgramCommandLine.h"

#include <ostream>
#include <utility>

#include "nuvek/Version.h"

namespace nuvek::frontend {

ProgramCommandLine::ProgramCommandLine(std::string program, const std::string& description,
                                       const std::string& footer)
    : program_(std::move(program)), app_(description, program_) {
    app_.footer(footer);
    app_.set_version_flag("--version", program_ + " version " + kVersion, "Print the version line and exit");
}

void ProgramCommandLine::addThreshold(AnalysisOptions& analysis, const std::string& help) {
    app_.add_flag("--threshold", analysis.thresholded, help);
}

std::optional<int> ProgramCommandLine::parse(int argc, const char* const* argv, std::ostream& out,
                                             std::ostream& err) {
    try {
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
