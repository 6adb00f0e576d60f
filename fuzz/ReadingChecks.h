#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "nuvek/Error.h"
#include "nuvek/ProfileReader.h"

namespace nuvek::fuzz {

// The bytes read as a file through the entry point that takes the options,
// so that --uneven and --strict act: a profile whose x leave the grid is
// refused, scored with the warning or resampled as asked, and a strict
// reading gives no warning. Every outcome is a profile or a nuvek::Error.
inline void readWithOptions(const std::string& bytes, const ReadOptions& options) {
    if (bytes.empty()) {
        return;  // fmemopen takes no empty buffer
    }
    std::string copy = bytes;
    std::FILE* file = fmemopen(copy.data(), copy.size(), "r");
    if (file == nullptr) {
        return;
    }
    try {
        const LoadedProfile loaded = readProfile(file, "fuzz", options);
        const ReadReport& report = loaded.report;
        const bool kept = report.unevenSpacing && !report.resampled;
        if ((options.uneven != UnevenX::Score && kept) || (options.strict && !report.warnings().empty()) ||
            (report.resampled && options.uneven != UnevenX::Resample) ||
            (!options.fill && loaded.profile.values.size() != report.pairsKept)) {
            std::abort();
        }
    } catch (const Error&) {
    }
    std::fclose(file);
}

}  // namespace nuvek::fuzz
