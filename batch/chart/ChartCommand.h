#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "batch/chart/ControlChart.h"

// nuvek-batch --db TARGET --chart PAGE.html: the control charts of the
// record's scores, as a page, JSON or CSV.
namespace nuvek::batch::chart {

struct ChartRequest {
    std::optional<std::string> page, json, csv;
    std::optional<std::string> since, until;
    ChartSettings settings;
    [[nodiscard]] bool requested() const { return page || json || csv; }
};

// A time of --since or --until, YYYY-MM-DD, YYYY-MM-DDTHH:MM or
// YYYY-MM-DDTHH:MM:SS, UTC (a trailing Z allowed, a space for the T), as
// "YYYY-MM-DDTHH:MM:SS"; nullopt for anything else.
[[nodiscard]] std::optional<std::string> canonicalTime(const std::string& text);

// --chart, --chart-json, --chart-csv and the options that shape the charts.
void addChartOptions(CLI::App& app, ChartRequest& request);

// What is wrong with the chart's options, alone or beside the others, ""
// if nothing. `inputs`: PATHs or --files-from were given.
[[nodiscard]] std::string chartOptionsProblem(const CLI::App& app, const ChartRequest& request, bool inputs);

// Reads the record and writes each file asked for, each appearing whole or
// not at all; the exit status: 0 written, 2 the record could not be read or
// a file not written (said on standard error).
[[nodiscard]] int runChart(const std::string& target, const ChartRequest& request);

}  // namespace nuvek::batch::chart
