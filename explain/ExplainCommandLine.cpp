#include "ExplainCommandLine.h"

#include <charconv>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "CsvReport.h"
#include "Explanation.h"
#include "HtmlReport.h"
#include "JsonReport.h"
#include "Summary.h"
#include "nuvek/Error.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/Version.h"

namespace nuvek::explain {
namespace {

constexpr std::string_view kUsage =
    "Usage: nuvek-explain PROFILE [--threshold] [--html FILE] [--json FILE] [--csv PREFIX] [--top K]\n"
    "       nuvek-explain --help | --version\n";

constexpr std::string_view kHelp =
    "Shows where the score of a profile comes from: the bands, the extrema that count and their share.\n"
    "Without an output option, prints a summary on standard output.\n"
    "  --threshold     stop the weighted sum at the first magnitude below 0.05, as nuvek does\n"
    "  --html FILE     write a self-contained page with the plots and the largest contributions\n"
    "  --json FILE     write the whole analysis as JSON\n"
    "  --csv PREFIX    write PREFIX.signals.csv and PREFIX.ranking.csv\n"
    "  --top K         how many of the largest contributions to show (default 10)\n"
    "  --help          print this help\n"
    "  --version       print the version\n";

struct Arguments {
    std::string profile;
    bool thresholded = false;
    std::optional<std::string> html, json, csv;
    std::size_t top = 10;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::size_t parseCount(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw UsageError("--top needs a whole number, not \"" + std::string(text) + "\"");
    }
    return value;
}

Arguments parseArguments(int argc, const char* const* argv) {
    Arguments parsed;
    bool haveProfile = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw UsageError(std::string(arg) + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--threshold") {
            parsed.thresholded = true;
        } else if (arg == "--html") {
            parsed.html = value();
        } else if (arg == "--json") {
            parsed.json = value();
        } else if (arg == "--csv") {
            parsed.csv = value();
        } else if (arg == "--top") {
            parsed.top = parseCount(value());
        } else if (arg.starts_with("--")) {
            throw UsageError("unknown option " + std::string(arg));
        } else if (haveProfile) {
            throw UsageError("one profile at a time, not also " + std::string(arg));
        } else {
            parsed.profile = arg;
            haveProfile = true;
        }
    }
    if (!haveProfile) {
        throw UsageError("no profile given");
    }
    return parsed;
}

void writeFile(const std::string& path, const std::function<void(std::ostream&)>& write) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) {
        write(file);
        file.close();
    }
    if (!file) {
        throw WriteError("Could not write output file: " + path);
    }
}

int explain(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    const LoadedProfile loaded = loadProfileWithReport(arguments.profile);
    for (const std::string& warning : loaded.report.warnings()) {
        err << "Warning: " << warning << std::endl;
    }
    AnalysisOptions options;
    options.thresholded = arguments.thresholded;
    const Explanation explanation = explainProfile(arguments.profile, loaded.profile, options);
    if (arguments.json) {
        writeFile(*arguments.json, [&](std::ostream& o) { writeJson(o, explanation); });
    }
    if (arguments.csv) {
        writeFile(*arguments.csv + ".signals.csv", [&](std::ostream& o) { writeSignalsCsv(o, explanation); });
        writeFile(*arguments.csv + ".ranking.csv", [&](std::ostream& o) { writeRankingCsv(o, explanation); });
    }
    if (arguments.html) {
        writeFile(*arguments.html, [&](std::ostream& o) { writeHtml(o, explanation, arguments.top); });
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
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        out << kUsage << kHelp;
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        out << "nuvek-explain version " << kVersion << '\n';
        return 0;
    }
    try {
        return explain(parseArguments(argc, argv), out, err);
    } catch (const UsageError& error) {
        err << "nuvek-explain: " << error.what() << '\n' << kUsage;
        return 2;
    } catch (const Error& error) {
        err << "Exception: " << error.what() << std::endl;
    } catch (const WriteError& error) {
        err << "Exception: " << error.what() << std::endl;
    } catch (...) {
        err << "Exception." << std::endl;
    }
    return 1;
}

}  // namespace nuvek::explain
