#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace nuvek::batch {

// The files a batch scores, in row order, and the folders that gave none.
struct ExpandedInputs {
    std::vector<std::string> paths;
    std::vector<std::string> foldersWithoutMatch;  // folder arguments in which no file matched
};

// Each argument that is a folder gives its regular files that match
// `pattern`, searched recursively without following links to folders, in
// byte order of their paths; any other argument is one input as it stands,
// so that a missing file still gets its row. See matchesPattern.
[[nodiscard]] ExpandedInputs expandArguments(const std::vector<std::string>& arguments,
                                             const std::string& pattern);

// Whether a file found below a folder is taken. A pattern without a '/' is
// matched (fnmatch) against the file's name; one with a '/' against its path
// relative to the folder, segment by segment, where a segment "**" stands for
// any number of folders, none included: "lot01/*.prof", "**/*.prof".
[[nodiscard]] bool matchesPattern(const std::string& pattern, const std::string& relativePath);

// One path a line, taken as it stands (a folder named here is one input too);
// empty lines are skipped.
[[nodiscard]] std::vector<std::string> readPathList(std::istream& in);

}  // namespace nuvek::batch
