#pragma once

#include <ostream>

#include "batch/chart/RecordSeries.h"

namespace nuvek::batch::chart {

// The control-chart page: static HTML with its charts as inline SVG, no
// script and nothing fetched. Each series has its individuals and
// moving-range charts (and X-bar and R with a subgroup tag), every flagged
// point marked however long the series, and the table of flagged points.
void writeChartPage(std::ostream& out, const Charts& charts);

// The rows of the tables of flagged points on a page, shared among its
// series (each gets at least the fewest); the CSV and JSON hold them all.
inline constexpr std::size_t kMostTableRows = 1000;
inline constexpr std::size_t kFewestTableRows = 20;

}  // namespace nuvek::batch::chart
