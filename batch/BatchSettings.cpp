/*
 * Turns the arguments of nuvek-batch into a Settings and decides whether the run goes on.
 * parseSettings binds options to members of settings, lets the command line parser fill them, and
 * then tests the combinations that no single option can judge: the record's options first, then
 * the tags, the charts and the inputs. The helpers for the record and the tags return a text that
 * is empty when nothing is wrong, and parseSettings turns any other text into a usage error. The
 * first problem found ends the work, so each later check can rely on the earlier ones having
 * passed.
 */
#include "batch/BatchSettings.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "frontend/ProgramCommandLine.h"
#include "frontend/ReadCommandLine.h"

namespace nuvek::batch {
namespace {

constexpr const char* kFooter =
    R"(Columns, in order: path, status (scored, refused, unreadable, failed), mean and
score (six significant digits, as nuvek prints them), mean_exact and
score_exact (%.17g: they read back to the same double), samples, x_step,
warning (the reader's warnings, such as an early stop), message (why the
file was not scored), thresholded (yes or no), format (the format the file was
read in: xy, text, dektak or x3p) and units (the unit of its lengths: the one
--units converted to, or the one the file declares; empty if none); with --db
also source (scored, or record for a row taken from the record); then a
tag.KEY column for each --tag and --tag-from-path. TSV writes
a tab, line feed, carriage return or backslash inside a field as \t, \n, \r or
\\. CSV follows RFC 4180. JSON Lines writes numbers as numbers, thresholded as
true or false and null where a value is missing.

The record (--db) keeps every row with the file's sha256, size, mtime,
absolute path, measured time and tags in the table scores, each run in the
table runs; the view measurements holds one row a distinct file content.

--rows gives a surface one row per row scored, the path the file's, the row
in row (empty for a profile); filled and trimmed say what --fill did (empty
without it). --summary writes one row per file instead: path, rows, scored,
not_scored, minimum, median and maximum score (%.17g), worst_row.

Exit status: 0 every input scored; 1 at least one input not scored (every
row is still written), or a folder gave no file matching --pattern; 2 usage
error, the output could not be written, or the record could not be opened or
written. --verify: 0 no recorded score differs, 1 some differ. --history: 0
rows found, 1 none. --chart: 0 the charts written, 2 not.
SIGINT or SIGTERM: the output keeps only whole rows, standard error says how
many inputs were not finished, and the program ends by that signal.)";

// The record's options: --db TARGET, and what it is used for. Which of them
// go together is checked once they are parsed, so that the help text stays
// one line an option.
void addRecordOptions(CLI::App& app, Settings& settings) {
    app.add_option("--db", settings.db,
                   "Keep every row in a record: an SQLite file (made if missing) or a postgresql:// "
                   "connection string")
        ->type_name("TARGET");
    app.add_flag("--skip-known", settings.skipKnown,
                 "With --db: a file whose bytes the record holds a row of, from this version and these "
                 "options, is not analysed again; its row comes from the record");
    app.add_flag("--rehash", settings.rehash,
                 "With --skip-known: hash every file, also one whose path, size, time and inode are as "
                 "recorded");
    // allow_extra_args(false) gives each --tag exactly one value. Without it a list option goes on
    // taking arguments, and in "--tag lot=7 a.prof" the file would be read as a second tag instead
    // of a PATH.
    app.add_option("--tag", settings.tagTexts,
                   "Give every row the tag KEY with VALUE: a tag.KEY column, kept in the record (repeatable)")
        ->type_name("KEY=VALUE")
        ->allow_extra_args(false);
    // Takes one value per use, for the same reason as --tag. The text is stored unparsed;
    // tagProblem passes it to addTag once the parser is done.
    app.add_option(
           "--tag-from-path", settings.tagFromPathTexts,
           "Give each row the tag KEY with the first capture group of REGEX's first match in its path "
           "(ECMAScript; none where it does not match; repeatable)")
        ->type_name("KEY=REGEX")
        ->allow_extra_args(false);
    app.add_flag(
        "--verify", settings.verify,
        "With --db: score every recorded file that still has its recorded bytes again, and list each "
        "whose mean_exact or score_exact differs");
    // Bound to an optional, so the later checks ask whether it is set, not what it holds.
    app.add_option("--history", settings.history,
                   "With --db: print every recorded row of PATH, and of files with its bytes, oldest first")
        ->type_name("PATH");
}

// What is wrong with the record's options together, "" if nothing.
std::string recordOptionsProblem(const CLI::App& app, const Settings& settings) {
    // Asks the parser instead of looking at settings.db, which is "" both when --db is absent and
    // when its TARGET is empty. The first case is allowed, the second is an error.
    const bool db = app.count("--db") > 0;
    if (db && settings.db.empty()) {
        return "--db: TARGET is empty";
    }
    // --rehash is not in this list because the next check makes it require --skip-known, which
    // requires --db here. With several of them given and no --db, the message names the first in
    // this order.
    for (const char* option : {"--skip-known", "--verify", "--history"}) {
        if (!db && app.count(option) > 0) {
            return std::string(option) + " requires --db";
        }
    }
    if (settings.rehash && !settings.skipKnown) {
        return "--rehash requires --skip-known";
    }
    if (settings.verify && (settings.history || settings.skipKnown)) {
        // When --history and --skip-known both accompany --verify, the message names --history
        // alone.
        return std::string("--verify excludes ") + (settings.history ? "--history" : "--skip-known");
    }
    // Completes the exclusions: after this, at most one of --verify, --history and --skip-known is
    // set.
    if (settings.history && settings.skipKnown) {
        return "--history excludes --skip-known";
    }
    // A file's row in the record stands for one profile, not for a surface's rows.
    if (settings.skipKnown && settings.batch.read.rows) {
        return "--skip-known excludes --rows";
    }
    return {};
}

// Reads the tags' options into settings.tags; what is wrong with them, "" if nothing.
std::string tagProblem(Settings& settings) {
    // addTag puts its explanation here when it returns false.
    std::string problem;
    // Two passes over one loop body: every --tag text goes to addTag before any --tag-from-path
    // text, whatever their order on the command line.
    for (const bool fromPath : {false, true}) {
        for (const std::string& text : fromPath ? settings.tagFromPathTexts : settings.tagTexts) {
            if (!addTag(settings.tags, text, fromPath, problem)) {
                return problem;
            }
        }
    }
    // Comes after the loop, so a malformed tag is reported before its conflict with --verify or
    // --history.
    if (!settings.tags.empty() && (settings.verify || settings.history)) {
        return std::string(settings.verify ? "--verify" : "--history") + " takes no --tag or --tag-from-path";
    }
    return {};
}

// Parses the arguments; a status when the run ends here (help, version, usage error).
}  // namespace

// settings is filled in place and may be partly written when a status comes back, so use it only
// after an empty result. The combination checks wait until parsing has ended because options may
// come in any order: --skip-known may stand before the --db it needs.
std::optional<int> parseSettings(int argc, const char* const* argv, Settings& settings) {
    frontend::ProgramCommandLine commandLine(
        "nuvek-batch", "Scores many surface profiles at once: one row per input, in input order.", kFooter);
    // A reference into commandLine, which also reports the usage errors below and so has to live
    // to the end of this function.
    CLI::App& app = commandLine.parser();
    commandLine.addThreshold(
        settings.batch.analysis,
        "Stop each weighted sum at the first magnitude below 0.05, as nuvek --threshold");
    // The range refuses an explicit 0 as well as anything above 4096; leaving the option out keeps
    // the default of jobs.
    app.add_option("--jobs", settings.batch.jobs,
                   "Files scored at once, at most the processors this process may run on (the default)")
        ->check(CLI::Range(1u, 4096u))
        ->type_name("N");
    // One --format for both: the input formats and the output formats have no name in common.
    frontend::addReadOptions(app, settings.batch.read,
                             {{"tsv",
                               [&settings] {
                                   // Captures settings by reference, like the two callbacks below,
                                   // and sets the format directly. When none of them is called,
                                   // format keeps its member default, Tsv.
                                   settings.format = RowFormat::Tsv;
                               }},
                              {"csv",
                               [&settings] {
                                   settings.format = RowFormat::Csv;
                               }},
                              {"jsonl",
                               [&settings] {
                                   settings.format = RowFormat::Jsonl;
                               }}},
                             "; or the output format: tsv (default), csv or jsonl. Give it twice for both");
    app.add_option(
           "--output", settings.output,
           "Write the rows to FILE (default: standard output); a regular file appears only when the run "
           "completes, a device or FIFO is written into")
        ->type_name("FILE");
    app.add_option("--files-from", settings.filesFrom,
                   "Read more inputs from FILE (- for standard input), one path a line, after the PATHs")
        ->type_name("FILE|-");
    app.add_option("--pattern", settings.pattern,
                   "The files taken from a folder, a shell pattern matched against their names, or with a / "
                   "against their paths below the folder, ** for any number of folders (default: *.prof)")
        ->type_name("GLOB");
    app.add_flag("--quiet", settings.quiet, "No progress line and no closing count of files not scored");
    app.add_flag("--summary", settings.summary,
                 "One row per file instead of one per row of a surface: the rows scored and not scored, "
                 "the minimum, median and maximum score and the worst row (of the highest score)");
    addRecordOptions(app, settings);
    chart::addChartOptions(app, settings.chart);
    // The positional argument. Folders are not expanded here: paths holds the arguments as given,
    // - included.
    app.add_option("PATH", settings.paths,
                   "A profile file, - for the profile on standard input, or a folder searched recursively "
                   "for files matching --pattern");
    // The bound members hold the user's values only after this call. A status means that the run
    // ends here, so none of the checks below is made.
    if (const std::optional<int> status = commandLine.parse(argc, argv, std::cout, std::cerr)) {
        return status;
    }
    // The app is passed along because the check needs the option counts, which exist once parsing
    // is done.
    if (const std::string problem = recordOptionsProblem(app, settings); !problem.empty()) {
        return commandLine.usageError(problem, std::cerr);
    }
    if (const std::string problem = tagProblem(settings); !problem.empty()) {
        return commandLine.usageError(problem, std::cerr);
    }
    // The last argument says whether the user named any input, by PATH or by --files-from, so that
    // the chart options can be judged against it.
    if (const std::string problem =
            chart::chartOptionsProblem(app, settings.chart, !settings.paths.empty() || settings.filesFrom);
        !problem.empty()) {
        return commandLine.usageError(problem, std::cerr);
    }
    // A chart request leaves before the input checks, since "no inputs" below would otherwise
    // refuse one given without a PATH.
    if (settings.chart.requested()) {
        return std::nullopt;
    }
    // These two modes take their files from the record. The two checks below are mirror images:
    // such a run must name no inputs, any other run must name some.
    const bool asksTheRecord = settings.verify || settings.history;
    if (asksTheRecord && (!settings.paths.empty() || settings.filesFrom)) {
        return commandLine.usageError(
            std::string(settings.verify ? "--verify" : "--history") + " takes no PATH or --files-from",
            std::cerr);
    }
    if (!asksTheRecord && settings.paths.empty() && !settings.filesFrom) {
        return commandLine.usageError("no inputs: give PATHs or --files-from", std::cerr);
    }
    // Standard input holds one stream: one profile, or the file list.
    const auto fromStandardInput = std::count(settings.paths.begin(), settings.paths.end(), kStandardInput);
    // A second - would find the stream already read to its end by the first.
    if (fromStandardInput > 1) {
        return commandLine.usageError("- (standard input) can be given once", std::cerr);
    }
    // An unset filesFrom compares unequal to any text, so the option needs no separate test for
    // being given.
    if (fromStandardInput == 1 && settings.filesFrom == kStandardInput) {
        return commandLine.usageError("- and --files-from - cannot both read standard input", std::cerr);
    }
    // With an error code is_directory returns false instead of throwing, so a missing list file
    // passes this check and is left to whoever opens it.
    std::error_code ignored;
    // - is left out of the folder test because it means standard input, even if a folder of that
    // name exists.
    if (settings.filesFrom && *settings.filesFrom != "-" &&
        std::filesystem::is_directory(*settings.filesFrom, ignored)) {
        return commandLine.usageError("--files-from: " + *settings.filesFrom +
                                          " is a folder, not a list of paths; give the folder as a PATH",
                                      std::cerr);
    }
    // No status: the settings hold together and the run can start.
    return std::nullopt;
}

}  // namespace nuvek::batch
