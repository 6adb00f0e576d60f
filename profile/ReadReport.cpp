#include <string>

#include "nuvek/NumberText.h"
#include "nuvek/ProfileReader.h"

namespace nuvek {
std::vector<std::string> ReadReport::warnings() const {
    std::vector<std::string> texts;
    if (stoppedEarly) {
        texts.push_back("profile reading stopped at line " + std::to_string(stopLine) + ": kept " +
                        std::to_string(pairsKept) + " pairs, ignored the rest of the file");
    }
    if (unevenSpacing) {
        texts.push_back("profile x values are not evenly spaced: pair " + std::to_string(unevenPair) +
                        " has x = " + shortestDecimal(unevenX) + ", expected " + shortestDecimal(expectedX));
    }
    return texts;
}

std::string ReadReport::warningText() const {
    std::string all;
    for (const std::string& text : warnings()) {
        all += all.empty() ? text : "; " + text;
    }
    return all;
}

}  // namespace nuvek
