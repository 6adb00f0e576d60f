/*
 * Matches names through fnmatch, on copies because a string_view may lack the final NUL.
 */
#include <fnmatch.h>

#include <string>

#include "batch/FileNameMatch.h"

namespace nuvek::batch {

bool fileNameMatches(std::string_view pattern, std::string_view name) {
    return fnmatch(std::string(pattern).c_str(), std::string(name).c_str(), 0) == 0;
}

}  // namespace nuvek::batch
