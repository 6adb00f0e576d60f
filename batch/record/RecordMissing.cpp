// nuvek-batch built without the libraries of the record: --db says so.

#include "batch/record/Recording.h"

namespace nuvek::batch {
namespace {

// Being noreturn, it lets the functions below that return a value end in this call without a
// return statement.
[[noreturn]] void notBuilt() {
    throw RecordError(
        "--db: this nuvek-batch was built without the record (Debian: libsqlite3-dev libssl-dev, and "
        "libpq-dev "
        "for PostgreSQL)");
}

}  // namespace

// Complete before the constructor and destructor, since the unique_ptr that holds it needs the
// full type to delete it.
struct RecordedBatch::State {};

// Every construction throws, so no object comes into being and the members below serve only to
// link.
RecordedBatch::RecordedBatch(const std::string&, const BatchOptions&, bool, bool) {
    notBuilt();
}

RecordedBatch::~RecordedBatch() = default;

void RecordedBatch::run(const std::vector<std::string>&, const std::vector<std::string>&, const Emit&,
                        const std::atomic<bool>*) {
    notBuilt();
}

void RecordedBatch::finish(RunState) {
    notBuilt();
}

void RecordedBatch::commitRows() {
    notBuilt();
}

// Empty because a throw out of a noexcept function would end the program.
void RecordedBatch::markFailed() noexcept {}

std::size_t RecordedBatch::analysed() const {
    return 0;
}

std::size_t RecordedBatch::input() const {
    return 0;
}

std::size_t RecordedBatch::fromRecord() const {
    return 0;
}

int verifyRecord(const std::string&, const BatchOptions&, RowFormat, RowSink&, const std::atomic<bool>*) {
    notBuilt();
}

std::size_t printHistory(const std::string&, const std::string&, RowFormat, RowSink&) {
    notBuilt();
}

// Callable without a batch, so it answers zero, not an error: nothing is hashed here.
std::size_t filesHashed() {
    return 0;
}

}  // namespace nuvek::batch
