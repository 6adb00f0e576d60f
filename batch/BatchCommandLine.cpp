#include "BatchCommandLine.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Inputs.h"
#include "ProgramCommandLine.h"
#include "Progress.h"
#include "RowFormat.h"
#include "RowSink.h"
#include "nuvek/ScoreFiles.h"

namespace nuvek::batch {
namespace {

std::atomic<bool> stopRequested{false};
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void onStopSignal(int signal) {
    stopSignal = signal;
    stopRequested.store(true);
}

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a blocked write returns and the batch winds down
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed pipe is an output failure like any other, reported and counted.
    std::signal(SIGPIPE, SIG_IGN);
}

constexpr const char* kFooter =
    R"(Columns, in order: path, status (scored, refused, unreadable, failed), mean and
score (six significant digits, as nuvek prints them), mean_exact and
score_exact (%.17g: they read back to the same double), samples, x_step,
warning (the reader's warnings, such as an early stop), message (why the
file was not scored), thresholded (yes or no). TSV writes a tab, line feed, carriage
return or backslash inside a field as \t, \n, \r or \\. CSV follows RFC 4180.
JSON Lines writes numbers as numbers, thresholded as true or false and null
where a value is missing.

Exit status: 0 every input scored; 1 at least one input not scored (every
row is still written), or a folder gave no file matching --pattern; 2 usage
error, or the output could not be written.
SIGINT or SIGTERM: the output keeps only whole rows, standard error says how
many inputs were not finished, and the program ends by that signal.)";

// A PATH of - is the profile on standard input, as for nuvek.
constexpr const char* kStandardInput = "-";

struct Settings {
    BatchOptions batch;
    RowFormat format = RowFormat::Tsv;
    std::string output;
    std::optional<std::string> filesFrom;
    std::string pattern = "*.prof";
    bool quiet = false;
    std::vector<std::string> paths;
};

// Parses the arguments; a status when the run ends here (help, version, usage error).
std::optional<int> parse(int argc, const char* const* argv, Settings& settings) {
    frontend::ProgramCommandLine commandLine(
        "nuvek-batch", "Scores many surface profiles at once: one row per input, in input order.", kFooter);
    CLI::App& app = commandLine.parser();
    commandLine.addThreshold(
        settings.batch.analysis,
        "Stop each weighted sum at the first magnitude below 0.05, as nuvek --threshold");
    app.add_option("--jobs", settings.batch.jobs,
                   "Files scored at once (default: the processors this process may run on)")
        ->check(CLI::Range(1u, 4096u))
        ->type_name("N");
    std::string format = "tsv";
    app.add_option("--format", format, "Output format: tsv (default), csv or jsonl")
        ->check(CLI::IsMember({"tsv", "csv", "jsonl"}))
        ->type_name("tsv|csv|jsonl");
    app.add_option(
           "--output", settings.output,
           "Write the rows to FILE, which appears only when the run completes (default: standard output)")
        ->type_name("FILE");
    app.add_option("--files-from", settings.filesFrom,
                   "Read more inputs from FILE (- for standard input), one path a line, after the PATHs")
        ->type_name("FILE|-");
    app.add_option("--pattern", settings.pattern,
                   "The files taken from a folder, a shell pattern matched against their names, or with a / "
                   "against their paths below the folder, ** for any number of folders (default: *.prof)")
        ->type_name("GLOB");
    app.add_flag("--quiet", settings.quiet, "No progress line and no closing count of files not scored");
    app.add_option("PATH", settings.paths,
                   "A profile file, - for the profile on standard input, or a folder searched recursively "
                   "for files matching --pattern");
    if (const std::optional<int> status = commandLine.parse(argc, argv, std::cout, std::cerr)) {
        return status;
    }
    settings.format = format == "csv"     ? RowFormat::Csv
                      : format == "jsonl" ? RowFormat::Jsonl
                                          : RowFormat::Tsv;
    if (settings.paths.empty() && !settings.filesFrom) {
        return commandLine.usageError("no inputs: give PATHs or --files-from", std::cerr);
    }
    // Standard input holds one stream: one profile, or the file list.
    const auto fromStandardInput = std::count(settings.paths.begin(), settings.paths.end(), kStandardInput);
    if (fromStandardInput > 1) {
        return commandLine.usageError("- (standard input) can be given once", std::cerr);
    }
    if (fromStandardInput == 1 && settings.filesFrom == kStandardInput) {
        return commandLine.usageError("- and --files-from - cannot both read standard input", std::cerr);
    }
    return std::nullopt;
}

// A folder that gave no file is said, as the rows cannot say it: a pattern
// that matches nothing, or files named otherwise than the pattern expects.
void reportFolderWithoutMatch(const std::string& folder, const std::string& pattern) {
    std::cerr << "nuvek-batch: no file in " << folder
              << (pattern.find('/') == std::string::npos ? " has a name" : " has a path below it")
              << " matching --pattern \"" << pattern << '"' << std::endl;
}

// The inputs in row order; nullopt after reporting a file list that cannot be
// read. Marks the input that reads standard input in settings.batch, and
// counts the folders that gave no file after saying which they are.
std::optional<std::vector<std::string>> gatherInputs(Settings& settings, std::size_t& foldersWithoutMatch) {
    ExpandedInputs expanded = expandArguments(settings.paths, settings.pattern);
    std::vector<std::string>& inputs = expanded.paths;
    // A folder's files are named below it, so the one input that is exactly
    // "-" is the PATH; a "-" in a file list, added below, is a file of that name.
    const auto dash = std::find(inputs.begin(), inputs.end(), kStandardInput);
    if (dash != inputs.end()) {
        settings.batch.standardInput = static_cast<std::size_t>(dash - inputs.begin());
    }
    if (settings.filesFrom) {
        const std::string& list = *settings.filesFrom;
        std::vector<std::string> listed;
        if (list == "-") {
            listed = readPathList(std::cin);
        } else {
            std::ifstream in(list);
            if (!in) {
                std::cerr << "nuvek-batch: cannot read the file list " << list << ": " << std::strerror(errno)
                          << std::endl;
                return std::nullopt;
            }
            listed = readPathList(in);
        }
        inputs.insert(inputs.end(), std::make_move_iterator(listed.begin()),
                      std::make_move_iterator(listed.end()));
    }
    for (const std::string& folder : expanded.foldersWithoutMatch) {
        reportFolderWithoutMatch(folder, settings.pattern);
    }
    foldersWithoutMatch = expanded.foldersWithoutMatch.size();
    return std::move(inputs);
}

std::string unfinished(std::size_t written, std::size_t total) {
    return std::to_string(total - written) + " of " + std::to_string(total) + " inputs not finished";
}

}  // namespace

BatchOutcome runBatch(int argc, const char* const* argv) {
    Settings settings;
    if (const std::optional<int> status = parse(argc, argv, settings)) {
        return {*status, 0};
    }
    installSignalHandlers();
    std::size_t foldersWithoutMatch = 0;
    const std::optional<std::vector<std::string>> inputs = gatherInputs(settings, foldersWithoutMatch);
    if (!inputs) {
        return {2, 0};
    }
    std::optional<RowSink> sink;
    try {
        sink.emplace(settings.output.empty() ? RowSink::standardOutput()
                                             : RowSink::replacing(settings.output));
    } catch (const std::exception& error) {
        std::cerr << "nuvek-batch: " << error.what() << std::endl;
        return {2, 0};
    }

    const bool terminal = isatty(STDERR_FILENO) == 1;
    // Rows on the same terminal would land inside the progress line.
    const bool sharedTerminal = terminal && settings.output.empty() && isatty(STDOUT_FILENO) == 1;
    Progress progress(terminal && !settings.quiet, inputs->size());
    std::size_t notScored = 0;
    std::size_t done = 0;
    if (sink->writeHeader(headerLine(settings.format)) && !stopRequested.load()) {
        scoreFiles(
            *inputs, settings.batch,
            [&](const FileResult& result) {
                if (sharedTerminal) {
                    progress.finish();
                }
                if (!sink->writeRow(formatRow(result, settings.format))) {
                    stopRequested.store(true);
                    return;
                }
                ++done;
                notScored += result.status == FileStatus::Scored ? 0 : 1;
                progress.update(done, notScored);
            },
            &stopRequested);
    }
    progress.finish();

    const std::size_t total = inputs->size();
    if (sink->failed()) {
        std::cerr << "nuvek-batch: " << sink->failure() << ": " << unfinished(sink->rowsWritten(), total)
                  << std::endl;
        return {2, 0};
    }
    if (stopSignal != 0) {
        const int signal = stopSignal;
        std::cerr << "nuvek-batch: interrupted by SIG" << sigabbrev_np(signal) << ": "
                  << unfinished(sink->rowsWritten(), total)
                  << (settings.output.empty() ? "" : "; " + settings.output + " was not written")
                  << std::endl;
        sink.reset();  // removes the temporary
        return {2, signal};
    }
    if (!sink->commit()) {
        std::cerr << "nuvek-batch: " << sink->failure() << ": " << settings.output << " was not written"
                  << std::endl;
        return {2, 0};
    }
    if (notScored > 0 && !settings.quiet) {
        std::cerr << "nuvek-batch: " << notScored << " of " << total << " inputs not scored" << std::endl;
    }
    return {notScored > 0 || foldersWithoutMatch > 0 ? 1 : 0, 0};
}

}  // namespace nuvek::batch
