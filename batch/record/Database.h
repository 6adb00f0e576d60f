#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nuvek::batch {

// A value bound to a statement or read from a result. Every value a
// statement needs travels this way, never inside the SQL text.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
using Row = std::vector<Value>;

// NULL for a missing value.
[[nodiscard]] Value optionalValue(const std::optional<double>& value);
[[nodiscard]] Value optionalValue(const std::optional<std::int64_t>& value);
[[nodiscard]] Value optionalText(const std::string& text);  // NULL for ""

// Reading a result column, whatever type the back end returned it as:
// PostgreSQL gives text, SQLite its own types. Throws DatabaseError for a
// value that is not of the kind asked for.
[[nodiscard]] bool isNull(const Value& value);
[[nodiscard]] std::string textOf(const Value& value);  // "" for NULL
[[nodiscard]] std::optional<std::int64_t> integerOf(const Value& value);
[[nodiscard]] std::optional<double> realOf(const Value& value);

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One connection to a record's database. The SQL is written once, with ?
// for each bound value, in the part of SQL that SQLite and PostgreSQL share;
// a back end translates the placeholders where it must. Failures throw
// DatabaseError with the back end's own message.
class Database {
public:
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    virtual ~Database() = default;

    void execute(std::string_view sql, const std::vector<Value>& values = {}) { run(sql, values, nullptr); }
    [[nodiscard]] std::vector<Row> query(std::string_view sql, const std::vector<Value>& values = {}) {
        std::vector<Row> rows;
        run(sql, values, &rows);
        return rows;
    }

    // A transaction that writes: it holds the write lock from its start, so
    // that concurrent writers wait (SQLite's busy timeout) instead of failing
    // halfway. exclusive() also keeps other writers' schema changes out until
    // the end (creating or migrating the schema).
    virtual void beginWrite() = 0;
    virtual void beginExclusive() = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;

    // The column type of a key the database numbers itself.
    [[nodiscard]] virtual const char* generatedKey() const = 0;
    // The most values one statement may bind.
    [[nodiscard]] virtual std::size_t maxValues() const = 0;

private:
    // Runs one statement with its values; the rows it returns go to `rows`
    // unless that is null.
    virtual void run(std::string_view sql, const std::vector<Value>& values, std::vector<Row>* rows) = 0;
};

// A TARGET of --db: a PostgreSQL connection string (a postgresql:// or
// postgres:// URI, or keyword=value pairs as libpq reads them), else the
// path of an SQLite file.
[[nodiscard]] bool isPostgresTarget(const std::string& target);

// Whether the target holds "password=" (spaces allowed before the =): a path
// that does is refused, as a connection string mistyped.
[[nodiscard]] bool holdsPassword(const std::string& target);

// The target as it may be shown and stored: a connection string without its
// password (parsed by libpq), a path as it is (but one holding password=).
[[nodiscard]] std::string shownTarget(const std::string& target);

// A message of the back end with the target's password, and the target
// itself as typed, taken out, however malformed the target is.
[[nodiscard]] std::string withoutPassword(std::string message, const std::string& target);

// Opens the record's database. `create` makes a missing SQLite file;
// without it a missing file is an error. `readOnly` opens it only to read
// (then `create` plays no part). Throws DatabaseError, never with a password.
[[nodiscard]] std::unique_ptr<Database> openDatabase(const std::string& target, bool create,
                                                     bool readOnly = false);

// The back ends, each in a file of its own.
[[nodiscard]] std::unique_ptr<Database> openSqlite(const std::string& path, bool create, bool readOnly);
[[nodiscard]] std::unique_ptr<Database> openPostgres(const std::string& connection, bool readOnly);
[[nodiscard]] std::string postgresTargetWithoutPassword(const std::string& connection);

}  // namespace nuvek::batch
