#include "batch/BatchCommandLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/BatchSettings.h"
#include "batch/Inputs.h"
#include "batch/Progress.h"
#include "batch/StopSignals.h"
#include "batch/Tags.h"
#include "batch/chart/ChartCommand.h"
#include "batch/record/Recording.h"
#include "batch/rows/RowFormat.h"
#include "batch/rows/RowSink.h"
#include "core/FileSystem.h"
#include "frontend/ProgramCommandLine.h"
#include "frontend/ReadCommandLine.h"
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
    installStopHandlers(onStopSignal);
}

const std::vector<std::string> kSummaryColumns = {"path",    "rows",   "scored",  "not_scored",
                                                  "minimum", "median", "maximum", "worst_row"};

// One file's rows as --summary writes them.
std::vector<Field> summaryFields(const std::vector<FileResult>& rows) {
    const RowsSummary summary = summarizeRows(rows);
    auto real = [](const std::optional<double>& v) {
        return v ? FieldValue(*v) : FieldValue();
    };
    auto count = [](std::size_t n) {
        return FieldValue(static_cast<std::int64_t>(n));
    };
    return {{"path", rows.front().path},
            {"rows", count(rows.size())},
            {"scored", count(summary.scored)},
            {"not_scored", count(summary.notScored)},
            {"minimum", real(summary.minimum)},
            {"median", real(summary.median)},
            {"maximum", real(summary.maximum)},
            {"worst_row", summary.worstRow ? count(*summary.worstRow) : FieldValue()}};
}

// A folder that gave no file is said, as the rows cannot say it: a pattern
// that matches nothing, or files named otherwise than the pattern expects.
void reportFolderWithoutMatch(const std::string& folder, const std::string& pattern) {
    std::cerr << "nuvek-batch: no file in " << folder
              << (pattern.find('/') == std::string::npos ? " has a name" : " has a path below it")
              << " matching --pattern \"" << pattern << '"' << std::endl;
}

// Reads the whole file list (- for standard input) into `text`; false, with
// errno set, when it cannot be read. A stop ends the reading where it is:
// the C++ streams would retry a read a signal interrupted, and wait on a
// silent writer for ever.
bool readList(const std::string& list, std::string& text) {
    const bool standardInput = list == "-";
    const int fd = standardInput ? STDIN_FILENO : detail::openForReading(list);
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
// list where it is: the run then stops as any interrupted run does. Marks
// the input that reads standard input in settings.batch, and counts the
// folders that gave no file after saying which they are.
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
        std::string text;
        if (!readList(list, text)) {
            if (stopSignal != 0) {
                return std::move(inputs);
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
    for (const std::string& folder : expanded.foldersWithoutMatch) {
        reportFolderWithoutMatch(folder, settings.pattern);
    }
    foldersWithoutMatch = expanded.foldersWithoutMatch.size();
    return std::move(inputs);
}

std::string unfinished(std::size_t written, std::size_t total) {
    return std::to_string(total - written) + " of " + std::to_string(total) + " inputs not finished";
}

// The rows' destination; nullopt after reporting why it cannot be opened,
// or where a stop came while it waited (a FIFO's reader): `stopped` then.
std::optional<RowSink> openSink(const Settings& settings, bool& stopped) {
    stopped = false;
    try {
        return settings.output.empty() ? RowSink::standardOutput(&stopRequested)
                                       : RowSink::toFile(settings.output, &stopRequested);
    } catch (const std::exception& error) {
        if (stopSignal != 0) {
            stopped = true;
            return std::nullopt;
        }
        std::cerr << "nuvek-batch: " << error.what() << std::endl;
        return std::nullopt;
    }
}

// --verify and --history: the record read, nothing scored into it.
BatchOutcome askTheRecord(const Settings& settings) {
    bool stopped = false;
    std::optional<RowSink> sink = openSink(settings, stopped);
    if (!sink) {
        if (stopped) {
            std::cerr << "nuvek-batch: interrupted by SIG" << stopSignalName(stopSignal) << std::endl;
        }
        return {2, stopped ? static_cast<int>(stopSignal) : 0};
    }
    int status = 0;
    try {
        if (settings.verify) {
            status = verifyRecord(settings.db, settings.batch, settings.format, *sink, &stopRequested);
        } else if (printHistory(settings.db, *settings.history, settings.format, *sink) == 0) {
            if (!settings.quiet) {
                std::cerr << "nuvek-batch: no recorded row of " << *settings.history << std::endl;
            }
            status = 1;
        }
    } catch (const RecordError& error) {
        std::cerr << "nuvek-batch: " << error.what() << std::endl;
        return {2, 0};
    }
    if (stopSignal != 0) {
        std::cerr << "nuvek-batch: interrupted by SIG" << stopSignalName(stopSignal) << std::endl;
        return {2, stopSignal};
    }
    if (!sink->commit()) {
        std::cerr << "nuvek-batch: " << sink->failure() << std::endl;
        return {2, 0};
    }
    return {status, 0};
}

// Marks the run in the record; false after reporting a failure.
bool finishRecord(RecordedBatch* record, RunState state) {
    if (record == nullptr) {
        return true;
    }
    try {
        record->finish(state);
        return true;
    } catch (const RecordError& error) {
        std::cerr << "nuvek-batch: " << error.what() << std::endl;
        return false;
    }
}

}  // namespace

BatchOutcome runBatch(int argc, const char* const* argv) {
    Settings settings;
    if (const std::optional<int> status = parseSettings(argc, argv, settings)) {
        return {*status, 0};
    }
    if (settings.chart.requested()) {
        return {chart::runChart(settings.db, settings.chart), 0};
    }
    installSignalHandlers();
    if (settings.verify || settings.history) {
        return askTheRecord(settings);
    }
    std::size_t foldersWithoutMatch = 0;
    const std::optional<std::vector<std::string>> inputs = gatherInputs(settings, foldersWithoutMatch);
    if (!inputs) {
        return {2, 0};
    }
    std::unique_ptr<RecordedBatch> record;
    if (!settings.db.empty()) {
        try {
            record = std::make_unique<RecordedBatch>(settings.db, settings.batch, settings.skipKnown,
                                                     settings.rehash);
        } catch (const RecordError& error) {
            std::cerr << "nuvek-batch: " << error.what() << std::endl;
            return {2, 0};
        }
    }
    const std::size_t total = inputs->size();
    auto interrupted = [&](std::size_t written, bool replaced) {
        const int signal = stopSignal;
        std::cerr << "nuvek-batch: interrupted by SIG" << stopSignalName(signal) << ": "
                  << unfinished(written, total)
                  << (replaced ? "; " + settings.output + " was not written" : "") << std::endl;
        return BatchOutcome{2, signal};
    };
    bool stopped = false;
    std::optional<RowSink> sink = openSink(settings, stopped);
    if (!sink) {
        if (stopped) {
            finishRecord(record.get(), RunState::Interrupted);
            return interrupted(0, false);  // waiting for a FIFO's reader
        }
        return {2, 0};
    }

    const bool terminal = isatty(STDERR_FILENO) == 1;
    // Rows on the same terminal would land inside the progress line.
    const bool sharedTerminal = terminal && sink->toTerminal();
    // The progress line counts inputs; the rows of surfaces are not known in advance.
    const bool rows = settings.batch.read.rows.has_value();
    Progress progress(terminal && !settings.quiet && !rows, total);
    std::size_t notScored = 0;
    std::size_t done = 0;
    const auto writeRow = [&](const FileResult& result, const std::vector<Field>& extra) {
        if (sharedTerminal) {
            progress.finish();
        }
        if (!sink->writeRow(formatRow(result, settings.format, extra))) {
            stopRequested.store(true);
            return false;
        }
        ++done;
        notScored += result.status == FileStatus::Scored ? 0 : 1;
        progress.update(done, notScored);
        return true;
    };
    std::vector<std::string> extraColumns =
        record ? std::vector<std::string>{"source"} : std::vector<std::string>{};
    const std::vector<std::string> tagNames = tagColumns(settings.tags);
    extraColumns.insert(extraColumns.end(), tagNames.begin(), tagNames.end());
    // Each input's tags: for the table's columns and for the record.
    std::vector<std::vector<Field>> tagFieldsOf;
    std::vector<std::string> tagsJsonOf;
    if (!settings.tags.empty()) {
        for (const std::string& input : *inputs) {
            const std::vector<std::optional<std::string>> values = tagValues(settings.tags, input);
            tagFieldsOf.push_back(tagFields(settings.tags, values));
            tagsJsonOf.push_back(tagsJson(settings.tags, values));
        }
    }
    // An input's tags follow its columns, on every row of a surface.
    const auto withTags = [&](std::size_t input, std::vector<Field> fields) {
        if (!tagFieldsOf.empty()) {
            const std::vector<Field>& tags = tagFieldsOf[input];
            fields.insert(fields.end(), tags.begin(), tags.end());
        }
        return fields;
    };
    // --summary: a file's rows wait until the next file's first one, or the end.
    std::size_t summarizedInput = 0;
    std::vector<FileResult> summarized;
    const auto flushSummary = [&] {
        if (sharedTerminal) {
            progress.finish();
        }
        const bool written = sink->writeRow(tableRow(summaryFields(summarized), settings.format));
        for (const FileResult& result : summarized) {
            ++done;
            notScored += result.status == FileStatus::Scored ? 0 : 1;
        }
        summarized.clear();
        if (!written) {
            stopRequested.store(true);
        }
        progress.update(done, notScored);
        return written;
    };
    const auto summarize = [&](std::size_t input, const FileResult& result) {
        if (!summarized.empty() && summarizedInput != input && !flushSummary()) {
            return false;
        }
        summarizedInput = input;
        summarized.push_back(result);
        return true;
    };
    std::string recordFailure;
    const std::string header = settings.summary ? tableHeader(kSummaryColumns, settings.format)
                                                : headerLine(settings.format, extraColumns);
    if (sink->writeHeader(header) && !stopRequested.load()) {
        if (record) {
            try {
                record->run(
                    *inputs, tagsJsonOf,
                    [&](const FileResult& result, RowSource source) {
                        return settings.summary
                                   ? summarize(record->input(), result)
                                   : writeRow(result,
                                              withTags(record->input(),
                                                       {{"source", std::string(sourceName(source))}}));
                    },
                    &stopRequested);
            } catch (const RecordError& error) {
                recordFailure = error.what();
            }
        } else {
            scoreFiles(
                *inputs, settings.batch,
                [&](std::size_t input, const FileResult& result) {
                    (void)(settings.summary ? summarize(input, result)
                                            : writeRow(result, withTags(input, {})));
                },
                &stopRequested);
        }
        if (settings.summary && !summarized.empty() && !stopRequested.load()) {
            flushSummary();
        }
    }
    progress.finish();

    // The rows still waiting go into the record before the output is put
    // in place: a run the record lost does not replace the output.
    if (recordFailure.empty() && record && !sink->failed() && stopSignal == 0) {
        try {
            record->commitRows();
        } catch (const RecordError& error) {
            recordFailure = error.what();
        }
    }
    if (!recordFailure.empty()) {
        // The output would not match the record: it stays as it was, and
        // the rows written are kept for the user to see.
        record->markFailed();
        std::cerr << "nuvek-batch: " << recordFailure << ": " << unfinished(sink->rowsWritten(), total);
        if (const std::string kept = sink->keepTemporary(); !kept.empty()) {
            std::cerr << "; " << settings.output << " was left as it was, the rows written are in " << kept;
        }
        std::cerr << std::endl;
        return {2, 0};
    }
    if (sink->failed()) {
        std::cerr << "nuvek-batch: " << sink->failure() << ": " << unfinished(sink->rowsWritten(), total)
                  << std::endl;
        finishRecord(record.get(), RunState::Failed);
        return {2, 0};
    }
    if (record && settings.skipKnown && !settings.quiet) {
        std::cerr << "nuvek-batch: " << record->analysed() << " of " << total << " inputs analysed, "
                  << record->fromRecord() << " taken from the record" << std::endl;
    }
    if (stopSignal != 0) {
        finishRecord(record.get(), RunState::Interrupted);
        const BatchOutcome outcome = interrupted(sink->rowsWritten(), sink->replaces());
        sink.reset();  // removes the temporary
        return outcome;
    }
    // The output first: a run whose output could not be put in place is not
    // marked completed in the record.
    if (!sink->commit()) {
        std::cerr << "nuvek-batch: " << sink->failure() << ": "
                  << (sink->replaces() ? settings.output + " was not written"
                                       : unfinished(sink->rowsWritten(), total))
                  << std::endl;
        finishRecord(record.get(), RunState::Failed);
        return {2, 0};
    }
    if (!finishRecord(record.get(), RunState::Completed)) {
        return {2, 0};
    }
    if (notScored > 0 && !settings.quiet) {
        std::cerr << "nuvek-batch: " << notScored << " of " << (rows ? done : total)
                  << (rows ? " rows" : " inputs") << " not scored" << std::endl;
    }
    return {notScored > 0 || foldersWithoutMatch > 0 ? 1 : 0, 0};
}

}  // namespace nuvek::batch
