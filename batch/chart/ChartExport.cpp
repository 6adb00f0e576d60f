/*
 * Writes computed charts as one JSON document or as CSV rows, working out nothing anew: limits,
 * flags and Cpu come ready in Charts. chartJson builds an ordered tree, so keys appear in the
 * order written here. chartCsv gives both kinds of row the same columns and leaves empty the cells
 * a kind does not use. A series without an individuals chart is kept in the JSON with its count
 * but has no CSV rows, and neither format then gives its X-bar chart.
 */
#include "batch/chart/ChartExport.h"

#include <nlohmann/json.hpp>

#include "batch/rows/RowFormat.h"
#include "nuvek/NumberText.h"

namespace nuvek::batch::chart {
namespace {

using Json = nlohmann::ordered_json;

// An absent value becomes null, so its key stays in the document.
Json optionalJson(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json();
}

Json optionalJson(const std::optional<double>& value) {
    return value ? Json(*value) : Json();
}

Json limitsJson(const Limits& limits) {
    return {{"centre", limits.centre}, {"lower", limits.lower}, {"upper", limits.upper}};
}

// Bit k of the flags stands for rule k + 1: flags 5, bits 0 and 2, give [1, 3].
Json rulesJson(std::uint8_t flags) {
    Json rules = Json::array();
    for (int rule = 0; rule < kRuleCount; ++rule) {
        if ((flags & (1u << rule)) != 0) {
            rules.push_back(rule + 1);
        }
    }
    return rules;
}

Json xBarRJson(const ChartedSeries& s) {
    if (!s.xBarR) {
        return Json();
    }
    const XBarRChart& x = *s.xBarR;
    Json subgroups = Json::array();
    for (std::size_t i = 0; i < x.points.size(); ++i) {
        const SubgroupPoint& p = x.points[i];
        // A point's number counts charted subgroups only, while p.subgroup indexes all subgroups
        // of the series. Those of another size have no point, so indexing with i would pick the
        // wrong one after the first left out.
        const Subgroup& g = s.subgroups[p.subgroup];
        subgroups.push_back({{"point", i + 1},
                             {"key", g.key},
                             {"first_measured", s.measurements[g.members.front()].measured},
                             {"mean", p.mean},
                             {"range", p.range},
                             {"rules", rulesJson(x.meanFlags[i])},
                             {"range_beyond", static_cast<bool>(x.rangeBeyond[i])}});
    }
    return {{"size", x.size},
            {"baseline", x.baseline},
            {"left_out", x.leftOut},
            {"without_tag", s.withoutSubgroupTag},
            {"a2", x.constants.a2},
            {"d3", x.constants.d3},
            {"d4", x.constants.d4},
            {"mean", limitsJson(x.mean)},
            {"range", limitsJson(x.range)},
            {"subgroups", subgroups}};
}

Json seriesJson(const ChartedSeries& s, const ChartSettings& settings) {
    Json out = {{"name", s.name}, {"options", s.options}, {"measurements", s.measurements.size()}};
    // Without a chart the keys below are absent, not null. front() and back() further on count on
    // a charted series having measurements.
    if (!s.individuals) {
        out["individuals"] = nullptr;
        return out;
    }
    const IndividualsChart& c = *s.individuals;
    Json flagged = Json::array();
    for (std::size_t i = 0; i < c.flags.size(); ++i) {
        // Only flagged points are listed, numbered from 1 among all measurements of the series;
        // the CSV has a row for the others too.
        if (c.flags[i] != 0) {
            const Measurement& m = s.measurements[i];
            // A null `tags` pointer is written as {}, not as null.
            flagged.push_back({{"point", i + 1},
                               {"rules", rulesJson(c.flags[i])},
                               {"score", m.score},
                               {"path", m.path},
                               {"measured", m.measured},
                               {"tags", m.tags ? Json(*m.tags) : Json::object()}});
        }
    }
    out["first_measured"] = s.measurements.front().measured;
    out["last_measured"] = s.measurements.back().measured;
    out["baseline"] = c.baseline;
    out["sigma"] = c.sigma;
    out["individuals"] = limitsJson(c.individuals);
    out["moving_range"] = limitsJson(c.movingRange);
    out["cpu"] = optionalJson(c.cpu);
    out["flagged"] = flagged;
    // The key appears only with --subgroup; null then says that the series has no X-bar and R
    // chart.
    if (settings.subgroup) {
        out["xbar_r"] = xBarRJson(s);
    }
    return out;
}

FieldValue optionalField(const std::optional<double>& value) {
    return value ? FieldValue(*value) : FieldValue();
}

// Fields as the CSV rows write them, joined by commas, without a line end.
std::string cells(const std::vector<Field>& fields) {
    // tableRow does the quoting, so these cells match the rows it writes whole; only its line end
    // is cut off.
    std::string row = tableRow(fields, RowFormat::Csv);
    while (!row.empty() && (row.back() == '\n' || row.back() == '\r')) {
        row.pop_back();
    }
    return row;
}

// Spares text that needs no quotes the cost of a tableRow call, as this runs up to three times a
// measurement. A comma, a quote or a line break sends the text through cells.
std::string csvText(const std::string& text) {
    return text.find_first_of(",\"\r\n") == std::string::npos ? text : cells({{"", text}});
}

// The individuals rows are filled by position: a column added or moved here has to move in head,
// limits and tail, and in the xbar row as well.
const std::vector<std::string> kCsvColumns = {
    "chart",        "series",      "options",     "point",  "subgroup",     "measured",
    "path",         "value",       "range",       "centre", "lower",        "upper",
    "range_centre", "range_lower", "range_upper", "rules",  "range_beyond", "cpu"};

}  // namespace

std::string chartJson(const Charts& charts) {
    const ChartSettings& settings = charts.settings;
    Json series = Json::array();
    for (const ChartedSeries& s : charts.series) {
        series.push_back(seriesJson(s, settings));
    }
    const Json doc = {{"record", charts.target},
                      {"measurements", charts.measurements},
                      {"since", optionalJson(charts.window.since)},
                      {"until", optionalJson(charts.window.until)},
                      {"by", optionalJson(settings.by)},
                      {"without_by_tag", charts.withoutByTag},
                      {"subgroup", optionalJson(settings.subgroup)},
                      {"baseline", settings.baseline},
                      {"limit", optionalJson(settings.limit)},
                      {"d2", kD2},
                      {"series", series}};
    // Indented by one space, with non-ASCII text left as it is. Under `replace`, bytes that are
    // not UTF-8, as a path may hold, become U+FFFD; the default handler would throw.
    return doc.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string chartCsv(const Charts& charts) {
    std::string out = tableHeader(kCsvColumns, RowFormat::Csv);
    const std::optional<std::string>& tag = charts.settings.subgroup;
    for (const ChartedSeries& s : charts.series) {
        if (!s.individuals) {
            continue;
        }
        const IndividualsChart& c = *s.individuals;
        // What every row of the series repeats, formatted once: a million
        // rows are written in a second, not in several.
        std::string head = "individuals,";
        head += cells({{"series", s.name}, {"options", s.options}});
        head += ',';
        // Starts with the comma after `range` and ends with the one before `rules`.
        std::string limits(1, ',');
        limits += cells({{"centre", c.individuals.centre},
                         {"lower", c.individuals.lower},
                         {"upper", c.individuals.upper},
                         {"range_centre", c.movingRange.centre},
                         {"range_lower", c.movingRange.lower},
                         {"range_upper", c.movingRange.upper}});
        limits += ',';
        // The first comma ends `rules`, the second leaves range_beyond empty, as only the xbar
        // rows fill it.
        std::string tail(2, ',');
        tail += cells({{"cpu", optionalField(c.cpu)}});
        tail += "\r\n";
        for (std::size_t i = 0; i < s.measurements.size(); ++i) {
            const Measurement& m = s.measurements[i];
            // Null without --subgroup or when the measurement lacks the tag; the cell is then
            // empty.
            const std::string* key = tag ? m.tag(*tag) : nullptr;
            out += head;
            out += std::to_string(i + 1);
            out += ',';
            out += key != nullptr ? csvText(*key) : std::string();
            out += ',';
            out += csvText(m.measured);
            out += ',';
            out += csvText(m.path);
            out += ',';
            out += exactDigits(m.score);
            out += ',';
            // A moving range joins a measurement to the one before, so there is one fewer: point 1
            // has an empty cell and point 2 takes movingRanges[0].
            out += i > 0 ? exactDigits(c.movingRanges[i - 1]) : std::string();
            out += limits;
            out += ruleNumbers(c.flags[i]);
            out += tail;
        }
        if (!s.xBarR) {
            continue;
        }
        const XBarRChart& x = *s.xBarR;
        for (std::size_t i = 0; i < x.points.size(); ++i) {
            const Subgroup& g = s.subgroups[x.points[i].subgroup];
            // `value` is the subgroup's mean and `range` its own range, not a moving one. `path`
            // stays empty because a subgroup holds several measurements, and `cpu` because it
            // belongs to the individuals chart.
            out += tableRow({{"chart", std::string("xbar")},
                             {"series", s.name},
                             {"options", s.options},
                             {"point", static_cast<std::int64_t>(i + 1)},
                             {"subgroup", g.key},
                             {"measured", s.measurements[g.members.front()].measured},
                             {"path", FieldValue()},
                             {"value", x.points[i].mean},
                             {"range", x.points[i].range},
                             {"centre", x.mean.centre},
                             {"lower", x.mean.lower},
                             {"upper", x.mean.upper},
                             {"range_centre", x.range.centre},
                             {"range_lower", x.range.lower},
                             {"range_upper", x.range.upper},
                             {"rules", ruleNumbers(x.meanFlags[i])},
                             {"range_beyond", std::string(x.rangeBeyond[i] ? "yes" : "no")},
                             {"cpu", FieldValue()}},
                            RowFormat::Csv);
        }
    }
    return out;
}

}  // namespace nuvek::batch::chart
