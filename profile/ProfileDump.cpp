#include "nuvek/ProfileDump.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "DumpFormat.h"

namespace nuvek {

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
    if (!created || !detail::writeDumpLines(profile, temporary) ||
        std::rename(temporary.c_str(), destination.c_str()) != 0) {
        unlink(temporary.c_str());
    }
}

}  // namespace nuvek
