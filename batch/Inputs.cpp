#include "Inputs.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <istream>
#include <iterator>
#include <system_error>

namespace nuvek::batch {
namespace {

namespace fs = std::filesystem;

void appendFolder(const std::string& folder, const std::string& pattern, std::vector<std::string>& inputs) {
    std::vector<std::string> found;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::none, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        std::error_code statusError;
        if (walk->is_regular_file(statusError) &&
            fnmatch(pattern.c_str(), walk->path().filename().c_str(), 0) == 0) {
            found.push_back(walk->path().string());
        }
    }
    // std::string compares as unsigned bytes: byte order of the paths.
    std::sort(found.begin(), found.end());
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
    }
}

}  // namespace

std::vector<std::string> expandArguments(const std::vector<std::string>& arguments,
                                         const std::string& pattern) {
    std::vector<std::string> inputs;
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (fs::is_directory(argument, error)) {
            appendFolder(argument, pattern, inputs);
        } else {
            inputs.push_back(argument);
        }
    }
    return inputs;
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
