#pragma once

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace nuvek {

// A tag of every file of a batch: a value given once (nuvek-batch --tag
// KEY=VALUE, Python tags={KEY: VALUE}), or the first capture group of a
// pattern's first match in each path as given (--tag-from-path KEY=REGEX,
// tags_from_path={KEY: REGEX}), no value where it does not match.
struct TagRule {
    std::string key;
    std::string value;                   // a value given once
    std::optional<std::regex> fromPath;  // or the pattern that takes it from the path
};

// Adds the rule for KEY with its VALUE or, with `fromPath`, its ECMAScript
// REGEX. False, with `problem` set, for a KEY that is not letters, digits,
// '_' and '-' (it names a column and a JSON key) or a REGEX that does not
// compile or has no capture group (`problem` then begins with `given`, the
// name of what gave it), and for a KEY that `rules` already has.
bool addTagRule(std::vector<TagRule>& rules, const std::string& key, const std::string& text, bool fromPath,
                const std::string& given, std::string& problem);

// The rules' values for one path, in the rules' order.
[[nodiscard]] std::vector<std::optional<std::string>> tagValues(const std::vector<TagRule>& rules,
                                                                const std::string& path);

}  // namespace nuvek
