#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch/Tags.h"
#include "batch/chart/ChartCommand.h"
#include "batch/rows/RowFormat.h"
#include "nuvek/ScoreFiles.h"

// nuvek-batch's command line: what a run was asked to do, and the parsing
// that checks which options go together.
namespace nuvek::batch {

// A PATH of - is the profile on standard input, as for nuvek.
constexpr const char* kStandardInput = "-";

struct Settings {
    BatchOptions batch;
    RowFormat format = RowFormat::Tsv;
    std::string output;
    std::optional<std::string> filesFrom;
    std::string pattern = "*.prof";
    bool quiet = false;
    std::vector<std::string> paths;
    std::string db;  // "" without a record
    bool skipKnown = false;
    bool summary = false;
    bool rehash = false;
    bool verify = false;
    std::vector<std::string> tagTexts, tagFromPathTexts;
    std::vector<TagRule> tags;
    std::optional<std::string> history;
    chart::ChartRequest chart;
};

// Parses the arguments into `settings`; a status when the run ends here
// (help, version, a usage error, written on the standard streams).
[[nodiscard]] std::optional<int> parseSettings(int argc, const char* const* argv, Settings& settings);

}  // namespace nuvek::batch
