// The record in one SQLite file: write-ahead logging, so that readers never
// wait and a killed writer leaves every committed transaction whole, and a
// busy timeout, so that several processes writing one file take turns.

#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <map>
#include <thread>

#include "batch/record/Database.h"

namespace nuvek::batch {
namespace {

// How long a writer waits for another one's transaction: a batch of rows
// takes milliseconds, so this is only reached when something is stuck.
constexpr int kBusyTimeoutMs = 60000;

class SqliteDatabase final : public Database {
public:
    SqliteDatabase(const std::string& path, bool create, bool readOnly) : path_(path) {
        open(path,
             readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0));
        try {
            sqlite3_extended_result_codes(db_, 1);
            sqlite3_busy_timeout(db_, kBusyTimeoutMs);
            if (readOnly) {
                readWithoutWriting(path);
            } else {
                useWriteAheadLog();
                // A commit is not flushed to the disk at once: a crash of the
                // machine may lose the last batches, never the file's consistency.
                execute("PRAGMA synchronous = NORMAL");
            }
            // The indexes of a record of years outgrow the default 2 MiB, and
            // a statement that inserts many rows keeps its undo in memory.
            execute("PRAGMA cache_size = -32768");
            execute("PRAGMA temp_store = MEMORY");
            execute("PRAGMA foreign_keys = ON");
        } catch (...) {
            close();
            throw;
        }
    }

    ~SqliteDatabase() override { close(); }

    // IMMEDIATE takes the write lock at once: a transaction that started as
    // a reader could not wait for it later and would fail.
    void beginWrite() override { execute("BEGIN IMMEDIATE"); }
    void beginExclusive() override { execute("BEGIN IMMEDIATE"); }
    void commit() override { execute("COMMIT"); }
    void rollback() noexcept override {
        if (sqlite3_get_autocommit(db_) == 0) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }

    // In write-ahead-log mode readers never wait for a writer, nor for
    // each other.
    [[nodiscard]] std::unique_ptr<Database> anotherReader() override {
        return hasOtherReaders() ? std::make_unique<SqliteDatabase>(path_, false, true) : nullptr;
    }
    // An empty name or ":memory:" opens a database of its own, not this one.
    [[nodiscard]] bool hasOtherReaders() const override { return !path_.empty() && path_ != ":memory:"; }

    [[nodiscard]] const char* generatedKey() const override { return "INTEGER PRIMARY KEY"; }
    [[nodiscard]] std::size_t maxValues() const override {
        return static_cast<std::size_t>(sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
    }

private:
    void open(const std::string& name, int flags) {
        const int opened = sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        if (opened != SQLITE_OK) {
            const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(opened);
            sqlite3_close(db_);
            db_ = nullptr;
            throw DatabaseError(why);
        }
    }

    // A reader of a record in write-ahead-log mode needs the log's index
    // file beside it, which it cannot make where it may not write (a
    // record on read-only media, or in a folder of another user). With no
    // log holding transactions, the file alone is the whole record: it is
    // then read as immutable.
    void readWithoutWriting(const std::string& path) {
        try {
            execute("SELECT count(*) FROM sqlite_master");
            return;
        } catch (const DatabaseError&) {
            const int code = sqlite3_extended_errcode(db_) & 0xff;
            if (code != SQLITE_CANTOPEN && code != SQLITE_READONLY) {
                throw;
            }
        }
        struct stat log {};
        if (stat((path + "-wal").c_str(), &log) == 0 && log.st_size > 0) {
            throw DatabaseError("cannot read it without writing beside it: its write-ahead log " + path +
                                "-wal holds transactions, and the index of the log cannot be made");
        }
        close();
        open(immutableUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        execute("SELECT count(*) FROM sqlite_master");
    }

    // file: URI of a path, every byte but the unreserved ones percent-encoded.
    static std::string immutableUri(const std::string& path) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string uri = "file:";
        for (const char c : path) {
            const auto byte = static_cast<unsigned char>(c);
            if (std::isalnum(byte) != 0 || c == '/' || c == '.' || c == '_' || c == '-') {
                uri += c;
            } else {
                uri += '%';
                uri += kHex[byte >> 4];
                uri += kHex[byte & 0xf];
            }
        }
        return uri + "?immutable=1";
    }

    void close() noexcept {
        for (auto& [sql, statement] : statements_) {
            sqlite3_finalize(statement);
        }
        statements_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
    }

    // The journal mode stays with the file. Changing it needs a moment
    // alone with the file, which a new record's first writers may all want
    // at once: each tries again after the others.
    void useWriteAheadLog() {
        for (int attempt = 0;; ++attempt) {
            try {
                execute("PRAGMA journal_mode = WAL");
                return;
            } catch (const DatabaseError&) {
                if ((sqlite3_errcode(db_) & 0xff) != SQLITE_BUSY || attempt >= 600) {
                    throw;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }

    sqlite3_stmt* prepared(std::string_view sql) {
        const std::string key(sql);
        if (const auto found = statements_.find(key); found != statements_.end()) {
            return found->second;
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(db_, key.c_str(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT,
                               &statement, nullptr) != SQLITE_OK) {
            throw DatabaseError(sqlite3_errmsg(db_));
        }
        statements_.emplace(key, statement);
        return statement;
    }

    void bind(sqlite3_stmt* statement, const std::vector<Value>& values) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int index = static_cast<int>(i + 1);
            const Value& value = values[i];
            int bound = SQLITE_OK;
            if (const auto* integer = std::get_if<std::int64_t>(&value)) {
                bound = sqlite3_bind_int64(statement, index, *integer);
            } else if (const auto* real = std::get_if<double>(&value)) {
                bound = sqlite3_bind_double(statement, index, *real);
            } else if (const auto* text = std::get_if<std::string>(&value)) {
                // The values outlive the statement's use of them (its
                // bindings are cleared before run() returns): not copied.
                bound = sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_STATIC,
                                            SQLITE_UTF8);
            } else {
                bound = sqlite3_bind_null(statement, index);
            }
            if (bound != SQLITE_OK) {
                throw DatabaseError(sqlite3_errmsg(db_));
            }
        }
    }

    static Value column(sqlite3_stmt* statement, int c) {
        switch (sqlite3_column_type(statement, c)) {
        case SQLITE_INTEGER:
            return Value(static_cast<std::int64_t>(sqlite3_column_int64(statement, c)));
        case SQLITE_FLOAT:
            return Value(sqlite3_column_double(statement, c));
        case SQLITE_NULL:
            return Value();
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            return Value(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, c))));
        }
        }
    }

    // The row a statement stands on, read in SQLite's own types.
    class StatementRow final : public ResultRow {
    public:
        explicit StatementRow(sqlite3_stmt* statement) : statement_(statement) {}
        [[nodiscard]] bool isNull(int c) const override {
            return sqlite3_column_type(statement_, c) == SQLITE_NULL;
        }
        [[nodiscard]] std::string_view text(int c) const override {
            switch (sqlite3_column_type(statement_, c)) {
            case SQLITE_NULL:
                return {};
            case SQLITE_FLOAT:
                throw DatabaseError("a number where text was expected");
            default: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, c));
                return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, c))};
            }
            }
        }
        [[nodiscard]] std::optional<std::int64_t> integer(int c) const override {
            switch (sqlite3_column_type(statement_, c)) {
            case SQLITE_NULL:
                return std::nullopt;
            case SQLITE_INTEGER:
                return static_cast<std::int64_t>(sqlite3_column_int64(statement_, c));
            case SQLITE_FLOAT:
                throw DatabaseError("a value that is not a whole number where one was expected");
            default:
                return integerOfText(text(c));
            }
        }
        [[nodiscard]] std::optional<double> real(int c) const override {
            switch (sqlite3_column_type(statement_, c)) {
            case SQLITE_NULL:
                return std::nullopt;
            case SQLITE_INTEGER:
            case SQLITE_FLOAT:
                return sqlite3_column_double(statement_, c);
            default:
                return realOfText(text(c));
            }
        }

    private:
        sqlite3_stmt* statement_;
    };

    // Steps through the statement's rows, each shown to `each`.
    template <typename EachRow>
    void step(std::string_view sql, const std::vector<Value>& values, const EachRow& each) {
        sqlite3_stmt* statement = prepared(sql);
        struct Reset {
            sqlite3_stmt* statement;
            ~Reset() {
                sqlite3_reset(statement);
                sqlite3_clear_bindings(statement);
            }
        } reset{statement};
        bind(statement, values);
        for (;;) {
            const int stepped = sqlite3_step(statement);
            if (stepped == SQLITE_DONE) {
                return;
            }
            if (stepped != SQLITE_ROW) {
                throw DatabaseError(sqlite3_errmsg(db_));
            }
            each(statement);
        }
    }

    void run(std::string_view sql, const std::vector<Value>& values, std::vector<Row>* rows) override {
        step(sql, values, [rows](sqlite3_stmt* statement) {
            if (rows != nullptr) {
                Row& row = rows->emplace_back();
                const int columns = sqlite3_column_count(statement);
                for (int c = 0; c < columns; ++c) {
                    row.push_back(column(statement, c));
                }
            }
        });
    }

    void visitRows(std::string_view sql, const std::vector<Value>& values, const RowVisitor& visit) override {
        step(sql, values, [&visit](sqlite3_stmt* statement) { visit(StatementRow(statement)); });
    }

    std::string path_;
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

}  // namespace

std::unique_ptr<Database> openSqlite(const std::string& path, bool create, bool readOnly) {
    // SQLite counts the memory it uses under one process-wide lock, which
    // connections read on several threads at once would queue for. Only
    // possible before its first use; refused (and harmless) after.
    static const bool uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)uncounted;
    struct stat status {};
    if ((readOnly || !create) && stat(path.c_str(), &status) != 0) {
        throw DatabaseError("no such file");
    }
    return std::make_unique<SqliteDatabase>(path, create && !readOnly, readOnly);
}

}  // namespace nuvek::batch
