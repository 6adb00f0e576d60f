#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "nuvek/ReadOptions.h"

namespace nuvek::frontend {

// A value --format takes besides the input formats, and what choosing it does:
// nuvek-batch's output formats (tsv, csv, jsonl) share the option.
struct OtherFormat {
    std::string name;
    std::function<void()> choose;
};

// How a program's profiles are read: --format, --columns, --units,
// --file-units, --row, --delimiter, --uneven and --strict into `read` (uneven
// x refused unless --uneven is given), each value checked as it is parsed (a wrong one is
// a usage error). --format may be given twice where `others` are, once for
// the input and once for the other kind; `othersHelp` says what those are.
void addReadOptions(CLI::App& app, ReadOptions& read, std::vector<OtherFormat> others = {},
                    const std::string& othersHelp = "");

}  // namespace nuvek::frontend
