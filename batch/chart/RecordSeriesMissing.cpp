// nuvek-batch built without the record's libraries: --chart says so, as --db does.

#include "batch/chart/RecordSeries.h"
#include "batch/record/Recording.h"

namespace nuvek::batch::chart {

RecordMeasurements readMeasurements(const std::string&, const TimeWindow&) {
    throw RecordError(
        "--db: this nuvek-batch was built without the record (Debian: libsqlite3-dev libssl-dev, and "
        "libpq-dev for PostgreSQL)");
}

}  // namespace nuvek::batch::chart
