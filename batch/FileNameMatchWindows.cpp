/*
 * Matches a file name against a shell pattern without the C library's fnmatch. matchFrom walks
 * pattern and name side by side, one token to one character, and calls itself for whatever follows
 * a run of stars. Bracket expressions go to inBracket, which reports both membership and where the
 * expression ends.
 */
#include <cstddef>

#include "batch/FileNameMatch.h"

namespace nuvek::batch {
namespace {

// A bracket expression at pattern[p] (just past "["): whether `c` is in it.
// `end` is set past its "]"; false when it has no "]", and "[" is then an
// ordinary character, as fnmatch takes it.
bool inBracket(std::string_view pattern, std::size_t p, unsigned char c, std::size_t& end, bool& matched) {
    const bool negated = p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^');
    p += negated ? 1 : 0;
    bool in = false;
    // A ] in first place is a member, not the end: []a] holds ] and a.
    for (bool first = true; p < pattern.size(); first = false) {
        if (pattern[p] == ']' && !first) {
            end = p + 1;
            matched = in != negated;
            return true;
        }
        if (pattern[p] == '\\' && p + 1 < pattern.size()) {
            ++p;
        }
        const auto low = static_cast<unsigned char>(pattern[p]);
        auto high = low;
        // [a-f] is a range, but in [a-] the - stands before the ] and counts as itself.
        if (p + 2 < pattern.size() && pattern[p + 1] == '-' && pattern[p + 2] != ']') {
            p += 2;
            if (pattern[p] == '\\' && p + 1 < pattern.size()) {
                ++p;
            }
            high = static_cast<unsigned char>(pattern[p]);
        }
        in = in || (low <= c && c <= high);
        ++p;
    }
    return false;
}

bool matchFrom(std::string_view pattern, std::size_t p, std::string_view name, std::size_t n) {
    while (p < pattern.size()) {
        const char token = pattern[p];
        if (token == '*') {
            while (p < pattern.size() && pattern[p] == '*') {
                ++p;
            }
            // Tries each length the star could cover, from nothing to the whole remainder: *.prof
            // on a.prof succeeds at rest = 1.
            for (std::size_t rest = n; rest <= name.size(); ++rest) {
                if (matchFrom(pattern, p, name, rest)) {
                    return true;
                }
            }
            return false;
        }
        if (n == name.size()) {
            return false;
        }
        if (token == '?') {
            ++p;
        } else if (token == '[') {
            std::size_t end = 0;
            bool matched = false;
            if (inBracket(pattern, p + 1, static_cast<unsigned char>(name[n]), end, matched)) {
                if (!matched) {
                    return false;
                }
                p = end;
            } else if (name[n] == '[') {
                ++p;
            } else {
                return false;
            }
        } else {
            // A backslash makes the next character literal; as the pattern's last character it
            // stands for itself.
            if (token == '\\' && p + 1 < pattern.size()) {
                ++p;
            }
            if (pattern[p] != name[n]) {
                return false;
            }
            ++p;
        }
        ++n;
    }
    // The name must be used up too, so a.prof does not match a.prof2.
    return n == name.size();
}

}  // namespace

bool fileNameMatches(std::string_view pattern, std::string_view name) {
    return matchFrom(pattern, 0, name, 0);
}

}  // namespace nuvek::batch
