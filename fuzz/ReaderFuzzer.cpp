// Arbitrary bytes as a profile file: the block reader must agree with the
// C library's own reading on every input, and neither may fail otherwise.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ScanfProfileReader.h"
#include "nuvek/ProfileReader.h"

namespace {

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

nuvek::LoadedProfile readWith(bool fast, std::vector<char>& bytes) {
    std::FILE* stream = fmemopen(bytes.data(), bytes.size(), "r");
    if (stream == nullptr) {
        std::abort();
    }
    nuvek::LoadedProfile p =
        fast ? nuvek::readProfile(stream, "fuzz") : nuvek::detail::readProfileWithFscanf(stream, "fuzz");
    std::fclose(stream);
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;  // the memory stream needs a byte; empty files are tested elsewhere
    }
    std::vector<char> bytes(data, data + size);
    const auto [fast, fastReport] = readWith(true, bytes);
    const auto [reference, referenceReport] = readWith(false, bytes);
    const bool same =
        fast.values.size() == reference.values.size() &&
        std::memcmp(fast.values.data(), reference.values.data(), fast.values.size() * sizeof(float)) == 0 &&
        sameBits(fast.xStart, reference.xStart) && sameBits(fast.xStep, reference.xStep) &&
        fastReport.stoppedEarly == referenceReport.stoppedEarly &&
        fastReport.stopLine == referenceReport.stopLine &&
        fastReport.pairsKept == referenceReport.pairsKept &&
        fastReport.warnings() == referenceReport.warnings();
    if (!same) {
        std::fprintf(stderr, "readers disagree: %zu vs %zu pairs, stop line %lld vs %lld\n",
                     fast.values.size(), reference.values.size(), fastReport.stopLine,
                     referenceReport.stopLine);
        std::abort();
    }
    return 0;
}
