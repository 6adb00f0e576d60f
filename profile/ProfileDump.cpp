#include "nuvek/ProfileDump.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iomanip>

namespace nuvek {
namespace {

bool writeLines(const Profile& profile, const std::string& path) {
    std::ofstream out(path, std::ios::trunc);
    out << std::fixed << std::setprecision(8);
    for (std::size_t i = 0; i < profile.values.size() && out; ++i) {
        // One flush at the end instead of one per line: the bytes are the same.
        out << std::setw(10) << profile.xAt(i) << '\t' << profile.values[i] << '\n';
    }
    out.close();
    return !out.fail();
}

}  // namespace

// Runs that overlap (a batch started in parallel) all write the same path: each
// writes a temporary file beside it and renames it over the destination, so the
// destination always holds one whole dump, and a link there is replaced, not
// followed. Every failure is silent and leaves no temporary file.
// NOLINTNEXTLINE(performance-unnecessary-value-param): the writer owns its copy of the path.
void dumpProfile(const Profile& profile, std::string destination) {
    std::string temporary = destination + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return;
    }
    // The permissions a newly created file gets, rather than mkstemp's 0600.
    const mode_t mask = umask(0);
    umask(mask);
    const bool created = fchmod(fd, 0666 & ~mask) == 0;
    close(fd);
    if (!created || !writeLines(profile, temporary) ||
        std::rename(temporary.c_str(), destination.c_str()) != 0) {
        unlink(temporary.c_str());
    }
}

}  // namespace nuvek
