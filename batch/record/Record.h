#pragma once

// The record's tables and views (schema version 3), as other programs read
// them. Times are UTC text, ISO 8601: "2026-05-04T03:00:12.345678Z".
//
//   runs (run_id, started, finished, state, nuvek_version, host, options,
//         target, inputs, scored, not_scored, from_record)
//   scores: one row a run's input (run_id, position) with the batch table's
//         columns (path ... units, source), then sha256, size, mtime of the
//         bytes, and since version 2:
//     abs_path    the file's absolute, normalised path (NULL for standard
//                 input and for rows of version 1); --history, --skip-known
//                 and --verify match files by it
//     measured    when the profile was measured: the instrument's date where
//                 the file states one, else the file's mtime
//     device, inode   of the file when it was read (an unchanged file is
//                 known by abs_path, size, mtime, device and inode unhashed)
//     tags        a JSON object of the row's tags, keys sorted, values text:
//                 {"lot":"A7","part":"P-100"}; NULL for none
//     of_run_id, of_position   set on a row that repeats an earlier row of
//                 the same unchanged file (--skip-known): that row holds the
//                 values, and this one only run_id, position, path, abs_path,
//                 status, thresholded, source ('record') and tags
//   and since version 3:
//     row         the row of a surface (--rows, --row); NULL for a profile
//     filled, trimmed   with --fill: the invalid points given a value and
//                 those dropped at the ends; NULL without it
//
//   run_rows (view): every row of every run with the values of a repeated
//         row filled in: run_id, position, path, abs_path, status, mean,
//         score, mean_exact, score_exact, samples, x_step, warning, message,
//         thresholded, format, units, source, sha256, size, mtime, measured,
//         tags, of_run_id, of_position, and the run's started, finished,
//         state, nuvek_version, host, options, and (version 3) row, filled,
//         trimmed.
//   measurements (view): one row a measurement, that is a distinct file
//         content (sha256) and options text; a row without sha256 (standard
//         input, a file that could not be read) is a measurement of its own.
//         The columns of run_rows but source, of_run_id, of_position,
//         started, finished and state (run_id and position are those of the
//         measurement's first row, preferring a scored or refused row to an
//         unreadable or failed one), then first_run and last_run (started of
//         the first and last run with a row of it) and run_count. (A
//         record's run_id and position stay below 2^31 for the view to
//         find the first row.)

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/record/Database.h"
#include "batch/record/FileDigest.h"
#include "batch/record/RecordOptions.h"
#include "batch/record/Recording.h"
#include "nuvek/ScoreFiles.h"

namespace nuvek::batch {

// The version of the record's tables that this program writes. A record of
// an older version is migrated when opened for writing; a newer one is
// refused.
inline constexpr int kSchemaVersion = 3;

// One row of the scores table.
struct RecordedRow {
    std::int64_t position = 0;  // the row's place in its run, from 0
    FileResult result;
    RowSource source = RowSource::Scored;
    std::optional<FileFacts> facts;  // none for a file whose bytes are not known
    std::string absPath;             // "" for standard input
    std::string measured;            // UTC; "" if not known
    std::string tags;                // JSON, "" for none
    // The earlier row this one repeats (run_id, position): then only the
    // path, the tags and what the table needs of the row are written.
    std::optional<std::pair<std::int64_t, std::int64_t>> repeats;
};

// The latest row of a file analysed with these options, found by its path,
// as --skip-known takes it for a file that is still as it was then.
struct KnownFile {
    std::int64_t runId = 0;
    RecordedRow row;  // with its facts, device and inode included
};

// Whether a row's message or warning names its file.
[[nodiscard]] bool namesItsFile(const FileResult& result);

// Whether a row read back is the row the analysis gave: every number the
// database could not keep (SQLite keeps no NaN) is there.
[[nodiscard]] bool wholeRow(const FileResult& result);

// Earlier rows of files' bytes, as --skip-known takes them. A row whose
// message or warning names its file (the readers of delimited text and X3P
// name it in their refusals) is taken only for a file at the same path: for a
// copy or a renamed file the file is analysed again, so that its row names it.
class KnownOutcomes {
public:
    void add(const std::string& sha256, const FileResult& result);
    // The row for these bytes at `path`, or null when the file is to be analysed.
    [[nodiscard]] const FileResult* find(const std::string& sha256, const std::string& path) const;

private:
    std::map<std::string, FileResult> anyPath_;
    std::map<std::pair<std::string, std::string>, FileResult> samePath_;  // by sha256 and path
};

struct RunCounts {
    std::int64_t scored = 0, notScored = 0, fromRecord = 0;
};

// What the record holds of one run, as --history shows it beside each row.
struct RunInfo {
    std::int64_t runId = 0;
    std::string started, nuvekVersion, options, host;
};

struct HistoryRow {
    RecordedRow row;
    RunInfo run;
};

// A scored row as --verify meets it.
struct RecordedScore {
    std::string path, sha256, options, nuvekVersion;  // path: the absolute one where the row has it
    double mean = 0, score = 0;
    std::optional<std::size_t> row;  // of a surface
};

// The record: the tables runs, scores and meta in a database, created when
// missing. Every value reaches the database as a bound value.
class Record {
public:
    enum class Mode { Write, Read };

    // Throws RecordError. Write creates a missing SQLite file and the
    // tables; Read wants an existing record.
    Record(const std::string& target, Mode mode);

    [[nodiscard]] const std::string& shown() const { return shown_; }

    // A new row of runs, state "running"; returns its run_id.
    std::int64_t startRun(const std::string& options, std::int64_t inputs);
    // Rows of the run, and the run's counts grown by theirs, in one transaction.
    void addRows(std::int64_t runId, const std::vector<RecordedRow>& rows, const RunCounts& added);
    void finishRun(std::int64_t runId, RunState state);

    // For these digests, the earlier rows of files with those bytes, analysed
    // by this version with these options: scored or refused, which the bytes
    // alone decide.
    [[nodiscard]] KnownOutcomes knownOutcomes(const std::vector<std::string>& sha256s,
                                              const std::string& options);
    // For these absolute paths (sorted, each once), the latest row of each
    // analysed by this version with these options, scored or refused,
    // whole, with its facts; read on up to `threads` threads (0: as many
    // as pay). With `beside`, on other connections than this one, which
    // another thread may use meanwhile: only where readsBeside().
    [[nodiscard]] std::map<std::string, KnownFile, std::less<>> knownFiles(
        const std::vector<std::string>& absPaths, const std::string& options, unsigned threads = 1,
        bool beside = false);
    // Whether the record can be read on other connections than this one.
    [[nodiscard]] bool readsBeside() const { return db_->hasOtherReaders(); }

    // Every row of the file at `absPath` (of a row without one: at `path`
    // as given), and of files whose bytes had the digest `sha256` (if any),
    // oldest first, repeated rows filled in.
    [[nodiscard]] std::vector<HistoryRow> history(const std::string& absPath, const std::string& path,
                                                  const std::optional<std::string>& sha256);

    // Every distinct scored row of a file whose bytes are known, by path.
    [[nodiscard]] std::vector<RecordedScore> recordedScores();

private:
    void prepareSchema(Mode mode);
    [[nodiscard]] std::optional<int> schemaVersion();
    [[noreturn]] void fail(const std::string& doing, const std::exception& error) const;

    std::string shown_;
    std::unique_ptr<Database> db_;
};

}  // namespace nuvek::batch
