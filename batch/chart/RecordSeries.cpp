#include "batch/chart/RecordSeries.h"

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>

#include "batch/record/Database.h"
#include "batch/record/Record.h"
#include "batch/record/Recording.h"

namespace nuvek::batch::chart {
// The record's rows of scored files, each file's bytes once: a file analysed
// again, or a row taken from the record by --skip-known, is the same
// measurement. The file's modification time stands for when it was measured.
RecordMeasurements readMeasurements(const std::string& target, const TimeWindow& window) {
    const Record checked(target, Record::Mode::Read);  // refuses what is not a record of this version
    std::vector<Measurement> measurements;
    std::unique_ptr<Database> db;
    std::vector<Row> rows;
    try {
        db = openDatabase(target, false);
        std::string sql =
            "SELECT s.path, s.score_exact, s.mtime, s.sha256, r.options FROM scores s"
            " JOIN runs r ON r.run_id = s.run_id"
            " WHERE s.status = 'scored' AND s.source = 'scored' AND s.score_exact IS NOT NULL"
            " AND s.mtime IS NOT NULL";
        std::vector<Value> values;
        if (window.since) {
            sql += " AND s.mtime >= ?";
            values.emplace_back(*window.since);
        }
        if (window.until) {
            sql += " AND s.mtime < ?";
            values.emplace_back(*window.until);
        }
        rows = db->query(sql + " ORDER BY s.run_id, s.position", values);
        measurements.reserve(rows.size());
        std::set<std::pair<std::string, std::string>> seen;
        for (const Row& row : rows) {
            if (!isNull(row[3]) && !seen.emplace(textOf(row[3]), textOf(row[4])).second) {
                continue;
            }
            Measurement& m = measurements.emplace_back();
            m.path = textOf(row[0]);
            m.score = realOf(row[1]).value_or(0.0);
            m.measured = textOf(row[2]);
        }
    } catch (const DatabaseError& error) {
        throw RecordError("the record " + checked.shown() +
                          ": cannot read its measurements: " + error.what());
    }
    std::stable_sort(measurements.begin(), measurements.end(),
                     [](const Measurement& a, const Measurement& b) {
                         return std::tie(a.measured, a.path) < std::tie(b.measured, b.path);
                     });
    return {checked.shown(), std::move(measurements)};
}

}  // namespace nuvek::batch::chart
