#pragma once

#include <cstdint>
#include <functional>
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
// The same of a value that came as text (as PostgreSQL sends every value).
[[nodiscard]] std::int64_t integerOfText(std::string_view text);
[[nodiscard]] double realOfText(std::string_view text);

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One row of a result while it is read, its values taken in the back end's
// own form: a look-up of thousands of rows makes no string of a value it only
// compares or converts. Columns count from 0; each accessor throws
// DatabaseError as its namesake above does.
class ResultRow {
public:
    ResultRow() = default;
    ResultRow(const ResultRow&) = delete;
    ResultRow& operator=(const ResultRow&) = delete;
    [[nodiscard]] virtual bool isNull(int column) const = 0;
    // Valid until the next row; "" for NULL.
    [[nodiscard]] virtual std::string_view text(int column) const = 0;
    [[nodiscard]] virtual std::optional<std::int64_t> integer(int column) const = 0;
    [[nodiscard]] virtual std::optional<double> real(int column) const = 0;

protected:
    ~ResultRow() = default;
};
using RowVisitor = std::function<void(const ResultRow& row)>;
// A row of a result read in shares: the share it is in, from 0.
using ShareVisitor = std::function<void(std::size_t share, const ResultRow& row)>;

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
    // The rows of a query, each shown to `visit` as it is read.
    void each(std::string_view sql, const std::vector<Value>& values, const RowVisitor& visit) {
        visitRows(sql, values, visit);
    }
    // The same, in up to `shares` contiguous shares of the rows read on
    // threads of their own where the back end has the whole result at once
    // (a server's); `visit` is called for the rows of one share at a time on
    // each thread. Where it has not, every row is of share 0, read in turn.
    void eachInShares(std::string_view sql, const std::vector<Value>& values, std::size_t shares,
                      const ShareVisitor& visit) {
        visitRowsInShares(sql, values, shares, visit);
    }

    // A transaction that writes: it holds the write lock from its start, so
    // that concurrent writers wait (SQLite's busy timeout) instead of failing
    // halfway. exclusive() also keeps other writers' schema changes out until
    // the end (creating or migrating the schema).
    virtual void beginWrite() = 0;
    virtual void beginExclusive() = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;

    // Whether copyRows() writes rows faster than INSERT statements do.
    [[nodiscard]] virtual bool copiesRows() const { return false; }
    // Appends rows to `table` (`columns` names them, `columnCount` of them):
    // `values` holds the rows' values one row after the other. Only where
    // copiesRows(); within a transaction of the caller's.
    virtual void copyRows(std::string_view table, std::string_view columns, std::size_t columnCount,
                          const std::vector<Value>& values);

    // Another connection that only reads the same database, for a look-up
    // split over threads (each connection is used by one thread at a
    // time); null where one would cost more than it saves (a server's
    // connection takes longer to make than its share of a look-up).
    [[nodiscard]] virtual std::unique_ptr<Database> anotherReader() { return nullptr; }
    // Whether anotherReader() gives one.
    [[nodiscard]] virtual bool hasOtherReaders() const { return false; }

    // The column type of a key the database numbers itself.
    [[nodiscard]] virtual const char* generatedKey() const = 0;
    // The most values one statement may bind.
    [[nodiscard]] virtual std::size_t maxValues() const = 0;

private:
    // Runs one statement with its values; the rows it returns go to `rows`
    // unless that is null.
    virtual void run(std::string_view sql, const std::vector<Value>& values, std::vector<Row>* rows) = 0;
    virtual void visitRows(std::string_view sql, const std::vector<Value>& values,
                           const RowVisitor& visit) = 0;
    virtual void visitRowsInShares(std::string_view sql, const std::vector<Value>& values, std::size_t shares,
                                   const ShareVisitor& visit) {
        (void)shares;
        visitRows(sql, values, [&visit](const ResultRow& row) { visit(0, row); });
    }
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
