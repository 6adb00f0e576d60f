/*
 * Trims, lowers and classifies text byte by byte, without the locale. Both trims share one loop
 * and return views into the caller's characters, which must outlive the result.
 */
#include "core/Text.h"

namespace nuvek::detail {
namespace {

// Line feed is not in the set: trimmed() stops at one, and isBlank("\n") is false.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

template <typename Drop>
std::string_view trimmedWhere(std::string_view text, Drop drop) {
    while (!text.empty() && drop(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && drop(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::string_view trimmed(std::string_view text) {
    return trimmedWhere(text, isSpace);
}

std::string_view trimmedBlanks(std::string_view text) {
    return trimmedWhere(text, [](char c) { return c == ' ' || c == '\t'; });
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes outside A-Z, those of UTF-8 sequences included, pass unchanged.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool isBlank(std::string_view line) {
    return trimmed(line).empty();
}

bool isDigits(std::string_view text) {
    // The loop below would accept empty text.
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace nuvek::detail
