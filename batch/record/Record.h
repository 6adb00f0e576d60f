#pragma once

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
inline constexpr int kSchemaVersion = 2;

// One row of the scores table.
struct RecordedRow {
    std::int64_t position = 0;  // the row's place in its run, from 0
    FileResult result;
    RowSource source = RowSource::Scored;
    std::optional<FileFacts> facts;  // none for a file whose bytes are not known
};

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
    std::string started, nuvekVersion, options;
};

struct HistoryRow {
    RecordedRow row;
    RunInfo run;
};

// A scored row as --verify meets it.
struct RecordedScore {
    std::string path, sha256, options, nuvekVersion;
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

    // Every row of `path`, and of files whose bytes had the digest `sha256`
    // (if any), oldest first.
    [[nodiscard]] std::vector<HistoryRow> history(const std::string& path,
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
