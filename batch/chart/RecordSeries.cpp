#include "batch/chart/RecordSeries.h"

#include <algorithm>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <tuple>

#include "batch/record/Database.h"
#include "batch/record/Record.h"
#include "batch/record/Recording.h"

namespace nuvek::batch::chart {
namespace {

// The tags column: a JSON object of text values, NULL for none.
std::map<std::string, std::string> tagsFrom(const Value& column) {
    std::map<std::string, std::string> tags;
    if (isNull(column)) {
        return tags;
    }
    const nlohmann::json object = nlohmann::json::parse(textOf(column), nullptr, false);
    if (!object.is_object()) {
        throw DatabaseError("a tags value that is not a JSON object: " + textOf(column));
    }
    for (const auto& [key, value] : object.items()) {
        tags[key] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    return tags;
}

}  // namespace

// The record's view of one row a measurement: a file's bytes scored with one
// set of options, however often it was recorded.
RecordMeasurements readMeasurements(const std::string& target, const TimeWindow& window) {
    const Record checked(target, Record::Mode::Read);  // refuses what is not a record of this version
    std::vector<Measurement> measurements;
    try {
        const std::unique_ptr<Database> db = openDatabase(target, false);
        std::string sql =
            "SELECT path, score_exact, measured, tags, options FROM measurements"
            " WHERE status = 'scored' AND score_exact IS NOT NULL AND measured IS NOT NULL";
        std::vector<Value> values;
        if (window.since) {
            sql += " AND measured >= ?";
            values.emplace_back(*window.since);
        }
        if (window.until) {
            sql += " AND measured < ?";
            values.emplace_back(*window.until);
        }
        const std::vector<Row> rows = db->query(sql, values);
        measurements.reserve(rows.size());
        for (const Row& row : rows) {
            Measurement& m = measurements.emplace_back();
            m.path = textOf(row[0]);
            m.score = realOf(row[1]).value_or(0.0);
            m.measured = textOf(row[2]);
            m.tags = tagsFrom(row[3]);
            m.options = textOf(row[4]);
        }
    } catch (const DatabaseError& error) {
        throw RecordError("the record " + checked.shown() +
                          ": cannot read its measurements: " + error.what());
    }
    std::sort(measurements.begin(), measurements.end(), [](const Measurement& a, const Measurement& b) {
        return std::tie(a.measured, a.path) < std::tie(b.measured, b.path);
    });
    return {checked.shown(), std::move(measurements)};
}

}  // namespace nuvek::batch::chart
