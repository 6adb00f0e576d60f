/*
 * Declares the chart options, judges them together and turns an accepted request into files.
 * addChartOptions binds the options to a ChartRequest that parsing fills; chartOptionsProblem has
 * to find nothing before runChart reads the record once, builds the series and renders each output
 * asked for from that one result. canonicalTime serves both steps: its fixed-width text makes
 * string order the same as time order. Numbers that do not parse are refused during parsing; the
 * other rules wait for chartOptionsProblem.
 */
#include "batch/chart/ChartCommand.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <sstream>

#include "batch/chart/ChartExport.h"
#include "batch/chart/ChartPage.h"
#include "batch/chart/RecordSeries.h"
#include "batch/record/Recording.h"
#include "batch/rows/RowSink.h"
#include "frontend/ProgramCommandLine.h"

namespace nuvek::batch::chart {
namespace {

constexpr const char* kShapingOptions[] = {"--by",    "--since",    "--until",
                                           "--limit", "--baseline", "--subgroup"};
// In the order of `files` in chartOptionsProblem, which names an output by its index here.
constexpr const char* kOutputs[] = {"--chart", "--chart-json", "--chart-csv"};

bool digitsAt(const std::string& text, std::size_t at, std::size_t count) {
    // The length test comes first, so that no iterator is formed past the end of a short text.
    return at + count <= text.size() && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at),
                                                    text.begin() + static_cast<std::ptrdiff_t>(at + count),
                                                    [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digitsAt to have held for the same span: std::stoi throws on text without a number.
int numberAt(const std::string& text, std::size_t at, std::size_t count) {
    return std::stoi(text.substr(at, count));
}

}  // namespace

std::optional<std::string> canonicalTime(const std::string& given) {
    std::string text = given;
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) {
        text.pop_back();
    }
    if (text.size() > 10 && text[10] == ' ') {
        text[10] = 'T';
    }
    const bool date = text.size() >= 10 && digitsAt(text, 0, 4) && text[4] == '-' && digitsAt(text, 5, 2) &&
                      text[7] == '-' && digitsAt(text, 8, 2);
    // The date test has to stand before the numberAt calls: || stops there for text that is short
    // or has no digits in place.
    if (!date || numberAt(text, 5, 2) < 1 || numberAt(text, 5, 2) > 12 || numberAt(text, 8, 2) < 1 ||
        numberAt(text, 8, 2) > 31) {
        return std::nullopt;
    }
    if (text.size() == 10) {
        return text + "T00:00:00";
    }
    // Text of 11 to 15 characters fails here, so a date with only an hour is refused. "2024-05-01
    // 10:30" has become 2024-05-01T10:30 by now and gets its ":00" below.
    const bool minutes = text.size() >= 16 && text[10] == 'T' && digitsAt(text, 11, 2) && text[13] == ':' &&
                         digitsAt(text, 14, 2) && numberAt(text, 11, 2) < 24 && numberAt(text, 14, 2) < 60;
    if (!minutes) {
        return std::nullopt;
    }
    if (text.size() == 16) {
        return text + ":00";
    }
    // Seconds may reach 60, which UTC uses for a leap second. A fraction makes the text longer
    // than 19 characters and is refused.
    if (text.size() == 19 && text[16] == ':' && digitsAt(text, 17, 2) && numberAt(text, 17, 2) < 61) {
        return text;
    }
    return std::nullopt;
}

namespace {

double finiteNumber(const std::string& option, const std::string& text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so 1.5x is refused. from_chars also reads inf and nan,
    // which isfinite turns away, and 1e999 comes back as a range error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        throw CLI::ValidationError(option, text + " is not a finite number");
    }
    return value;
}

// Writes `content` to `path` through a temporary beside it (- for standard
// output); false after saying why it could not.
bool writeWhole(const std::string& path, const std::string& content) {
    try {
        RowSink sink = path == "-" ? RowSink::standardOutput() : RowSink::toFile(path);
        // The content goes out as one row, and && keeps commit from running after a failed write,
        // so that a partial file does not take the place of the old one.
        if (sink.writeRow(content) && sink.commit()) {
            return true;
        }
        std::cerr << "nuvek-batch: " << sink.failure() << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "nuvek-batch: " << error.what() << std::endl;
    }
    return false;
}

}  // namespace

// Binds by reference, so `request` must outlive the parsing of `app`. Outputs, times and tags stay
// nullopt when not given, which is how requested() and the checks tell an absent option from an
// empty one.
void addChartOptions(CLI::App& app, ChartRequest& request) {
    ChartSettings& settings = request.settings;
    app.add_option("--chart", request.page,
                   "With --db: write the control charts of the recorded scores to PAGE.html, a static page "
                   "(- for standard output)")
        ->type_name("PAGE.html");
    app.add_option("--chart-json", request.json,
                   "With --db: the charts' numbers as JSON in FILE (- for "
                   "standard output)")
        ->type_name("FILE|-");
    app.add_option("--chart-csv", request.csv,
                   "With --db: the charts' numbers as CSV in FILE (- for standard output), one row a "
                   "measurement and one a subgroup")
        ->type_name("FILE|-");
    app.add_option("--by", settings.by, "With --chart: one chart a value of the tag TAG")->type_name("TAG");
    app.add_option("--since", request.since, "With --chart: measurements measured at TIME (UTC) or later")
        ->type_name("TIME");
    app.add_option("--until", request.until, "With --chart: measurements measured before TIME (UTC)")
        ->type_name("TIME");
    // A function option, so that finiteNumber can name --limit in the error it throws and
    // settings.limit is set only by a number that passed.
    app.add_option_function<std::string>(
           "--limit",
           [&settings](const std::string& text) { settings.limit = finiteNumber("--limit", text); },
           "With --chart: the upper tolerance limit L of the score, for Cpu = (L - mean) / (3 sigma)")
        ->type_name("L");
    app.add_option_function<std::string>(
           "--baseline",
           [&settings](const std::string& text) {
               settings.baseline = frontend::wholeNumber("--baseline", text);
           },
           "With --chart: the limits come from the first N points (default 20)")
        ->type_name("N");
    app.add_option("--subgroup", settings.subgroup,
                   "With --chart: X-bar and R charts of the measurements that share a value of TAG")
        ->type_name("TAG");
}

// Returns the first problem found, so the order of the tests decides which message a run with
// several mistakes gets. app.count throws for a name that is not registered: --db, --skip-known
// and the others named here must be options of `app`.
std::string chartOptionsProblem(const CLI::App& app, const ChartRequest& request, bool inputs) {
    if (!request.requested()) {
        for (const char* option : kShapingOptions) {
            if (app.count(option) > 0) {
                return std::string(option) + " requires --chart, --chart-json or --chart-csv";
            }
        }
        return {};
    }
    // Messages name one output, the first given in the order page, JSON, CSV.
    const char* output = request.page ? "--chart" : (request.json ? "--chart-json" : "--chart-csv");
    if (app.count("--db") == 0) {
        return std::string(output) + " requires --db";
    }
    for (const char* other : {"--skip-known", "--verify", "--history", "--tag", "--tag-from-path"}) {
        if (app.count(other) > 0) {
            return std::string(output) + " excludes " + other;
        }
    }
    if (inputs) {
        return std::string(output) + " takes no PATH or --files-from: it charts what the record holds";
    }
    const std::optional<std::string>* files[] = {&request.page, &request.json, &request.csv};
    for (std::size_t i = 0; i < 3; ++i) {
        if (files[i]->has_value() && (*files[i])->empty()) {
            return std::string(kOutputs[i]) + ": FILE is empty";
        }
        for (std::size_t j = i + 1; j < 3; ++j) {
            // files[i] holds a value here, so equality means that both were given. Two outputs to
            // - are refused as well, as one would run into the other.
            if (files[i]->has_value() && *files[i] == *files[j]) {
                return std::string(kOutputs[i]) + " and " + kOutputs[j] + " name the same file";
            }
        }
    }
    for (const auto& [option, time] :
         {std::pair{"--since", &request.since}, std::pair{"--until", &request.until}}) {
        if (*time && !canonicalTime(**time)) {
            return std::string(option) + ": " + **time +
                   " is not a UTC time: YYYY-MM-DD, YYYY-MM-DDTHH:MM or YYYY-MM-DDTHH:MM:SS";
        }
    }
    // Both times passed the loop above, so each has a canonical form. Equal times are refused,
    // since the window takes in --since and leaves out --until: 2024-05-01 and 2024-05-01T00:00
    // both become 2024-05-01T00:00:00.
    if (request.since && request.until && *canonicalTime(*request.since) >= *canonicalTime(*request.until)) {
        return "--since must be before --until";
    }
    const ChartSettings& settings = request.settings;
    if (settings.baseline < 2) {
        return "--baseline: N must be 2 or more (a moving range needs two points)";
    }
    for (const auto& [option, tag] :
         {std::pair{"--by", &settings.by}, std::pair{"--subgroup", &settings.subgroup}}) {
        if (*tag && (*tag)->empty()) {
            return std::string(option) + ": TAG is empty";
        }
    }
    if (settings.by && settings.by == settings.subgroup) {
        return "--subgroup must name another tag than --by (each series would be one subgroup)";
    }
    return {};
}

// Expects chartOptionsProblem to have found nothing: a time that canonicalTime refuses would leave
// its side of the window open without a word.
int runChart(const std::string& target, const ChartRequest& request) {
    Charts charts;
    charts.settings = request.settings;
    if (request.since) {
        charts.window.since = canonicalTime(*request.since);
    }
    if (request.until) {
        charts.window.until = canonicalTime(*request.until);
    }
    try {
        RecordMeasurements read = readMeasurements(target, charts.window);
        charts.target = std::move(read.shown);
        // Counted before the vector is moved into chartSeries.
        charts.measurements = read.measurements.size();
        charts.series = chartSeries(std::move(read.measurements), charts.settings, charts.withoutByTag);
    } catch (const RecordError& error) {
        std::cerr << "nuvek-batch: " << error.what() << std::endl;
        return 2;
    }
    bool written = true;
    if (request.page) {
        std::ostringstream page;
        writeChartPage(page, charts);
        // writeWhole stands left of && so that each file is tried even after another failed; one
        // failure still makes the status 2.
        written = writeWhole(*request.page, page.str()) && written;
    }
    if (request.json) {
        written = writeWhole(*request.json, chartJson(charts)) && written;
    }
    if (request.csv) {
        written = writeWhole(*request.csv, chartCsv(charts)) && written;
    }
    return written ? 0 : 2;
}

}  // namespace nuvek::batch::chart
