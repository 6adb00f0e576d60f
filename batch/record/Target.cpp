// Which back end a --db TARGET names, and messages that never show its
// password. A connection string is recognised without libpq, so that a build
// without it still refuses one rather than making an SQLite file of that name.

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "batch/record/Database.h"

namespace nuvek::batch {
namespace {

// Every keyword of a connection string that libpq 15 to 17 knows.
constexpr std::array<std::string_view, 45> kKeywords = {"host",
                                                        "hostaddr",
                                                        "port",
                                                        "dbname",
                                                        "user",
                                                        "password",
                                                        "passfile",
                                                        "require_auth",
                                                        "channel_binding",
                                                        "connect_timeout",
                                                        "client_encoding",
                                                        "options",
                                                        "application_name",
                                                        "fallback_application_name",
                                                        "keepalives",
                                                        "keepalives_idle",
                                                        "keepalives_interval",
                                                        "keepalives_count",
                                                        "tcp_user_timeout",
                                                        "replication",
                                                        "gssencmode",
                                                        "sslmode",
                                                        "sslnegotiation",
                                                        "sslcompression",
                                                        "sslcert",
                                                        "sslkey",
                                                        "sslpassword",
                                                        "sslcertmode",
                                                        "sslrootcert",
                                                        "sslcrl",
                                                        "sslcrldir",
                                                        "sslsni",
                                                        "requirepeer",
                                                        "ssl_min_protocol_version",
                                                        "ssl_max_protocol_version",
                                                        "krbsrvname",
                                                        "gsslib",
                                                        "gssdelegation",
                                                        "service",
                                                        "target_session_attrs",
                                                        "load_balance_hosts",
                                                        "requiressl",
                                                        "authtype",
                                                        "tty",
                                                        "scram_client_key"};

bool isSpace(char c) {
    // The cast matters where char is signed: std::isspace is undefined for negative values other
    // than EOF, which bytes from 0x80 up would become.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

struct Pair {
    std::string keyword, value;
};

// The pairs of a keyword/value string, parsed as libpq parses one (a value
// quoted in ' with \ escapes, or bare up to white space, \ escaping the next
// character); nullopt for a string that is not one.
std::optional<std::vector<Pair>> keywordValuePairs(std::string_view text) {
    std::vector<Pair> pairs;
    std::size_t i = 0;
    const auto skipSpace = [&] {
        while (i < text.size() && isSpace(text[i])) {
            ++i;
        }
    };
    // Each turn reads one pair: the keyword up to white space or '=', then the value, with white
    // space allowed on both sides of the '='. A file name such as scores.db ends without an '='
    // and so is no connection string.
    for (;;) {
        skipSpace();
        if (i == text.size()) {
            break;
        }
        Pair pair;
        while (i < text.size() && !isSpace(text[i]) && text[i] != '=') {
            pair.keyword += text[i++];
        }
        skipSpace();
        if (i == text.size() || text[i] != '=') {
            return std::nullopt;
        }
        ++i;
        // White space after the '=' never stands for an empty value: in "user= host=x" the value
        // of user becomes "host=x". An empty value has to be quoted, or be the last thing in the
        // string.
        skipSpace();
        if (i < text.size() && text[i] == '\'') {
            ++i;
            for (;; ++i) {
                if (i == text.size()) {
                    return std::nullopt;  // an unterminated quote
                }
                // The escaped character is taken as it stands, so 'a\'b' gives a'b and the inner
                // quote does not end the value.
                if (text[i] == '\\' && i + 1 < text.size()) {
                    pair.value += text[++i];
                } else if (text[i] == '\'') {
                    ++i;
                    break;
                } else {
                    pair.value += text[i];
                }
            }
        } else {
            while (i < text.size() && !isSpace(text[i])) {
                // A backslash that is the last character has nothing to escape and is kept as part
                // of the value.
                if (text[i] == '\\' && i + 1 < text.size()) {
                    ++i;
                }
                pair.value += text[i++];
            }
        }
        // One unknown keyword rejects the whole string, however many known ones came before it.
        // This is what keeps a file named a=b.db from being taken for a connection string.
        if (std::find(kKeywords.begin(), kKeywords.end(), pair.keyword) == kKeywords.end()) {
            return std::nullopt;
        }
        pairs.push_back(std::move(pair));
    }
    // An empty or all-blank target reaches this point without a pair and is no connection string
    // either.
    if (pairs.empty()) {
        return std::nullopt;
    }
    return pairs;
}

bool isUri(const std::string& target) {
    // The match is on the exact lower-case scheme, and nothing after it is checked: a malformed
    // URI still counts as one, and its errors go through the password masking in openDatabase().
    return target.starts_with("postgresql://") || target.starts_with("postgres://");
}

// The texts that may be a password in the target, however malformed it is:
// the value of every password keyword (in a URI's query too), and what
// stands between the user's ':' and the last '@' of a URI's authority.
std::vector<std::string> passwordCandidates(const std::string& target) {
    std::vector<std::string> found;
    // The parsed values have their quotes and escapes removed, while the scan further down
    // collects the text as it was typed. A message may quote either form, so both are collected.
    if (const auto pairs = keywordValuePairs(target)) {
        for (const Pair& pair : *pairs) {
            if (pair.keyword == "password" || pair.keyword == "sslpassword") {
                found.push_back(pair.value);
            }
        }
    }
    if (isUri(target)) {
        const std::size_t start = target.find("://") + 3;
        const std::size_t end = target.find_first_of("/?#", start);
        const std::string authority = target.substr(start, end == std::string::npos ? end : end - start);
        // The last '@' is paired with the first ':', so a password that itself holds an '@' is
        // taken whole. In u:p@ss@host the colon is at 1 and the last '@' at 6, which gives the
        // four characters p@ss.
        const std::size_t at = authority.rfind('@');
        if (at != std::string::npos) {
            const std::size_t colon = authority.find(':');
            // A colon after the '@' belongs to the port, as in u@host:5432, and there is no
            // password to collect.
            if (colon != std::string::npos && colon < at) {
                found.push_back(authority.substr(colon + 1, at - colon - 1));
            }
        }
    }
    // key=value in the rest: a URI's query, or a string libpq could not read.
    for (const std::string_view key : {"password", "sslpassword"}) {
        // Searching for "password" also hits the end of "sslpassword", so one value may be
        // collected twice. The search resumes one character on, whether or not an '=' followed.
        for (std::size_t at = target.find(key); at != std::string::npos; at = target.find(key, at + 1)) {
            std::size_t v = at + key.size();
            while (v < target.size() && isSpace(target[v])) {
                ++v;
            }
            if (v == target.size() || target[v] != '=') {
                continue;
            }
            ++v;
            while (v < target.size() && isSpace(target[v])) {
                ++v;
            }
            if (v < target.size() && target[v] == '\'') {
                ++v;
            }
            std::size_t end = v;
            // '&' ends a parameter of a URI's query, and a quote ends a quoted value, whose
            // opening quote was skipped above.
            while (end < target.size() && !isSpace(target[end]) && target[end] != '&' &&
                   target[end] != '\'') {
                end += target[end] == '\\' && end + 1 < target.size() ? 2 : 1;
            }
            found.push_back(target.substr(v, std::min(end, target.size()) - v));
        }
    }
    // Empty candidates must go: replaceAll() finds an empty text at every position, and inserting
    // "***" there would lengthen the message as fast as the search advances, so it would never
    // end.
    found.erase(std::remove(found.begin(), found.end(), std::string()), found.end());
    return found;
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    // The search goes on behind the replacement, which may contain the text looked for: replacing
    // * by *** would otherwise match its own result for ever.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

}  // namespace

// Neither test opens a connection or looks at the file system, so the answer depends on the text
// of the target alone.
bool isPostgresTarget(const std::string& target) {
    return isUri(target) || keywordValuePairs(target).has_value();
}

bool holdsPassword(const std::string& target) {
    for (std::size_t at = target.find("password"); at != std::string::npos;
         at = target.find("password", at + 1)) {
        // 8 is the length of "password". The '=' is required, so a file named my_password.db does
        // not count, while "sslpassword =" does, through its ending.
        std::size_t v = at + 8;
        while (v < target.size() && isSpace(target[v])) {
            ++v;
        }
        if (v < target.size() && target[v] == '=') {
            return true;
        }
    }
    return false;
}

std::string shownTarget(const std::string& target) {
    if (isPostgresTarget(target)) {
        return postgresTargetWithoutPassword(target);
    }
    // Here the target did not parse, as in "hots=x password=y" with its unknown keyword, so where
    // the password ends is uncertain and a fixed phrase replaces the whole text. Other targets are
    // file names and are shown unchanged.
    return holdsPassword(target) ? std::string("(a --db target holding password=)") : target;
}

std::string withoutPassword(std::string message, const std::string& target) {
    // The whole target goes first: masking the passwords before it would change its copy in the
    // message, which would then no longer match. The loop after it catches passwords that the
    // message quotes on their own.
    replaceAll(message, target, shownTarget(target));
    for (const std::string& secret : passwordCandidates(target)) {
        replaceAll(message, secret, "***");
    }
    return message;
}

std::unique_ptr<Database> openDatabase(const std::string& target, bool create, bool readOnly) {
    // The order of the tests matters: a valid connection string may hold a password too, and would
    // be refused by the holdsPassword() test below if that came first.
    if (isPostgresTarget(target)) {
        try {
            return openPostgres(target, readOnly);
        } catch (const DatabaseError& error) {
            // The back end's message may repeat parts of the target, so it is masked before it
            // leaves as a new DatabaseError.
            throw DatabaseError(withoutPassword(error.what(), target));
        }
    }
    if (holdsPassword(target)) {
        throw DatabaseError(
            "it holds password= but is no connection string libpq reads, and is taken for no SQLite file: "
            "write postgresql://... or keyword=value pairs");
    }
    return openSqlite(target, create, readOnly);
}

}  // namespace nuvek::batch
