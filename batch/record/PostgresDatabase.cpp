// The record in a PostgreSQL database, through libpq: for several stations
// or a cluster's tasks writing one record. Values travel as text parameters;
// doubles as 17 significant digits, which the server reads to the same
// double, and read back in the server's shortest exact form.

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>

#include "batch/record/Database.h"
#include "core/Parallel.h"
#include "nuvek/NumberText.h"

namespace nuvek::batch {
namespace {

// The key of the advisory lock under which a record's schema is created or
// migrated: "nuvek" in ASCII.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(474315482475)";

std::string trimmed(const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The statement with ? numbered as PostgreSQL wants it: $1, $2, ... The SQL
// is this program's own and holds no ? inside a quoted literal.
std::string numberedPlaceholders(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    int next = 0;
    for (const char c : sql) {
        if (c == '?') {
            out += '$' + std::to_string(++next);
        } else {
            out += c;
        }
    }
    return out;
}

// A path's bytes need not be UTF-8, but PostgreSQL's text must be: bytes
// that are not become U+FFFD, as in the JSON Lines output.
std::string validUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char lead = bytes[i];
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xe  ? 3
                             : (lead >> 3) == 0x1e ? 4
                                                   : 0;
        bool valid = length > 0 && i + length <= n && lead != 0;
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (bytes[i + k] & 0xc0) == 0x80;
        }
        if (valid && length > 1) {
            // No overlong forms, no surrogates, nothing past U+10FFFF.
            const unsigned second = bytes[i + 1];
            valid = !(lead == 0xc0 || lead == 0xc1) && !(lead == 0xe0 && second < 0xa0) &&
                    !(lead == 0xed && second >= 0xa0) && !(lead == 0xf0 && second < 0x90) &&
                    !(lead == 0xf4 && second >= 0x90) && lead <= 0xf4;
        }
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\xef\xbf\xbd";
            ++i;
        }
    }
    return out;
}

std::string parameterText(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    return exactDigits(value);
}

// A value in COPY's text format, appended to `data`.
void appendCopyText(const Value& value, std::string& data) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        data += std::to_string(*integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
        data += parameterText(*real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        for (const char c : validUtf8(*text)) {
            switch (c) {
            case '\\':
                data += "\\\\";
                break;
            case '\t':
                data += "\\t";
                break;
            case '\n':
                data += "\\n";
                break;
            case '\r':
                data += "\\r";
                break;
            default:
                data += c;
            }
        }
    } else {
        data += "\\N";
    }
}

// A result is read in shares of at least this many rows.
constexpr std::size_t kRowsPerShare = 1024;

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// A row of a result: every value as the server's text, read where it lies.
class TextRow final : public ResultRow {
public:
    TextRow(const PGresult* result, int row) : result_(result), row_(row) {}
    [[nodiscard]] bool isNull(int c) const override { return PQgetisnull(result_, row_, c) != 0; }
    [[nodiscard]] std::string_view text(int c) const override {
        return {PQgetvalue(result_, row_, c), static_cast<std::size_t>(PQgetlength(result_, row_, c))};
    }
    [[nodiscard]] std::optional<std::int64_t> integer(int c) const override {
        return isNull(c) ? std::nullopt : std::optional<std::int64_t>(integerOfText(text(c)));
    }
    [[nodiscard]] std::optional<double> real(int c) const override {
        return isNull(c) ? std::nullopt : std::optional<double>(realOfText(text(c)));
    }

private:
    const PGresult* result_;
    int row_;
};

class PostgresDatabase final : public Database {
public:
    PostgresDatabase(const std::string& connection, bool readOnly)
        : connection_(PQconnectdb(connection.c_str())) {
        if (connection_ == nullptr) {
            throw DatabaseError("out of memory");
        }
        if (PQstatus(connection_) != CONNECTION_OK) {
            const std::string why = trimmed(PQerrorMessage(connection_));
            PQfinish(connection_);
            throw DatabaseError(why);
        }
        try {
            execute("SET client_encoding = 'UTF8'");
            // Doubles in their shortest text that reads back to the same bits.
            execute("SET extra_float_digits = 3");
            execute("SET client_min_messages = warning");
            if (readOnly) {
                // The server then refuses any statement that would write.
                execute("SET default_transaction_read_only = on");
            }
        } catch (...) {
            PQfinish(connection_);
            throw;
        }
    }

    ~PostgresDatabase() override { PQfinish(connection_); }

    void run(std::string_view sql, const std::vector<Value>& values, std::vector<Row>* rows) override {
        const Result result = send(sql, values);
        if (rows == nullptr) {
            return;
        }
        const int count = PQntuples(result.get());
        const int columns = PQnfields(result.get());
        rows->reserve(static_cast<std::size_t>(count));
        for (int r = 0; r < count; ++r) {
            Row& row = rows->emplace_back();
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(result.get(), r, c) != 0) {
                    row.emplace_back();
                } else {
                    row.emplace_back(std::string(PQgetvalue(result.get(), r, c),
                                                 static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
                }
            }
        }
    }

    void visitRows(std::string_view sql, const std::vector<Value>& values, const RowVisitor& visit) override {
        const Result result = send(sql, values);
        const int count = PQntuples(result.get());
        for (int r = 0; r < count; ++r) {
            visit(TextRow(result.get(), r));
        }
    }

    // COPY takes rows as data, parsed once, where an INSERT of many rows is
    // a statement of thousands of parameters that the server parses and
    // plans each time. Its text format: a tab between values, a newline
    // after each row, \N for NULL, and a backslash before a backslash, tab,
    // newline or carriage return within a value.
    [[nodiscard]] bool copiesRows() const override { return true; }
    void copyRows(std::string_view table, std::string_view columns, std::size_t columnCount,
                  const std::vector<Value>& values) override {
        const std::string sql = "COPY " + std::string(table) + " (" + std::string(columns) + ") FROM STDIN";
        Result started(PQexec(connection_, sql.c_str()));
        if (!started || PQresultStatus(started.get()) != PGRES_COPY_IN) {
            throw DatabaseError(
                trimmed(started ? PQresultErrorMessage(started.get()) : PQerrorMessage(connection_)));
        }
        std::string data;
        constexpr std::size_t kSendBytes = 1 << 18;
        bool sent = true;
        for (std::size_t i = 0; i < values.size() && sent; ++i) {
            appendCopyText(values[i], data);
            data += (i + 1) % columnCount == 0 ? '\n' : '\t';
            if (data.size() >= kSendBytes || i + 1 == values.size()) {
                sent = PQputCopyData(connection_, data.data(), static_cast<int>(data.size())) == 1;
                data.clear();
            }
        }
        if (PQputCopyEnd(connection_, sent ? nullptr : "the rows could not be sent") != 1) {
            sent = false;
        }
        // The outcome of the COPY, then the end of its results.
        std::string failure;
        while (PGresult* result = PQgetResult(connection_)) {
            const ExecStatusType status = PQresultStatus(result);
            if (status != PGRES_COMMAND_OK && failure.empty()) {
                failure = trimmed(PQresultErrorMessage(result));
            }
            PQclear(result);
            if (status == PGRES_COPY_IN) {
                // The end could not be sent: libpq stays in the COPY and would
                // give this result for ever.
                sent = false;
                break;
            }
        }
        if (!failure.empty() || !sent) {
            throw DatabaseError(failure.empty() ? trimmed(PQerrorMessage(connection_)) : failure);
        }
    }

    // The result is whole once it is here: its rows are read on the pool,
    // each share by one thread.
    void visitRowsInShares(std::string_view sql, const std::vector<Value>& values, std::size_t shares,
                           const ShareVisitor& visit) override {
        const Result result = send(sql, values);
        const auto count = static_cast<std::size_t>(PQntuples(result.get()));
        const std::size_t used =
            std::clamp<std::size_t>(count / kRowsPerShare, 1, std::max<std::size_t>(shares, 1));
        std::vector<std::exception_ptr> failures(used);
        std::atomic<std::size_t> next{0};
        const auto readShare = [&](std::size_t k) {
            try {
                for (std::size_t r = count * k / used; r < count * (k + 1) / used; ++r) {
                    visit(k, TextRow(result.get(), static_cast<int>(r)));
                }
            } catch (...) {
                failures[k] = std::current_exception();
            }
        };
        if (used == 1) {
            readShare(0);
        } else {
            detail::runOnThreads(static_cast<unsigned>(used),
                                 [&] { detail::takeUnits(next, used, readShare); });
        }
        for (const std::exception_ptr& failure : failures) {
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
    }

    void beginWrite() override { execute("BEGIN"); }
    void beginExclusive() override {
        execute("BEGIN");
        execute(kSchemaLock);
    }
    void commit() override { execute("COMMIT"); }
    void rollback() noexcept override {
        if (PQtransactionStatus(connection_) != PQTRANS_IDLE) {
            PQclear(PQexec(connection_, "ROLLBACK"));
        }
    }

    [[nodiscard]] const char* generatedKey() const override {
        return "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
    }
    [[nodiscard]] std::size_t maxValues() const override { return 65535; }

private:
    Result send(std::string_view sql, const std::vector<Value>& values) {
        std::vector<std::string> texts(values.size());
        std::vector<const char*> pointers(values.size(), nullptr);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const Value& value = values[i];
            if (const auto* integer = std::get_if<std::int64_t>(&value)) {
                texts[i] = std::to_string(*integer);
            } else if (const auto* real = std::get_if<double>(&value)) {
                texts[i] = parameterText(*real);
            } else if (const auto* text = std::get_if<std::string>(&value)) {
                texts[i] = validUtf8(*text);
            } else {
                continue;  // NULL
            }
            pointers[i] = texts[i].c_str();
        }
        const std::string statement = numberedPlaceholders(sql);
        Result result(PQexecParams(connection_, statement.c_str(), static_cast<int>(values.size()), nullptr,
                                   pointers.data(), nullptr, nullptr, 0));
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            throw DatabaseError(
                trimmed(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(connection_)));
        }
        return result;
    }

    PGconn* connection_;
};

// A value of a connection string, quoted as libpq reads it back.
std::string quotedValue(const char* value) {
    std::string out = "'";
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c == '\'' || *c == '\\') {
            out += '\\';
        }
        out += *c;
    }
    return out + "'";
}

}  // namespace

std::unique_ptr<Database> openPostgres(const std::string& connection, bool readOnly) {
    return std::make_unique<PostgresDatabase>(connection, readOnly);
}

// libpq parses the string (a URI or key=value pairs, its percent escapes and
// query parameters included); the keywords it found are written back as
// key=value pairs, all but the secrets.
std::string postgresTargetWithoutPassword(const std::string& connection) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
    if (options == nullptr) {
        PQfreemem(error);
        return "(a PostgreSQL connection string that libpq cannot read)";
    }
    std::string shown;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        const std::string keyword = option->keyword;
        if (option->val == nullptr || keyword == "password" || keyword == "sslpassword") {
            continue;
        }
        shown += (shown.empty() ? "" : " ") + keyword + "=" + quotedValue(option->val);
    }
    PQconninfoFree(options);
    return shown;
}

}  // namespace nuvek::batch
