/*
 * Splits a tag option's text into key and rest for addTagRule, and turns the rules with the values
 * matched to them into table columns, table fields or a JSON object. values[i] belongs to
 * rules[i], so `values` must be at least as long as `rules`. Columns and fields both follow the
 * rules' order, which keeps a value under its own header.
 */
#include "batch/Tags.h"

#include <algorithm>
#include <map>

namespace nuvek::batch {

bool addTag(std::vector<TagRule>& rules, const std::string& text, bool fromPath, std::string& problem) {
    const char* option = fromPath ? "--tag-from-path" : "--tag";
    // Only the first '=' splits: a=b=c gives key a and value b=c, while =b is refused for its
    // empty key.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        problem = std::string(option) + ": " + text + " is not " + (fromPath ? "KEY=REGEX" : "KEY=VALUE");
        return false;
    }
    return addTagRule(rules, text.substr(0, equals), text.substr(equals + 1), fromPath, option, problem);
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
            // The map sorts by key, and emplace keeps the first value should a key come twice.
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
    // The record keeps the object alone, without the row's line end.
    while (!json.empty() && json.back() == '\n') {
        json.pop_back();
    }
    return json;
}

}  // namespace nuvek::batch
