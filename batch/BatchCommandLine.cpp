#include "BatchCommandLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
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
JSON Lines writes numbers as numbers and null where a value is missing.

Exit status: 0 every input scored; 1 at least one input not scored (every
row is still written); 2 usage error, or the output could not be written.
SIGINT or SIGTERM: the output keeps only whole rows, standard error says how
many inputs were not finished, and the program ends by that signal.)";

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
                   "Files scored at once, at most the processors this process may run on (the default)")
        ->check(CLI::Range(1u, 4096u))
        ->type_name("N");
    std::string format = "tsv";
    app.add_option("--format", format, "Output format: tsv (default), csv or jsonl")
        ->check(CLI::IsMember({"tsv", "csv", "jsonl"}))
        ->type_name("tsv|csv|jsonl");
    app.add_option(
           "--output", settings.output,
           "Write the rows to FILE (default: standard output); a regular file appears only when the run "
           "completes, a device or FIFO is written into")
        ->type_name("FILE");
    app.add_option("--files-from", settings.filesFrom,
                   "Read more inputs from FILE (- for standard input), one path a line, after the PATHs")
        ->type_name("FILE|-");
    app.add_option("--pattern", settings.pattern,
                   "Names of the files taken from a folder, a shell pattern (default: *.prof)")
        ->type_name("GLOB");
    app.add_flag("--quiet", settings.quiet, "No progress line and no closing count of files not scored");
    app.add_option("PATH", settings.paths,
                   "A profile file, or a folder searched recursively for files matching --pattern");
    if (const std::optional<int> status = commandLine.parse(argc, argv, std::cout, std::cerr)) {
        return status;
    }
    settings.format = format == "csv"     ? RowFormat::Csv
                      : format == "jsonl" ? RowFormat::Jsonl
                                          : RowFormat::Tsv;
    if (settings.paths.empty() && !settings.filesFrom) {
        return commandLine.usageError("no inputs: give PATHs or --files-from", std::cerr);
    }
    std::error_code ignored;
    if (settings.filesFrom && *settings.filesFrom != "-" &&
        std::filesystem::is_directory(*settings.filesFrom, ignored)) {
        return commandLine.usageError("--files-from: " + *settings.filesFrom +
                                          " is a folder, not a list of paths; give the folder as a PATH",
                                      std::cerr);
    }
    return std::nullopt;
}

// Reads the whole file list (- for standard input) into `text`; false, with
// errno set, when it cannot be read. A stop ends the reading where it is:
// the C++ streams would retry a read a signal interrupted, and wait on a
// silent writer for ever.
bool readList(const std::string& list, std::string& text) {
    const bool standardInput = list == "-";
    const int fd = standardInput ? STDIN_FILENO : open(list.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;  // a FIFO's open interrupted while it waits for a writer, too
    }
    std::array<char, 65536> buffer{};
    int error = 0;
    while (!stopRequested.load()) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            text.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (n == 0 || (errno == EINTR && stopRequested.load())) {
            break;
        } else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    if (!standardInput) {
        close(fd);
    }
    errno = error;
    return error == 0;
}

// The inputs in row order; nullopt after reporting a file list that cannot be
// read. A signal while the list is read (a FIFO with no writer yet) ends the
// list where it is: the run then stops as any interrupted run does.
std::optional<std::vector<std::string>> gatherInputs(const Settings& settings) {
    std::vector<std::string> inputs = expandArguments(settings.paths, settings.pattern);
    if (settings.filesFrom) {
        const std::string& list = *settings.filesFrom;
        std::string text;
        if (!readList(list, text)) {
            if (stopSignal != 0) {
                return inputs;
            }
            std::cerr << "nuvek-batch: cannot read the file list " << list << ": " << std::strerror(errno)
                      << std::endl;
            return std::nullopt;
        }
        std::istringstream lines(text);
        std::vector<std::string> listed = readPathList(lines);
        inputs.insert(inputs.end(), std::make_move_iterator(listed.begin()),
                      std::make_move_iterator(listed.end()));
    }
    return inputs;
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
    const std::optional<std::vector<std::string>> inputs = gatherInputs(settings);
    if (!inputs) {
        return {2, 0};
    }
    const std::size_t total = inputs->size();
    auto interrupted = [&](std::size_t written, bool replaced) {
        const int signal = stopSignal;
        std::cerr << "nuvek-batch: interrupted by SIG" << sigabbrev_np(signal) << ": "
                  << unfinished(written, total)
                  << (replaced ? "; " + settings.output + " was not written" : "") << std::endl;
        return BatchOutcome{2, signal};
    };
    std::optional<RowSink> sink;
    try {
        sink.emplace(settings.output.empty() ? RowSink::standardOutput(&stopRequested)
                                             : RowSink::toFile(settings.output, &stopRequested));
    } catch (const std::exception& error) {
        if (stopSignal != 0) {
            return interrupted(0, false);  // waiting for a FIFO's reader
        }
        std::cerr << "nuvek-batch: " << error.what() << std::endl;
        return {2, 0};
    }

    const bool terminal = isatty(STDERR_FILENO) == 1;
    // Rows on the same terminal would land inside the progress line.
    const bool sharedTerminal = terminal && sink->toTerminal();
    Progress progress(terminal && !settings.quiet, total);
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

    if (sink->failed()) {
        std::cerr << "nuvek-batch: " << sink->failure() << ": " << unfinished(sink->rowsWritten(), total)
                  << std::endl;
        return {2, 0};
    }
    if (stopSignal != 0) {
        const BatchOutcome outcome = interrupted(sink->rowsWritten(), sink->replaces());
        sink.reset();  // removes the temporary
        return outcome;
    }
    if (!sink->commit()) {
        std::cerr << "nuvek-batch: " << sink->failure() << ": "
                  << (sink->replaces() ? settings.output + " was not written"
                                       : unfinished(sink->rowsWritten(), total))
                  << std::endl;
        return {2, 0};
    }
    if (notScored > 0) {
        if (!settings.quiet) {
            std::cerr << "nuvek-batch: " << notScored << " of " << total << " inputs not scored" << std::endl;
        }
        return {1, 0};
    }
    return {0, 0};
}

}  // namespace nuvek::batch
