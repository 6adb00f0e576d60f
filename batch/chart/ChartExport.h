#pragma once

#include <string>

#include "batch/chart/RecordSeries.h"

namespace nuvek::batch::chart {

// The page's numbers as one JSON document: the settings, and for each series
// its limits, Cpu, every flagged point and the X-bar and R chart. Doubles
// read back to the same bits.
[[nodiscard]] std::string chartJson(const Charts& charts);

// The same as CSV (RFC 4180): one row a measurement (chart "individuals"),
// then one a charted subgroup (chart "xbar"), each with its chart's limits.
[[nodiscard]] std::string chartCsv(const Charts& charts);

}  // namespace nuvek::batch::chart
