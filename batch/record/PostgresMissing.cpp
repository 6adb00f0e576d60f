// The record built without libpq: a postgresql:// target says so.

#include "batch/record/Database.h"

namespace nuvek::batch {

std::unique_ptr<Database> openPostgres(const std::string&, bool) {
    throw DatabaseError("this nuvek-batch was built without PostgreSQL (Debian: libpq-dev)");
}

// Without libpq to read it, nothing of the string is shown.
std::string postgresTargetWithoutPassword(const std::string&) {
    return "(a PostgreSQL connection string)";
}

}  // namespace nuvek::batch
