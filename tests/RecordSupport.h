#pragma once

#include <memory>
#include <string>
#include <vector>

#include "batch/record/Database.h"
#include "tests/TestSupport.h"

namespace nuvek::test {

// A new, empty record for one test: an SQLite file in a folder of its own,
// or, in the PostgreSQL build of the tests, a new database on the server
// that tests/postgres.sh started (NUVEK_TEST_POSTGRESQL names the file of
// its connection string), dropped at the end.
class TestRecord {
public:
    TestRecord();
    ~TestRecord();
    TestRecord(const TestRecord&) = delete;
    TestRecord& operator=(const TestRecord&) = delete;

    // What --db is given.
    [[nodiscard]] const std::string& target() const { return target_; }
    [[nodiscard]] static bool postgres();

    // Statements on the record, through a connection of the test's own.
    std::vector<batch::Row> query(const std::string& sql, const std::vector<batch::Value>& values = {});
    void execute(const std::string& sql, const std::vector<batch::Value>& values = {});
    // One value: the first column of the first row.
    batch::Value value(const std::string& sql, const std::vector<batch::Value>& values = {});
    // The same value as a whole number: a count(*), an id.
    std::int64_t count(const std::string& sql, const std::vector<batch::Value>& values = {});

    // The database's own check of its storage: SQLite's integrity_check,
    // PostgreSQL's amcheck over every index of the record's tables. "" when
    // all is well, else what it found.
    std::string integrityProblems();

    // The base connection string of the test server (postgres build only),
    // without a database name: "postgresql:///" + db + "?" + this.
    [[nodiscard]] static std::string serverQuery();

private:
    batch::Database& db();

    TempDir dir_;
    std::string target_;
    std::string database_;  // PostgreSQL: the test's database
    std::unique_ptr<batch::Database> db_;
};

// sha256sum's digest of a file.
std::string sha256Of(const std::string& path);

}  // namespace nuvek::test
