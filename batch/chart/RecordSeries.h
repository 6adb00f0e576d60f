#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch/chart/ControlChart.h"

// What the chart takes from the record: its scored measurements, each once.
namespace nuvek::batch::chart {

// Measured times from `since` on and before `until`, both
// "YYYY-MM-DDTHH:MM:SS" (UTC), which compares as text with the record's
// ISO 8601 times.
struct TimeWindow {
    std::optional<std::string> since, until;
};

struct RecordMeasurements {
    std::string shown;  // the target as it may be shown (no password)
    std::vector<Measurement> measurements;
};

// Every scored measurement in the window, in measurement order (measured
// time, then path). Throws RecordError, also where nuvek-batch was built
// without the record.
[[nodiscard]] RecordMeasurements readMeasurements(const std::string& target, const TimeWindow& window);

// What a chart page, its JSON and its CSV show.
struct Charts {
    std::string target;  // the record, as it may be shown
    ChartSettings settings;
    TimeWindow window;
    std::size_t measurements = 0;
    std::size_t withoutByTag = 0;
    std::vector<ChartedSeries> series;
};

}  // namespace nuvek::batch::chart
