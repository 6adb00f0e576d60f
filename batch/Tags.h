#pragma once

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "batch/rows/RowFormat.h"

namespace nuvek::batch {

// A tag of every row of a run: --tag KEY=VALUE gives each row the same
// value, --tag-from-path KEY=REGEX the first capture group of REGEX's first
// match in each path as given (no value where it does not match).
struct TagRule {
    std::string key;
    std::string value;                   // --tag
    std::optional<std::regex> fromPath;  // --tag-from-path
};

// A rule from the option's text; nullopt, with `problem` set, for one that is
// no KEY=VALUE, whose KEY is not letters, digits, '_' and '-', or whose REGEX
// does not compile or has no capture group.
[[nodiscard]] std::optional<TagRule> parseTag(const std::string& text, bool fromPath, std::string& problem);

// The rules' values for one path, in the rules' order.
[[nodiscard]] std::vector<std::optional<std::string>> tagValues(const std::vector<TagRule>& rules,
                                                                const std::string& path);

// The tag.KEY columns of the batch table, after the others.
[[nodiscard]] std::vector<std::string> tagColumns(const std::vector<TagRule>& rules);
[[nodiscard]] std::vector<Field> tagFields(const std::vector<TagRule>& rules,
                                           const std::vector<std::optional<std::string>>& values);

// The tags as the record keeps them: a JSON object, keys sorted, "" for none.
[[nodiscard]] std::string tagsJson(const std::vector<TagRule>& rules,
                                   const std::vector<std::optional<std::string>>& values);

}  // namespace nuvek::batch
