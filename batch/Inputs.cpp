/*
 * Turns the user's arguments or a list of lines into the ordered paths of a batch. expandArguments
 * keeps the order of the arguments and replaces each folder by the matching files that
 * appendFolder finds below it. Matching splits pattern and path at the slashes when the pattern
 * has one, and otherwise looks at the file name alone. Single segments are compared by
 * fileNameMatches, so a * never crosses a slash.
 */
#include "batch/Inputs.h"

#include <algorithm>
#include <filesystem>
#include <istream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "batch/FileNameMatch.h"
#include "core/FileSystem.h"

namespace nuvek::batch {
namespace {

namespace fs = std::filesystem;

// Keeps empty parts: a//b gives a, an empty part and b, and an empty path gives one empty part, so
// the result is never empty.
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find('/', start);
        parts.push_back(path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

bool segmentMatches(std::string_view pattern, std::string_view name) {
    return fileNameMatches(pattern, name);
}

// Patterns are a few segments long, so trying every split at a "**" costs little.
bool segmentsMatch(const std::vector<std::string_view>& pattern, std::size_t p,
                   const std::vector<std::string_view>& path, std::size_t s) {
    if (p == pattern.size()) {
        return s == path.size();
    }
    if (pattern[p] == "**") {
        for (std::size_t skip = s; skip <= path.size(); ++skip) {
            if (segmentsMatch(pattern, p + 1, path, skip)) {
                return true;
            }
        }
        return false;
    }
    return s < path.size() && segmentMatches(pattern[p], path[s]) &&
           segmentsMatch(pattern, p + 1, path, s + 1);
}

// Appends the folder's matching files; returns false when none matched.
bool appendFolder(const std::string& folder, const std::string& pattern, std::vector<std::string>& inputs) {
    const bool byPath = pattern.find('/') != std::string::npos;
    std::vector<std::string> found;
    std::error_code error;
    const fs::path root = detail::nativePath(folder);
    fs::recursive_directory_iterator walk(root, fs::directory_options::none, error);
    // With an error code a failing step ends the walk instead of throwing. The files found so far
    // are kept, and error is still set for the test further down.
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        std::error_code statusError;
        // This follows links, so a link to a regular file is taken. An entry whose status cannot
        // be read is skipped.
        if (!walk->is_regular_file(statusError)) {
            continue;
        }
        const fs::path& path = walk->path();
        const bool taken = byPath ? matchesPattern(pattern, detail::pathText(path.lexically_relative(root)))
                                  : segmentMatches(pattern, detail::pathText(path.filename()));
        if (taken) {
            found.push_back(detail::pathText(path));
        }
    }
    // Noted now because the move below empties found.
    const bool any = !found.empty();
    // std::string compares as unsigned bytes: byte order of the paths.
    std::sort(found.begin(), found.end());
    // Sorting covers this folder alone; its files go behind those of earlier arguments.
    if (inputs.empty()) {
        inputs = std::move(found);  // a single folder: no second list of its paths
    } else {
        inputs.insert(inputs.end(), std::make_move_iterator(found.begin()),
                      std::make_move_iterator(found.end()));
    }
    if (error) {
        // A folder that could not be listed to the end still gets a row: the
        // reader refuses it as a file that cannot be read.
        inputs.push_back(folder);
        return true;
    }
    return any;
}

}  // namespace

bool matchesPattern(const std::string& pattern, const std::string& relativePath) {
    if (pattern.find('/') == std::string::npos) {
        return segmentMatches(pattern, detail::pathText(detail::nativePath(relativePath).filename()));
    }
    return segmentsMatch(segments(pattern), 0, segments(relativePath), 0);
}

ExpandedInputs expandArguments(const std::vector<std::string>& arguments, const std::string& pattern) {
    ExpandedInputs expanded;
    for (const std::string& argument : arguments) {
        std::error_code error;
        // A path that is missing or cannot be examined gives false here and is kept as an ordinary
        // input.
        if (fs::is_directory(detail::nativePath(argument), error)) {
            if (!appendFolder(argument, pattern, expanded.paths)) {
                expanded.foldersWithoutMatch.push_back(argument);
            }
        } else {
            expanded.paths.push_back(argument);
        }
    }
    return expanded;
}

std::vector<std::string> readPathList(std::istream& in) {
    std::vector<std::string> paths;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            paths.push_back(line);
        }
    }
    return paths;
}

}  // namespace nuvek::batch
