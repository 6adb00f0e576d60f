#include "batch/chart/RecordSeries.h"

#include <algorithm>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "batch/record/Database.h"
#include "batch/record/Record.h"
#include "batch/record/Recording.h"

namespace nuvek::batch::chart {
namespace {

// The tags column: a JSON object of text values, NULL for none.
std::shared_ptr<const Tags> tagsFrom(const std::string& text) {
    const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    if (!object.is_object()) {
        throw DatabaseError("a tags value that is not a JSON object: " + text);
    }
    auto tags = std::make_shared<Tags>();
    for (const auto& [key, value] : object.items()) {
        (*tags)[key] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    return tags;
}

// A text column's value, moved out of the row.
std::string taken(Value& column) {
    if (auto* text = std::get_if<std::string>(&column)) {
        return std::move(*text);
    }
    return textOf(column);
}

}  // namespace

// One row a measurement, as the record's view measurements has it: the
// first scored row of each file content (sha256) and options text, a row
// without sha256 a measurement of its own. Read from the table itself, in
// the order of its key, and the repeats dropped here: the view's window
// over every row takes seconds a million rows on SQLite, this a fraction.
// A row that repeats an earlier one by reference (of_run_id) holds no
// values of its own and is never the first. A row of a record made before
// measured times were kept was measured, as far as the record knows, when
// its file was last modified.
RecordMeasurements readMeasurements(const std::string& target, const TimeWindow& window) {
    const Record checked(target, Record::Mode::Read);  // refuses what is not a record of this version
    std::vector<Measurement> measurements;
    try {
        const std::unique_ptr<Database> db = openDatabase(target, false, true);
        std::string sql =
            "SELECT s.path, s.score_exact, COALESCE(s.measured, s.mtime), s.tags, s.run_id, s.sha256 FROM "
            "scores s"
            " WHERE s.status = 'scored' AND s.of_run_id IS NULL AND s.score_exact IS NOT NULL"
            " AND COALESCE(s.measured, s.mtime) IS NOT NULL";
        std::vector<Value> values;
        if (window.since) {
            sql += " AND COALESCE(s.measured, s.mtime) >= ?";
            values.emplace_back(*window.since);
        }
        if (window.until) {
            sql += " AND COALESCE(s.measured, s.mtime) < ?";
            values.emplace_back(*window.until);
        }
        // The runs' options apart: a few texts, not one a row.
        // Runs of the same options share one text, by which a content is seen once.
        std::map<std::int64_t, std::shared_ptr<const std::string>> optionsOfRun;
        std::map<std::string, std::shared_ptr<const std::string>> texts;
        for (const Row& run : db->query("SELECT run_id, options FROM runs")) {
            std::shared_ptr<const std::string>& text = texts[textOf(run[1])];
            if (!text) {
                text = std::make_shared<const std::string>(textOf(run[1]));
            }
            optionsOfRun.emplace(integerOf(run[0]).value_or(0), text);
        }
        std::vector<Row> rows = db->query(sql + " ORDER BY s.run_id, s.position", values);
        measurements.reserve(rows.size());
        // A million rows: their texts moved, not copied, each tags value
        // parsed once, and the digests seen looked up where the rows keep them.
        std::map<const std::string*, std::unordered_set<std::string_view>> seen;
        std::unordered_map<std::string, std::shared_ptr<const Tags>> tagsSeen;
        std::int64_t runId = -1;
        std::shared_ptr<const std::string> options;
        std::unordered_set<std::string_view>* seenHere = nullptr;
        for (Row& row : rows) {
            if (const std::int64_t id = integerOf(row[4]).value_or(0); id != runId || !options) {
                runId = id;
                const auto found = optionsOfRun.find(id);
                options = found != optionsOfRun.end() ? found->second : std::make_shared<const std::string>();
                seenHere = &seen[options.get()];
                seenHere->reserve(rows.size());
            }
            if (const auto* sha256 = std::get_if<std::string>(&row[5]);
                sha256 && !seenHere->insert(*sha256).second) {
                continue;
            }
            Measurement& m = measurements.emplace_back();
            m.path = taken(row[0]);
            m.score = realOf(row[1]).value_or(0.0);
            m.measured = taken(row[2]);
            if (const auto* text = std::get_if<std::string>(&row[3])) {
                auto found = tagsSeen.find(*text);
                if (found == tagsSeen.end()) {
                    found = tagsSeen.emplace(*text, tagsFrom(*text)).first;
                }
                m.tags = found->second;
            }
            m.options = options;
        }
    } catch (const DatabaseError& error) {
        throw RecordError("the record " + checked.shown() +
                          ": cannot read its measurements: " + error.what());
    }
    // In measurement order; the rows moved once, not at every step of the sort.
    std::vector<std::size_t> order(measurements.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(measurements[a].measured, measurements[a].path, a) <
               std::tie(measurements[b].measured, measurements[b].path, b);
    });
    std::vector<Measurement> sorted;
    sorted.reserve(measurements.size());
    for (const std::size_t i : order) {
        sorted.push_back(std::move(measurements[i]));
    }
    return {checked.shown(), std::move(sorted)};
}

}  // namespace nuvek::batch::chart
