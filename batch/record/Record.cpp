/*
 * Writes runs and their file results to a database, and reads them back as a file's history or as
 * a list of scores. A run is added by startRun, whose id then goes to addRows for each batch of
 * rows and to finishRun at the end. Each result becomes a flat list of values in the order of
 * kScoreColumns, and rowFrom turns a row read back into a result again. KnownOutcomes stands apart
 * from the database: it holds results in memory, looked up by a file's digest. Database failures
 * inside the Record methods are passed on as RecordError, with the record and the failed step
 * named.
 */
#include "batch/record/Record.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "batch/record/ScoresTable.h"
#include "nuvek/NumberText.h"
#include "nuvek/Version.h"

namespace nuvek::batch {
namespace {

// Both value lists in appendRowValues follow this order, so a column added or moved here must be
// added or moved in each of them. The column "row" is quoted because ROW is an SQL keyword.
constexpr const char* kScoreColumns =
    "run_id, position, path, status, mean, score, mean_exact, score_exact, samples, x_step, warning, "
    "message, thresholded, format, units, source, sha256, size, mtime, abs_path, measured, device, inode, "
    "tags, of_run_id, of_position, \"row\", filled, trimmed";
// Must equal the number of names in kScoreColumns. It sets the placeholders of an INSERT, the rows
// that fit in one statement, and where copyRows ends a row.
constexpr std::size_t kScoreColumnCount = 29;

// These words are stored in runs.state. The return after the switch is reached only by a value
// outside the enumeration.
const char* stateName(RunState state) {
    switch (state) {
    case RunState::Running:
        return "running";
    case RunState::Completed:
        return "completed";
    case RunState::Interrupted:
        return "interrupted";
    case RunState::Failed:
        return "failed";
    }
    return "failed";
}

// Compares with what statusName gives for each status, so the spelling is kept in one place. A new
// status must join this list, or rows that hold it can be written but not read.
FileStatus statusFromName(std::string_view name) {
    for (const FileStatus status :
         {FileStatus::Scored, FileStatus::Refused, FileStatus::Unreadable, FileStatus::Failed}) {
        if (name == statusName(status)) {
            return status;
        }
    }
    throw DatabaseError("a row of status " + std::string(name));
}

// The buffer starts zeroed and its last byte is withheld from gethostname, which need not
// terminate a name it cuts short.
std::string hostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return "unknown";
    }
    return name;
}

// The number that the six printed digits denote, as the JSON Lines rows hold it.
Value printed(const std::optional<double>& value) {
    return value ? Value(std::strtod(sixDigits(*value).c_str(), nullptr)) : Value();
}

// An absent count is stored as NULL, which keeps it apart from a count of 0; countOf turns it
// back.
Value count(const std::optional<std::size_t>& value) {
    return value ? Value(static_cast<std::int64_t>(*value)) : Value();
}

std::optional<std::size_t> countOf(const std::optional<std::int64_t>& n) {
    return n ? std::optional<std::size_t>(static_cast<std::size_t>(*n)) : std::nullopt;
}

// For rows that come from query() as Values; rowFrom uses the other overload.
std::optional<std::size_t> countOf(const Value& value) {
    return countOf(integerOf(value));
}

// Appends exactly kScoreColumnCount values, one for each column, whichever branch is taken. The
// rows of a batch lie end to end in `values`, so one value too few or too many would shift all the
// rows after it.
void appendRowValues(std::int64_t runId, const RecordedRow& row, std::vector<Value>& values) {
    const FileResult& r = row.result;
    const std::string status = statusName(r.status);
    const std::string thresholded = r.thresholded ? "yes" : "no";
    const Value absPath = optionalText(row.absPath);
    // A repeated row stores the run id and position of the row it repeats in of_run_id and
    // of_position, and leaves results and facts NULL. Path, status, source and tags are still its
    // own.
    if (row.repeats) {
        // The values are those of the row repeated.
        values.insert(values.end(), {Value(runId),
                                     Value(row.position),
                                     Value(r.path),
                                     Value(status),
                                     Value(),
                                     Value(),
                                     Value(),
                                     Value(),
                                     Value(),
                                     Value(),
                                     Value(),
                                     Value(),
                                     Value(thresholded),
                                     Value(),
                                     Value(),
                                     Value(std::string(sourceName(row.source))),
                                     Value(),
                                     Value(),
                                     Value(),
                                     absPath,
                                     Value(),
                                     Value(),
                                     Value(),
                                     optionalText(row.tags),
                                     Value(row.repeats->first),
                                     Value(row.repeats->second),
                                     Value(),
                                     Value(),
                                     Value()});
        return;
    }
    const std::optional<FileFacts>& f = row.facts;
    // Mean and score are stored twice, first as printed and then exact. The five columns taken
    // from the facts are filled together or NULL together. Device and inode are unsigned, so one
    // of 2^63 or more is stored as a negative number.
    values.insert(values.end(), {Value(runId),
                                 Value(row.position),
                                 Value(r.path),
                                 Value(status),
                                 printed(r.mean),
                                 printed(r.score),
                                 optionalValue(r.mean),
                                 optionalValue(r.score),
                                 r.samples ? Value(static_cast<std::int64_t>(*r.samples)) : Value(),
                                 optionalValue(r.xStep),
                                 optionalText(r.warning),
                                 optionalText(r.message),
                                 Value(thresholded),
                                 optionalText(r.format),
                                 optionalText(r.units),
                                 Value(std::string(sourceName(row.source))),
                                 f ? Value(f->sha256) : Value(),
                                 f ? Value(f->size) : Value(),
                                 f ? Value(f->mtime) : Value(),
                                 absPath,
                                 optionalText(row.measured),
                                 f ? Value(static_cast<std::int64_t>(f->device)) : Value(),
                                 f ? Value(static_cast<std::int64_t>(f->inode)) : Value(),
                                 optionalText(row.tags),
                                 Value(),
                                 Value(),
                                 count(r.row),
                                 count(r.filled),
                                 count(r.trimmed)});
}

}  // namespace

namespace scoresTable {

// "?, ?, ?" for n values.
std::string placeholders(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        text += i == 0 ? "?" : ", ?";
    }
    return text;
}

// A row read with kReadColumns from column `at` on.
RecordedRow rowFrom(const ResultRow& columns, int at) {
    // The offsets from `at` follow the order of kReadColumns, so the two must change together.
    RecordedRow row;
    row.position = columns.integer(at).value_or(0);
    FileResult& r = row.result;
    r.path = columns.text(at + 1);
    r.status = statusFromName(columns.text(at + 2));
    r.mean = columns.real(at + 3);
    r.score = columns.real(at + 4);
    if (const std::optional<std::int64_t> samples = columns.integer(at + 5)) {
        r.samples = static_cast<std::size_t>(*samples);
    }
    r.xStep = columns.real(at + 6);
    r.warning = columns.text(at + 7);
    r.message = columns.text(at + 8);
    r.thresholded = columns.text(at + 9) == "yes";
    r.format = columns.text(at + 10);
    r.units = columns.text(at + 11);
    // Any text other than "record" is read as Scored.
    row.source = columns.text(at + 12) == "record" ? RowSource::Record : RowSource::Scored;
    // The digest decides whether the row has facts at all. Only digest, size and mtime are read
    // back: device, inode and the numeric times stay 0, so these facts cannot serve sameFile.
    if (!columns.isNull(at + 13)) {
        FileFacts facts;
        facts.sha256 = columns.text(at + 13);
        facts.size = columns.integer(at + 14).value_or(0);
        facts.mtime = columns.text(at + 15);
        row.facts = std::move(facts);
    }
    row.absPath = columns.text(at + 16);
    row.measured = columns.text(at + 17);
    row.tags = columns.text(at + 18);
    r.row = countOf(columns.integer(at + 19));
    r.filled = countOf(columns.integer(at + 20));
    r.trimmed = countOf(columns.integer(at + 21));
    return row;
}

}  // namespace scoresTable

// A text that holds the path is true of that path alone, and KnownOutcomes files such results
// apart. An empty path is found in any text and so counts as named.
bool namesItsFile(const FileResult& result) {
    return result.message.find(result.path) != std::string::npos ||
           result.warning.find(result.path) != std::string::npos;
}

// Tests whether values are present, not what they are: a score of 0 counts. A refused file with
// 500 samples and no x step is not whole; with 1 sample, or no sample count, it is.
bool wholeRow(const FileResult& r) {
    // A file of fewer than two samples has no x step to keep.
    return r.status == FileStatus::Scored ? r.mean && r.score && r.samples && r.xStep
                                          : !r.samples || *r.samples < 2 || r.xStep;
}

// If the message for a.txt mentions a.txt, the result is kept for that digest and path together,
// so b.txt with the same bytes is not given a message about a.txt. Other results hold for the
// digest under any path.
void KnownOutcomes::add(const std::string& sha256, const FileResult& result) {
    if (namesItsFile(result)) {
        samePath_.emplace(std::make_pair(sha256, result.path), result);
    } else {
        anyPath_.emplace(sha256, result);
    }
}

// A result that holds for any path is preferred; otherwise digest and path must both match. The
// pointer leads to the result stored in this object, so it must not outlive it; nullptr means
// nothing is known.
const FileResult* KnownOutcomes::find(const std::string& sha256, const std::string& path) const {
    if (const auto found = anyPath_.find(sha256); found != anyPath_.end()) {
        return &found->second;
    }
    const auto found = samePath_.find(std::make_pair(sha256, path));
    return found != samePath_.end() ? &found->second : nullptr;
}

// shown_ is set before the database is opened because the error message needs it. Messages and the
// runs table use shown_, not the target itself.
Record::Record(const std::string& target, Mode mode) : shown_(shownTarget(target)) {
    try {
        db_ = openDatabase(target, mode == Mode::Write, mode == Mode::Read);
    } catch (const DatabaseError& error) {
        throw RecordError("cannot open the record " + shown_ + ": " + error.what());
    }
    // Outside the try, so its errors are not reported as a failure to open.
    prepareSchema(mode);
}

// Always throws, so callers that return a value need no return after it.
void Record::fail(const std::string& doing, const std::exception& error) const {
    throw RecordError("the record " + shown_ + ": " + doing + ": " + error.what());
}

// The state is "running" until finishRun changes it, so a run that ends without that call keeps
// it. RETURNING hands back the generated id from the INSERT itself, with no second query.
std::int64_t Record::startRun(const std::string& options, std::int64_t inputs) {
    try {
        const std::vector<Row> rows = db_->query(
            "INSERT INTO runs (started, state, nuvek_version, host, options, target, inputs) "
            "VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING run_id",
            {utcNow(), std::string(stateName(RunState::Running)), std::string(kVersion), hostName(), options,
             shown_, inputs});
        return integerOf(rows.at(0).at(0)).value_or(0);
    } catch (const std::exception& error) {
        fail("cannot add the run", error);
    }
}

// The rows and the run's counts are written in one transaction: either both are stored or neither
// is, so the counts keep agreeing with the rows.
void Record::addRows(std::int64_t runId, const std::vector<RecordedRow>& rows, const RunCounts& added) {
    // With PostgreSQL's limit of 65535 values, 65535 / 29 = 2259 rows would fit, and the clamp
    // makes it 256. A limit of 999 would give 34. The lower bound of 1 keeps the loop below
    // advancing.
    const std::size_t perStatement = std::clamp<std::size_t>(db_->maxValues() / kScoreColumnCount, 1, 256);
    try {
        db_->beginWrite();
        std::vector<Value> values;
        if (db_->copiesRows()) {
            values.reserve(rows.size() * kScoreColumnCount);
            for (const RecordedRow& row : rows) {
                appendRowValues(runId, row, values);
            }
            db_->copyRows("scores", kScoreColumns, kScoreColumnCount, values);
        }
        // Runs only where rows cannot be copied. 600 rows at 256 a statement go as 256, 256 and
        // 88, so the SQL text is built anew for each share. Without rows nothing is inserted, but
        // the counts below are still updated.
        for (std::size_t start = 0; start < rows.size() && !db_->copiesRows(); start += perStatement) {
            const std::size_t n = std::min(perStatement, rows.size() - start);
            std::string sql = std::string("INSERT INTO scores (") + kScoreColumns + ") VALUES ";
            std::string one = scoresTable::placeholders(kScoreColumnCount);
            one.insert(one.begin(), '(');
            one += ')';
            values.clear();
            for (std::size_t i = 0; i < n; ++i) {
                if (i > 0) {
                    sql += ", ";
                }
                sql += one;
                appendRowValues(runId, rows[start + i], values);
            }
            db_->execute(sql, values);
        }
        // Adds to the stored counts instead of setting them, since a run may hand over its rows in
        // several calls.
        db_->execute(
            "UPDATE runs SET scored = scored + ?, not_scored = not_scored + ?, from_record = from_record + ? "
            "WHERE run_id = ?",
            {added.scored, added.notScored, added.fromRecord, runId});
        db_->commit();
    } catch (const std::exception& error) {
        // Must come before fail, which throws and would leave the transaction open.
        db_->rollback();
        fail("cannot add rows", error);
    }
}

void Record::finishRun(std::int64_t runId, RunState state) {
    try {
        db_->execute("UPDATE runs SET state = ?, finished = ? WHERE run_id = ?",
                     {std::string(stateName(state)), utcNow(), runId});
    } catch (const std::exception& error) {
        fail("cannot mark the run " + std::string(stateName(state)), error);
    }
}

// A row matches by its absolute path, by the path as given if it has no absolute one, or by the
// same content under any path; one that matches in several ways is returned once. Without a digest
// NULL is bound, and a comparison with NULL is never true, so rows lacking a digest are not drawn
// in.
std::vector<HistoryRow> Record::history(const std::string& absPath, const std::string& path,
                                        const std::optional<std::string>& sha256) {
    std::vector<HistoryRow> history;
    try {
        db_->each(
            std::string("SELECT s.run_id, s.started, s.nuvek_version, s.options, s.host, ") +
                scoresTable::kReadColumns +
                " FROM run_rows s WHERE s.abs_path = ? OR (s.abs_path IS NULL AND s.path = ?) OR s.sha256 = ?"
                " ORDER BY s.run_id, s.position",
            {absPath, path, sha256 ? Value(*sha256) : Value()}, [&history](const ResultRow& columns) {
                HistoryRow& h = history.emplace_back();
                h.run.runId = columns.integer(0).value_or(0);
                h.run.started = columns.text(1);
                h.run.nuvekVersion = columns.text(2);
                h.run.options = columns.text(3);
                h.run.host = columns.text(4);
                // The five columns of the run come first, so the row's own begin at 5; another run
                // column in the SELECT moves this number.
                h.row = scoresTable::rowFrom(columns, 5);
            });
    } catch (const std::exception& error) {
        fail("cannot read its rows", error);
    }
    return history;
}

// DISTINCT merges files scored alike in several runs under the same options and version. Rows that
// repeat another have no digest or exact values of their own, so the conditions leave them out.
std::vector<RecordedScore> Record::recordedScores() {
    std::vector<RecordedScore> scores;
    try {
        const std::vector<Row> rows = db_->query(
            "SELECT DISTINCT COALESCE(s.abs_path, s.path), s.sha256, r.options, r.nuvek_version, "
            "s.mean_exact,"
            " s.score_exact, s.\"row\" FROM scores s JOIN runs r ON r.run_id = s.run_id"
            " WHERE s.status = 'scored' AND s.sha256 IS NOT NULL"
            " AND s.mean_exact IS NOT NULL AND s.score_exact IS NOT NULL");
        for (const Row& columns : rows) {
            // The query lets no NULL through for the two exact values, which is why they are
            // dereferenced unchecked. The row number may be NULL and then stays absent.
            scores.push_back({textOf(columns[0]), textOf(columns[1]), textOf(columns[2]), textOf(columns[3]),
                              *realOf(columns[4]), *realOf(columns[5]), countOf(columns[6])});
        }
    } catch (const std::exception& error) {
        fail("cannot read its scores", error);
    }
    // The query sets no order, so it is made here, by plain string comparison and not the
    // database's collation. An absent row number sorts before 0. Mean and score are not compared,
    // so entries that differ only in these come in no fixed order.
    std::sort(scores.begin(), scores.end(), [](const RecordedScore& a, const RecordedScore& b) {
        return std::tie(a.path, a.sha256, a.options, a.row, a.nuvekVersion) <
               std::tie(b.path, b.sha256, b.options, b.row, b.nuvekVersion);
    });
    return scores;
}

}  // namespace nuvek::batch
