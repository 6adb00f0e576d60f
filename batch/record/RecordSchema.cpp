// The record's tables and views, version by version, and how a record is
// made or brought up to date. Every record of a version has its columns in
// the same order, however it got there: it is always made as version 1 and
// then migrated.
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/record/Record.h"

namespace nuvek::batch {
namespace {

// The tables of schema version 1. A record is always made as version 1 and
// then migrated, so that every record of a version has its columns in the
// same order, however it got there. `%KEY%` is the back end's generated key.
constexpr const char* kTablesVersion1[] = {
    "CREATE TABLE runs ("
    " run_id %KEY%,"
    " started TEXT NOT NULL,"
    " finished TEXT,"
    " state TEXT NOT NULL,"
    " nuvek_version TEXT NOT NULL,"
    " host TEXT NOT NULL,"
    " options TEXT NOT NULL,"
    " target TEXT NOT NULL,"
    " inputs BIGINT NOT NULL,"
    " scored BIGINT NOT NULL DEFAULT 0,"
    " not_scored BIGINT NOT NULL DEFAULT 0,"
    " from_record BIGINT NOT NULL DEFAULT 0)",
    "CREATE TABLE scores ("
    " run_id BIGINT NOT NULL REFERENCES runs (run_id),"
    " position BIGINT NOT NULL,"
    " path TEXT NOT NULL,"
    " status TEXT NOT NULL,"
    " mean DOUBLE PRECISION,"
    " score DOUBLE PRECISION,"
    " mean_exact DOUBLE PRECISION,"
    " score_exact DOUBLE PRECISION,"
    " samples BIGINT,"
    " x_step DOUBLE PRECISION,"
    " warning TEXT,"
    " message TEXT,"
    " thresholded TEXT NOT NULL,"
    " format TEXT,"
    " units TEXT,"
    " source TEXT NOT NULL,"
    " sha256 TEXT,"
    " size BIGINT,"
    " mtime TEXT,"
    " PRIMARY KEY (run_id, position))",
    "CREATE INDEX scores_sha256 ON scores (sha256)",
    "CREATE INDEX scores_path ON scores (path)",
};

// A repeated row's values are those of the row it refers to, which is never
// a reference itself; its own columns are NULL there.
constexpr const char* kRunRowsVersion2 =
    "CREATE VIEW run_rows AS SELECT s.run_id, s.position, s.path, s.abs_path, s.status,"
    " COALESCE(s.mean, o.mean) AS mean, COALESCE(s.score, o.score) AS score,"
    " COALESCE(s.mean_exact, o.mean_exact) AS mean_exact,"
    " COALESCE(s.score_exact, o.score_exact) AS score_exact,"
    " COALESCE(s.samples, o.samples) AS samples, COALESCE(s.x_step, o.x_step) AS x_step,"
    " COALESCE(s.warning, o.warning) AS warning, COALESCE(s.message, o.message) AS message,"
    " s.thresholded, COALESCE(s.format, o.format) AS format, COALESCE(s.units, o.units) AS units,"
    " s.source, COALESCE(s.sha256, o.sha256) AS sha256, COALESCE(s.size, o.size) AS size,"
    " COALESCE(s.mtime, o.mtime) AS mtime, COALESCE(s.measured, o.measured) AS measured,"
    " s.tags, s.of_run_id, s.of_position,"
    " r.started, r.finished, r.state, r.nuvek_version, r.host, r.options"
    " FROM scores s JOIN runs r ON r.run_id = s.run_id"
    " LEFT JOIN scores o ON o.run_id = s.of_run_id AND o.position = s.of_position";
// Version 3 adds the row of a surface and what the fill rule did.
constexpr const char* kRunRowsVersion3 =
    "CREATE VIEW run_rows AS SELECT s.run_id, s.position, s.path, s.abs_path, s.status,"
    " COALESCE(s.mean, o.mean) AS mean, COALESCE(s.score, o.score) AS score,"
    " COALESCE(s.mean_exact, o.mean_exact) AS mean_exact,"
    " COALESCE(s.score_exact, o.score_exact) AS score_exact,"
    " COALESCE(s.samples, o.samples) AS samples, COALESCE(s.x_step, o.x_step) AS x_step,"
    " COALESCE(s.warning, o.warning) AS warning, COALESCE(s.message, o.message) AS message,"
    " s.thresholded, COALESCE(s.format, o.format) AS format, COALESCE(s.units, o.units) AS units,"
    " s.source, COALESCE(s.sha256, o.sha256) AS sha256, COALESCE(s.size, o.size) AS size,"
    " COALESCE(s.mtime, o.mtime) AS mtime, COALESCE(s.measured, o.measured) AS measured,"
    " s.tags, s.of_run_id, s.of_position,"
    " r.started, r.finished, r.state, r.nuvek_version, r.host, r.options,"
    " COALESCE(s.\"row\", o.\"row\") AS \"row\", COALESCE(s.filled, o.filled) AS filled,"
    " COALESCE(s.trimmed, o.trimmed) AS trimmed"
    " FROM scores s JOIN runs r ON r.run_id = s.run_id"
    " LEFT JOIN scores o ON o.run_id = s.of_run_id AND o.position = s.of_position";
// One row a measurement by grouping, not by window functions (several times
// faster on a record of a million rows): the first row, a scored or refused
// one before others, is found by one number that orders (rank, run_id,
// position), then read again by its key.
constexpr const char* kMeasurements =
    "CREATE VIEW measurements AS SELECT rr.run_id, rr.position, rr.path, rr.abs_path, rr.status, rr.mean,"
    " rr.score, rr.mean_exact, rr.score_exact, rr.samples, rr.x_step, rr.warning, rr.message, "
    "rr.thresholded,"
    " rr.format, rr.units, rr.sha256, rr.size, rr.mtime, rr.measured, rr.tags, rr.nuvek_version, rr.host,"
    " rr.options, g.first_run, g.last_run, g.run_count"
    " FROM (SELECT MIN(x.pick) AS pick, MIN(x.started) AS first_run, MAX(x.started) AS last_run,"
    " COUNT(*) AS run_count FROM (SELECT COALESCE(r.sha256, 'row ' || CAST(r.run_id AS TEXT) || ' ' ||"
    " CAST(r.position AS TEXT)) AS measurement, r.options, r.started,"
    " CASE WHEN r.status IN ('scored', 'refused') THEN 0 ELSE 4611686018427387904 END"
    " + r.run_id * 2147483648 + r.position AS pick FROM run_rows r) x"
    " GROUP BY x.measurement, x.options) g"
    " JOIN run_rows rr ON rr.run_id = (g.pick % 4611686018427387904) / 2147483648"
    " AND rr.position = g.pick % 2147483648";

// The statements that take a record from version k + 1 to k + 2, one entry
// a version: a release that adds a column appends
// {"ALTER TABLE scores ADD COLUMN NAME TEXT", ...} here and raises
// kSchemaVersion.
const std::vector<std::vector<std::string>> kMigrations = {
    // Version 2: where the file is, when it was measured, its tags, rows
    // that repeat an earlier row by reference, and the views that read them.
    {
        "ALTER TABLE scores ADD COLUMN abs_path TEXT",
        "ALTER TABLE scores ADD COLUMN measured TEXT",
        "ALTER TABLE scores ADD COLUMN device BIGINT",
        "ALTER TABLE scores ADD COLUMN inode BIGINT",
        "ALTER TABLE scores ADD COLUMN tags TEXT",
        "ALTER TABLE scores ADD COLUMN of_run_id BIGINT",
        "ALTER TABLE scores ADD COLUMN of_position BIGINT",
        "CREATE INDEX scores_abs_path ON scores (abs_path)",
        kRunRowsVersion2,
        kMeasurements,
    },
    // Version 3: the row of a surface and what the fill rule did, NULL in
    // older rows; the views again, with them.
    {
        R"(ALTER TABLE scores ADD COLUMN "row" BIGINT)",
        "ALTER TABLE scores ADD COLUMN filled BIGINT",
        "ALTER TABLE scores ADD COLUMN trimmed BIGINT",
        "DROP VIEW IF EXISTS measurements",
        "DROP VIEW IF EXISTS run_rows",
        kRunRowsVersion3,
        kMeasurements,
    },
};

std::string withKey(const std::string& sql, const char* key) {
    const std::size_t at = sql.find("%KEY%");
    return at == std::string::npos ? sql : sql.substr(0, at) + key + sql.substr(at + 5);
}

}  // namespace

std::optional<int> Record::schemaVersion() {
    const std::vector<Row> rows =
        db_->query("SELECT value FROM meta WHERE key = ?", {std::string("schema_version")});
    if (rows.empty()) {
        return std::nullopt;
    }
    const std::string text = textOf(rows[0][0]);
    return std::atoi(text.c_str());
}

void Record::prepareSchema(Mode mode) {
    std::optional<int> version;
    bool hasMeta = true;
    try {
        version = schemaVersion();
    } catch (const DatabaseError&) {
        hasMeta = false;  // a new record, or a database that is not one
    }
    auto refuseNewer = [&](int found) {
        throw RecordError("the record " + shown_ + " has schema version " + std::to_string(found) +
                          ", newer than this nuvek-batch's " + std::to_string(kSchemaVersion) +
                          ": use the nuvek-batch of a later release");
    };
    if (version && *version > kSchemaVersion) {
        refuseNewer(*version);
    }
    if (version == kSchemaVersion) {
        return;
    }
    if (mode == Mode::Read) {
        if (!hasMeta || !version) {
            throw RecordError("the record " + shown_ +
                              " holds no nuvek record (no meta table with a schema version)");
        }
        throw RecordError("the record " + shown_ + " has schema version " + std::to_string(*version) +
                          ": a run of nuvek-batch --db that writes to it brings it up to date first");
    }
    try {
        // One process creates or migrates; the others wait, then find it done.
        db_->beginExclusive();
        db_->execute("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
        version = schemaVersion();
        if (version && *version > kSchemaVersion) {
            db_->rollback();
            refuseNewer(*version);
        }
        if (!version) {
            for (const char* sql : kTablesVersion1) {
                db_->execute(withKey(sql, db_->generatedKey()));
            }
            version = 1;
            db_->execute("INSERT INTO meta (key, value) VALUES (?, ?)",
                         {std::string("schema_version"), std::string("1")});
        }
        for (int from = *version; from < kSchemaVersion; ++from) {
            for (const std::string& sql : kMigrations.at(static_cast<std::size_t>(from - 1))) {
                db_->execute(sql);
            }
        }
        db_->execute("UPDATE meta SET value = ? WHERE key = ?",
                     {std::to_string(kSchemaVersion), std::string("schema_version")});
        db_->commit();
    } catch (const DatabaseError& error) {
        db_->rollback();
        fail("cannot create its tables", error);
    }
}

}  // namespace nuvek::batch
