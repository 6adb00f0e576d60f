// The record's look-ups: the rows a run may take instead of analysing, and
// the rows read back for --history and --verify.
#include <algorithm>
#include <tuple>

#include "batch/record/Record.h"
#include "batch/record/RecordColumns.h"
#include "nuvek/Version.h"

namespace nuvek::batch {

// Reads earlier rows back from the record, for a run that may reuse them and for listing or
// checking what was recorded. The two look-ups for reuse bind the program version and the options
// text ahead of a batch of digests or paths, so a result made by another version or with other
// options is not offered. The other two functions take rows of any version and options and carry
// these along in what they return. Column positions tie the SQL to the code: kReadColumns comes
// after the run's own columns, and rowFrom is told where it starts. An error caught on the way
// goes to fail, which does not return, so a caller does not get a partial result.
KnownOutcomes Record::knownOutcomes(const std::vector<std::string>& sha256s, const std::string& options) {
    KnownOutcomes known;
    // Digests per query; two more values are bound besides, so a full query has 502. For 1200
    // digests the loop makes queries of 500, 500 and 200, and for none it makes no query.
    constexpr std::size_t kPerQuery = 500;
    try {
        for (std::size_t start = 0; start < sha256s.size(); start += kPerQuery) {
            const std::size_t n = std::min(kPerQuery, sha256s.size() - start);
            // The order matters: version and options fill the first two question marks of the
            // WHERE clause, the digests those of the IN list.
            std::vector<Value> values{std::string(kVersion), options};
            for (std::size_t i = 0; i < n; ++i) {
                values.emplace_back(sha256s[start + i]);
            }
            // Only rows of files analysed in their run: a row taken from the
            // record repeats one of those.
            const std::vector<Row> rows =
                db_->query(std::string("SELECT s.run_id, ") + kReadColumns +
                               " FROM scores s JOIN runs r ON r.run_id = s.run_id"
                               " WHERE r.nuvek_version = ? AND r.options = ? AND s.source = 'scored'"
                               " AND s.status IN ('scored', 'refused') AND s.sha256 IN (" +
                               placeholders(n) + ")",
                           values);
            for (const Row& columns : rows) {
                // Column 0 is the run_id, so the row's own columns start at 1.
                RecordedRow row = rowFrom(columns, 1);
                // The same bytes are the same measurement, made when it was.
                row.result.date = row.measured;
                // A row that lost a number in the database is passed over, so it cannot stand in
                // for an analysis.
                if (wholeRow(row.result) && row.facts) {
                    known.add(row.facts->sha256, row.result);
                }
            }
        }
    } catch (const std::exception& error) {
        fail("cannot look up earlier rows", error);
    }
    return known;
}

// Finds rows by path instead of by digest, and returns device and inode with them so that the
// caller can compare these with the file as it is now. A path without a usable row is absent from
// the map.
std::map<std::string, KnownFile> Record::knownFiles(const std::vector<std::string>& absPaths,
                                                    const std::string& options) {
    std::map<std::string, KnownFile> known;
    constexpr std::size_t kPerQuery = 500;
    try {
        for (std::size_t start = 0; start < absPaths.size(); start += kPerQuery) {
            const std::size_t n = std::min(kPerQuery, absPaths.size() - start);
            std::vector<Value> values{std::string(kVersion), options};
            for (std::size_t i = 0; i < n; ++i) {
                values.emplace_back(absPaths[start + i]);
            }
            // Only rows that hold their values: a row analysed in its run.
            const std::vector<Row> rows = db_->query(
                std::string("SELECT s.run_id, ") + kReadColumns +
                    ", s.device, s.inode FROM scores s JOIN runs r ON r.run_id = s.run_id"
                    " WHERE r.nuvek_version = ? AND r.options = ? AND s.source = 'scored'"
                    " AND s.status IN ('scored', 'refused') AND s.sha256 IS NOT NULL AND s.device IS NOT NULL"
                    " AND s.abs_path IN (" +
                    placeholders(n) + ") ORDER BY s.run_id, s.position",
                values);
            // Rows come in ascending run and position, which the overwriting below relies on.
            for (const Row& columns : rows) {
                KnownFile file;
                file.runId = integerOf(columns[0]).value_or(0);
                file.row = rowFrom(columns, 1);
                if (!wholeRow(file.row.result)) {
                    // An earlier whole row of the path stays in the map: if run 4 is whole and run
                    // 7 is not, run 4 is the one returned.
                    continue;
                }
                // With the run_id at 0 and the 19 shared columns at 1 to 19, device is column 20
                // and inode column 21. The cast turns a negative stored integer back into the
                // large unsigned number with the same bits, -1 into 2^64 - 1.
                file.row.facts->device =
                    static_cast<std::uint64_t>(integerOf(columns[1 + kReadColumnCount]).value_or(0));
                file.row.facts->inode =
                    static_cast<std::uint64_t>(integerOf(columns[2 + kReadColumnCount]).value_or(0));
                // The key is copied out first because the file holding the string is itself moved
                // into the map.
                std::string path = file.row.absPath;
                known.insert_or_assign(std::move(path), std::move(file));  // the latest wins
            }
        }
    } catch (const std::exception& error) {
        fail("cannot look up earlier rows", error);
    }
    return known;
}

std::vector<HistoryRow> Record::history(const std::string& absPath, const std::string& path,
                                        const std::optional<std::string>& sha256) {
    std::vector<HistoryRow> history;
    try {
        // The alias s on the view lets kReadColumns, written with that prefix, serve here too. The
        // plain path is compared only for rows without an absolute one, so files of the same
        // relative name in different folders are not mixed up.
        const std::vector<Row> rows = db_->query(
            std::string("SELECT s.run_id, s.started, s.nuvek_version, s.options, s.host, ") + kReadColumns +
                " FROM run_rows s WHERE s.abs_path = ? OR (s.abs_path IS NULL AND s.path = ?) OR s.sha256 = ?"
                " ORDER BY s.run_id, s.position",
            {absPath, path, sha256 ? Value(*sha256) : Value()});
        for (const Row& columns : rows) {
            HistoryRow& h = history.emplace_back();
            h.run.runId = integerOf(columns[0]).value_or(0);
            h.run.started = textOf(columns[1]);
            h.run.nuvekVersion = textOf(columns[2]);
            h.run.options = textOf(columns[3]);
            h.run.host = textOf(columns[4]);
            // Five columns of the run, 0 to 4, come before the row's own.
            h.row = rowFrom(columns, 5);
        }
    } catch (const std::exception& error) {
        fail("cannot read its rows", error);
    }
    return history;
}

// DISTINCT folds equal results of several runs into one entry, while a differing mean or score for
// the same file keeps its own.
std::vector<RecordedScore> Record::recordedScores() {
    std::vector<RecordedScore> scores;
    try {
        const std::vector<Row> rows = db_->query(
            "SELECT DISTINCT COALESCE(s.abs_path, s.path), s.sha256, r.options, r.nuvek_version, "
            "s.mean_exact,"
            " s.score_exact FROM scores s JOIN runs r ON r.run_id = s.run_id"
            " WHERE s.status = 'scored' AND s.sha256 IS NOT NULL"
            " AND s.mean_exact IS NOT NULL AND s.score_exact IS NOT NULL");
        for (const Row& columns : rows) {
            // The values follow the member order of RecordedScore. Both numbers are dereferenced
            // unchecked, which rests on the IS NOT NULL conditions of the query.
            scores.push_back({textOf(columns[0]), textOf(columns[1]), textOf(columns[2]), textOf(columns[3]),
                              *realOf(columns[4]), *realOf(columns[5])});
        }
    } catch (const std::exception& error) {
        fail("cannot read its scores", error);
    }
    // Entries equal in all four texts, differing in their numbers, have no set order among
    // themselves.
    std::sort(scores.begin(), scores.end(), [](const RecordedScore& a, const RecordedScore& b) {
        return std::tie(a.path, a.sha256, a.options, a.nuvekVersion) <
               std::tie(b.path, b.sha256, b.options, b.nuvekVersion);
    });
    return scores;
}

}  // namespace nuvek::batch
