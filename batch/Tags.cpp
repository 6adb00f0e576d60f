#include "batch/Tags.h"

#include <algorithm>
#include <map>

namespace nuvek::batch {

std::optional<TagRule> parseTag(const std::string& text, bool fromPath, std::string& problem) {
    const char* option = fromPath ? "--tag-from-path" : "--tag";
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        problem = std::string(option) + ": " + text + " is not " + (fromPath ? "KEY=REGEX" : "KEY=VALUE");
        return std::nullopt;
    }
    TagRule rule;
    rule.key = text.substr(0, equals);
    // A key is a column's name and a JSON key: nothing that needs quoting.
    const bool plain = std::all_of(rule.key.begin(), rule.key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
    if (!plain) {
        problem = std::string(option) + ": the key " + rule.key +
                  " has a character other than letters, "
                  "digits, _ and -";
        return std::nullopt;
    }
    const std::string rest = text.substr(equals + 1);
    if (!fromPath) {
        rule.value = rest;
        return rule;
    }
    try {
        rule.fromPath.emplace(rest, std::regex::ECMAScript);
    } catch (const std::regex_error& error) {
        problem = std::string(option) + ": " + rest + " is no regular expression: " + error.what();
        return std::nullopt;
    }
    if (rule.fromPath->mark_count() == 0) {
        problem = std::string(option) + ": " + rest + " has no capture group ( ) for the value";
        return std::nullopt;
    }
    return rule;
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
        if (std::regex_search(path, match, *rule.fromPath) && match[1].matched) {
            values.emplace_back(match[1].str());
        } else {
            values.emplace_back();
        }
    }
    return values;
}

std::vector<std::string> tagColumns(const std::vector<TagRule>& rules) {
    std::vector<std::string> columns;
    columns.reserve(rules.size());
    for (const TagRule& rule : rules) {
        columns.push_back("tag." + rule.key);
    }
    return columns;
}

std::vector<Field> tagFields(const std::vector<TagRule>& rules,
                             const std::vector<std::optional<std::string>>& values) {
    std::vector<Field> fields;
    fields.reserve(rules.size());
    for (std::size_t i = 0; i < rules.size(); ++i) {
        fields.push_back({"tag." + rules[i].key, values[i] ? FieldValue(*values[i]) : FieldValue()});
    }
    return fields;
}

std::string tagsJson(const std::vector<TagRule>& rules,
                     const std::vector<std::optional<std::string>>& values) {
    std::map<std::string, std::string> sorted;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (values[i]) {
            sorted.emplace(rules[i].key, *values[i]);
        }
    }
    if (sorted.empty()) {
        return {};
    }
    std::vector<Field> fields;
    fields.reserve(sorted.size());
    for (const auto& [key, value] : sorted) {
        fields.push_back({key, value});
    }
    std::string json = tableRow(fields, RowFormat::Jsonl);
    while (!json.empty() && json.back() == '\n') {
        json.pop_back();
    }
    return json;
}

}  // namespace nuvek::batch
