#pragma once

#include <memory>
#include <string>

#include "nuvek/Profile.h"

namespace nuvek {

// Writes one line per sample: x in fixed notation with 8 decimals, right-aligned
// in 10 characters, a tab, the sample value with 8 decimals. A destination that
// cannot be written is silently skipped: the dump never affects the analysis.
void dumpProfile(const Profile& profile, std::string destination);

// The same dump, written while the caller goes on with the analysis: on a
// few of the pool's threads (one for every five processors), so that the
// analysis keeps most of the processors and the run no more threads than the
// pool has; finish() then lends it
// the pool's threads and returns once the file is whole and in place. A
// short profile is dumped at once, as a thread would cost more. The profile
// must outlive the dump.
class DumpInBackground {
public:
    DumpInBackground(const Profile& profile, std::string destination);
    DumpInBackground(const DumpInBackground&) = delete;
    DumpInBackground& operator=(const DumpInBackground&) = delete;
    ~DumpInBackground();

    void finish();

private:
    friend void dumpProfile(const Profile& profile, std::string destination);
    struct Writing;
    static std::unique_ptr<Writing> open(const Profile& profile, std::string destination);
    std::unique_ptr<Writing> writing_;
};

}  // namespace nuvek
