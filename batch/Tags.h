#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch/rows/RowFormat.h"
#include "nuvek/Tags.h"

namespace nuvek::batch {

// Adds the rule of --tag KEY=VALUE or (fromPath) --tag-from-path KEY=REGEX;
// false, with `problem` set, for a text that is no KEY=VALUE or a rule that
// addTagRule refuses.
bool addTag(std::vector<TagRule>& rules, const std::string& text, bool fromPath, std::string& problem);

// The tag.KEY columns of the batch table, after the others.
[[nodiscard]] std::vector<std::string> tagColumns(const std::vector<TagRule>& rules);
[[nodiscard]] std::vector<Field> tagFields(const std::vector<TagRule>& rules,
                                           const std::vector<std::optional<std::string>>& values);

// The tags as the record keeps them: a JSON object, keys sorted, "" for none.
[[nodiscard]] std::string tagsJson(const std::vector<TagRule>& rules,
                                   const std::vector<std::optional<std::string>>& values);

}  // namespace nuvek::batch
