#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace nuvek::batch {

// The files a batch scores, in row order. Each argument that is a folder
// gives its regular files whose names match `pattern` (fnmatch), searched
// recursively without following links to folders, in byte order of their
// paths; any other argument is one input as it stands, so that a missing
// file still gets its row.
[[nodiscard]] std::vector<std::string> expandArguments(const std::vector<std::string>& arguments,
                                                       const std::string& pattern);

// One path a line, taken as it stands (a folder named here is one input too);
// empty lines are skipped.
[[nodiscard]] std::vector<std::string> readPathList(std::istream& in);

}  // namespace nuvek::batch
