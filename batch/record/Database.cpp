/*
 * Turns C++ values into the Value a statement binds, and reads a result column back whichever type
 * the back end returned it as. Each reader tests for NULL and for the native alternatives;
 * integerOf() and realOf() pass text on to integerOfText() and realOfText(), which accept it only
 * if the whole text is one number. NULL comes back as an empty optional or as "", and a value of
 * the wrong kind throws DatabaseError.
 */
#include "batch/record/Database.h"

#include <charconv>
#include <cstdlib>

namespace nuvek::batch {

// The default for a back end that leaves copiesRows() at false: it throws, so that no rows are
// dropped silently.
void Database::copyRows(std::string_view, std::string_view, std::size_t, const std::vector<Value>&) {
    throw DatabaseError("rows cannot be copied into this database");
}

Value optionalValue(const std::optional<double>& value) {
    return value ? Value(*value) : Value();
}

Value optionalValue(const std::optional<std::int64_t>& value) {
    return value ? Value(*value) : Value();
}

// textOf() turns NULL back into "", so an empty text survives the round trip.
Value optionalText(const std::string& text) {
    return text.empty() ? Value() : Value(text);
}

bool isNull(const Value& value) {
    return std::holds_alternative<std::monostate>(value);
}

// The integer 42 gives "42"; a double matches no branch and throws.
std::string textOf(const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*integer);
    }
    if (isNull(value)) {
        return {};
    }
    throw DatabaseError("a number where text was expected");
}

std::optional<std::int64_t> integerOf(const Value& value) {
    if (isNull(value)) {
        return std::nullopt;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return *integer;
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return integerOfText(*text);
    }
    throw DatabaseError("a value that is not a whole number where one was expected");
}

std::int64_t integerOfText(std::string_view text) {
    std::int64_t parsed = 0;
    // from_chars skips no blanks and stops at the first character that does not fit: "12a" leaves
    // `end` short of the text's end and is refused, as are "" and a number beyond 64 bits.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size()) {
        throw DatabaseError("a value that is not a whole number where one was expected");
    }
    return parsed;
}

double realOfText(std::string_view text) {
    // PostgreSQL's text of a double reads back to the same double; strtod
    // reads its "NaN" and "Infinity" too.
    // strtod wants a terminated string: a number's text fits a small buffer.
    char buffer[64];
    // Text of 64 characters or more leaves no room for the terminator and is refused. An empty
    // text is too, as strtod would consume nothing, `end` would equal the buffer's start and ""
    // would read as 0.
    if (!text.empty() && text.size() < sizeof buffer) {
        text.copy(buffer, text.size());
        buffer[text.size()] = '\0';
        char* end = nullptr;
        const double parsed = std::strtod(buffer, &end);
        if (end == buffer + text.size()) {
            return parsed;
        }
    }
    throw DatabaseError("a value that is not a number where one was expected: " + std::string(text));
}

std::optional<double> realOf(const Value& value) {
    if (isNull(value)) {
        return std::nullopt;
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return *real;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return static_cast<double>(*integer);
    }
    // Only the text alternative is left here, so std::get cannot throw.
    return realOfText(std::get<std::string>(value));
}

}  // namespace nuvek::batch
