/*
 * Gives a test a fresh database to record into and reads it back. The constructor settles only the
 * target, a file path for SQLite or a connection string to a newly created PostgreSQL database;
 * the test's own connection opens at the first statement and then serves the later ones. The
 * destructor closes that connection before it drops the database. Which of the two databases is
 * used is fixed when the tests are compiled.
 */
#include "tests/RecordSupport.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace nuvek::test {
namespace {

std::string trimmedLine(const std::string& text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

}  // namespace

bool TestRecord::postgres() {
#ifdef NUVEK_RECORD_POSTGRESQL
    return true;
#else
    return false;
#endif
}

std::string TestRecord::serverQuery() {
    const char* file = std::getenv("NUVEK_TEST_POSTGRESQL");
    if (file == nullptr) {
        throw std::runtime_error(
            "NUVEK_TEST_POSTGRESQL names no file: run these tests through ctest -L postgres");
    }
    const std::string uri = trimmedLine(readFile(file));
    const std::size_t query = uri.find('?');
    if (query == std::string::npos) {
        throw std::runtime_error("no connection string in " + std::string(file));
    }
    return uri.substr(query + 1);
}

TestRecord::TestRecord() {
    if (!postgres()) {
        target_ = (dir_.path() / "record.db").string();
        return;
    }
    // With the process id, the counter keeps names apart both within one process and between test
    // processes that run at once.
    static std::atomic<int> made{0};
    // Digits and letters only: a name that needs no quoting.
    database_ = "nuvek_test_" + std::to_string(getpid()) + "_" + std::to_string(made.fetch_add(1));
    const std::unique_ptr<batch::Database> server =
        batch::openDatabase("postgresql:///postgres?" + serverQuery(), false);
    server->execute("CREATE DATABASE " + database_);
    target_ = "postgresql:///" + database_ + "?" + serverQuery();
}

TestRecord::~TestRecord() {
    // This connection goes first. FORCE ends any other session still open, which would otherwise
    // make the DROP fail.
    db_.reset();
    if (!database_.empty()) {
        try {
            batch::openDatabase("postgresql:///postgres?" + serverQuery(), false)
                ->execute("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
        } catch (const std::exception&) {
            // The server's folder goes at the end of the run in any case.
        }
    }
}

batch::Database& TestRecord::db() {
    if (!db_) {
        db_ = batch::openDatabase(target_, false);
    }
    return *db_;
}

std::vector<batch::Row> TestRecord::query(const std::string& sql, const std::vector<batch::Value>& values) {
    return db().query(sql, values);
}

void TestRecord::execute(const std::string& sql, const std::vector<batch::Value>& values) {
    db().execute(sql, values);
}

std::int64_t TestRecord::count(const std::string& sql, const std::vector<batch::Value>& values) {
    const std::optional<std::int64_t> number = batch::integerOf(value(sql, values));
    if (!number) {
        throw std::runtime_error("no whole number from " + sql);
    }
    return *number;
}

batch::Value TestRecord::value(const std::string& sql, const std::vector<batch::Value>& values) {
    const std::vector<batch::Row> rows = query(sql, values);
    if (rows.empty() || rows[0].empty()) {
        throw std::runtime_error("no value from " + sql);
    }
    return rows[0][0];
}

std::string TestRecord::integrityProblems() {
    std::string problems;
    if (!postgres()) {
        for (const batch::Row& row : query("PRAGMA integrity_check")) {
            const std::string line = batch::textOf(row[0]);
            if (line != "ok") {
                problems += line + "\n";
            }
        }
        return problems;
    }
    execute("CREATE EXTENSION IF NOT EXISTS amcheck");
    const std::vector<batch::Row> indexes = query(
        "SELECT c.relname FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid"
        " JOIN pg_class t ON t.oid = i.indrelid WHERE t.relname IN ('runs', 'scores', 'meta')");
    // Without this, a query that found no indexes would leave the loop nothing to check and report
    // no problem.
    if (indexes.size() < 4) {
        problems += "only " + std::to_string(indexes.size()) + " indexes on the record's tables\n";
    }
    for (const batch::Row& index : indexes) {
        // An error from one index is noted and the loop goes on, so the later indexes are still
        // checked.
        try {
            // Every index entry points at a row, and every row is in its indexes.
            query("SELECT bt_index_check(?::regclass, true)", {batch::textOf(index[0])});
        } catch (const batch::DatabaseError& error) {
            problems += batch::textOf(index[0]) + ": " + error.what() + "\n";
        }
    }
    return problems;
}

std::string sha256Of(const std::string& path) {
    // The path stands in single quotes and so must hold none itself. The digest comes first on the
    // line, and its 64 hexadecimal digits are what is read.
    const std::string command = "sha256sum < '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run sha256sum");
    }
    std::array<char, 128> digest{};
    const std::size_t n = std::fread(digest.data(), 1, 64, pipe);
    pclose(pipe);
    return std::string(digest.data(), n);
}

}  // namespace nuvek::test
