/*
 * Turns tag definitions into checked rules and then applies those rules to paths. addTagRule
 * appends a rule only after every check has passed; on a refusal it explains itself in problem and
 * leaves rules as it was. tagValues then gives one entry per rule, in the order the rules were
 * added.
 */
#include "nuvek/Tags.h"

#include <algorithm>

namespace nuvek {

bool addTagRule(std::vector<TagRule>& rules, const std::string& key, const std::string& text, bool fromPath,
                const std::string& given, std::string& problem) {
    const bool plain = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
    if (!plain) {
        problem = given + ": the key " + key + " has a character other than letters, digits, _ and -";
        return false;
    }
    TagRule rule;
    rule.key = key;
    if (!fromPath) {
        rule.value = text;
    } else {
        try {
            rule.fromPath.emplace(text, std::regex::ECMAScript);
        } catch (const std::regex_error& error) {
            problem = given + ": " + text + " is no regular expression: " + error.what();
            return false;
        }
        // The value is read from group 1, so lot[0-9]+ is refused while (lot[0-9]+) passes.
        if (rule.fromPath->mark_count() == 0) {
            problem = given + ": " + text + " has no capture group ( ) for the value";
            return false;
        }
    }
    for (const TagRule& earlier : rules) {
        if (earlier.key == key) {
            problem = "the tag " + key + " is given twice";
            return false;
        }
    }
    rules.push_back(std::move(rule));
    return true;
}

std::vector<std::optional<std::string>> tagValues(const std::vector<TagRule>& rules,
                                                  const std::string& path) {
    std::vector<std::optional<std::string>> values;
    values.reserve(rules.size());
    for (const TagRule& rule : rules) {
        if (!rule.fromPath) {
            values.emplace_back(rule.value);
            continue;
        }
        std::smatch match;
        // The match may lie anywhere in the path. With a(b)? the path a matches but group 1 takes
        // no part, so the entry has no value.
        if (std::regex_search(path, match, *rule.fromPath) && match[1].matched) {
            values.emplace_back(match[1].str());
        } else {
            values.emplace_back();
        }
    }
    return values;
}

}  // namespace nuvek
