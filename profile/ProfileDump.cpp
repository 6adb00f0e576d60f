#include "nuvek/ProfileDump.h"

#include <fstream>
#include <iomanip>

namespace nuvek {

void dumpProfile(const Profile& profile, std::string destination) {
    std::ofstream out(destination);
    out << std::fixed << std::setprecision(8);
    for (std::size_t i = 0; i < profile.values.size(); ++i) {
        double x = static_cast<double>(i) * profile.xStep + profile.xStart;
        // One flush at the end instead of one per line: the bytes are the same.
        out << std::setw(10) << x << '\t' << profile.values[i] << '\n';
    }
}

}  // namespace nuvek
