#include "explain/JsonReport.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "explain/Drawing.h"
#include "nuvek/Maths.h"
#include "nuvek/NumberText.h"

namespace nuvek::explain {
namespace {

using Json = nlohmann::ordered_json;

// Keys and small values go through the JSON library; the long arrays are
// streamed element by element so that a profile of millions of samples is
// never held twice in memory.
// A path need not be UTF-8 (file names are bytes); bytes that are not become
// U+FFFD rather than failing the whole document.
std::string text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void key(std::ostream& out, const char* name) {
    out << text(Json(name)) << ':';
}

Json extremumJson(const Extremum& extremum) {
    return Json{
        {"index", extremum.index}, {"x", extremum.x}, {"height", static_cast<double>(extremum.height)}};
}

Json rankedJson(const RankedMagnitude& ranked) {
    return Json{{"rank", ranked.rank},
                {"band", ranked.band},
                {"index", ranked.index},
                {"x", ranked.x},
                {"magnitude", static_cast<double>(ranked.magnitude)},
                {"weight", ranked.weight},
                {"contribution", ranked.contribution},
                {"counted", ranked.counted}};
}

// JSON has no infinity and no NaN: such a number is null, as the JSON
// library writes it in the keys above. An x rebuilt as x_start + i * x_step
// past the largest double is one.
std::string number(double value) {
    return std::isfinite(value) ? shortestDecimal(value) : "null";
}

void writeSamples(std::ostream& out, std::span<const float> values) {
    out << '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        out << (i == 0 ? "" : ",") << number(static_cast<double>(values[i]));
    }
    out << ']';
}

void writeSignals(std::ostream& out, const Explanation& explanation) {
    const Analysis& a = explanation.analysis;
    out << '{';
    key(out, "x");
    out << '[';
    for (std::size_t i = 0; i < explanation.samples; ++i) {
        out << (i == 0 ? "" : ",") << number(a.weighted.xAt(i));
    }
    out << "],\n";
    key(out, "weighted");
    writeSamples(out, a.weighted.values);
    const char* const names[3] = {"band1", "band2", "band3"};
    for (std::size_t b = 0; b < 3; ++b) {
        out << ",\n";
        key(out, names[b]);
        writeSamples(out, a.bands[b].values);
    }
    out << '}';
}

}  // namespace

void writeJson(std::ostream& out, const Explanation& explanation) {
    const Analysis& a = explanation.analysis;
    Json head{{"path", explanation.path},
              {"samples", explanation.samples},
              {"x_start", explanation.xStart},
              {"x_step", explanation.xStep},
              {"padded_length", explanation.paddedLength},
              {"mean", a.mean},
              {"weighted_sum", a.weightedSum},
              {"score", a.score},
              {"thresholded", explanation.options.thresholded},
              {"math", mathName()}};
    Json read = Json::object();
    for (const auto& [name, value] : explanation.read.findings()) {
        std::string jsonKey = name;
        std::replace(jsonKey.begin(), jsonKey.end(), ' ', '_');
        read[jsonKey] = value;
    }
    read["warnings"] = explanation.read.warnings();
    head["read"] = read;
    std::string start = text(head);
    start.pop_back();  // the closing brace: more keys follow
    out << start << ",\n";

    key(out, "bands");
    out << "[\n";
    for (std::size_t b = 0; b < 3; ++b) {
        out << '{';
        key(out, "width");
        out << text(Json(kBandWidths[b])) << ',';
        key(out, "extrema");
        out << '[';
        for (std::size_t i = 0; i < a.extrema[b].size(); ++i) {
            out << (i == 0 ? "" : ",") << text(extremumJson(a.extrema[b][i]));
        }
        out << "],";
        key(out, "contribution");
        out << text(Json(explanation.bandContribution[b])) << '}' << (b < 2 ? ",\n" : "\n");
    }
    out << "],\n";

    key(out, "ranking");
    out << "[\n";
    for (std::size_t i = 0; i < a.ranking.size(); ++i) {
        out << text(rankedJson(a.ranking[i])) << (i + 1 < a.ranking.size() ? ",\n" : "\n");
    }
    out << "],\n";

    key(out, "signals");
    writeSignals(out, explanation);
    out << "}\n";
}

}  // namespace nuvek::explain
