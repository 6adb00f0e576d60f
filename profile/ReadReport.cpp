#include <charconv>
#include <string>

#include "nuvek/ProfileReader.h"

namespace nuvek {
namespace {

// The shortest decimal that reads back as the same double, so that an x that
// is off by little is not printed as if it were on the grid.
std::string shortest(double value) {
    char digits[64];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    return {digits, written.ptr};
}

}  // namespace

std::vector<std::string> ReadReport::warnings() const {
    std::vector<std::string> texts;
    if (stoppedEarly) {
        texts.push_back("profile reading stopped at line " + std::to_string(stopLine) + ": kept " +
                        std::to_string(pairsKept) + " pairs, ignored the rest of the file");
    }
    if (unevenSpacing) {
        texts.push_back("profile x values are not evenly spaced: pair " + std::to_string(unevenPair) +
                        " has x = " + shortest(unevenX) + ", expected " + shortest(expectedX));
    }
    return texts;
}

}  // namespace nuvek
