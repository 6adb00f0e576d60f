// Arbitrary bytes as a profile file: the block reader, one cursor or chunks
// in parallel, must agree with the C library's own reading on every input,
// and none may fail otherwise.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nuvek/ProfileReader.h"
#include "profile/pairs/ChunkedReader.h"
#include "profile/pairs/ScanfProfileReader.h"

namespace {

using Reading = nuvek::LoadedProfile;

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same(const Reading& a, const Reading& b) {
    return a.profile.values.size() == b.profile.values.size() &&
           std::memcmp(a.profile.values.data(), b.profile.values.data(),
                       a.profile.values.size() * sizeof(float)) == 0 &&
           sameBits(a.profile.xStart, b.profile.xStart) && sameBits(a.profile.xStep, b.profile.xStep) &&
           a.report.stoppedEarly == b.report.stoppedEarly && a.report.stopLine == b.report.stopLine &&
           a.report.pairsKept == b.report.pairsKept && a.report.warnings() == b.report.warnings();
}

enum class Way { fscanf, sequential, parallel, smallChunks, smallChunksOfAFile };

// The input as a memory stream, or as a file for the reader that reads a
// regular file at offsets.
Reading readWith(Way way, std::vector<char>& bytes) {
    std::FILE* stream = nullptr;
    if (way == Way::smallChunksOfAFile) {
        stream = std::tmpfile();
        if (stream == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
            std::abort();
        }
        std::rewind(stream);
    } else {
        stream = fmemopen(bytes.data(), bytes.size(), "r");
    }
    if (stream == nullptr) {
        std::abort();
    }
    // Pieces of a few dozen bytes, so that their boundaries fall everywhere.
    nuvek::detail::ChunkSizes small;
    small.chunk = 1 + bytes.size() / 7;
    small.window = 2 + bytes.size() / 3;
    Reading r;
    switch (way) {
    case Way::fscanf:
        r = nuvek::detail::readProfileWithFscanf(stream, "fuzz");
        break;
    case Way::sequential:
        r = nuvek::detail::readProfileSequential(stream, "fuzz");
        break;
    case Way::parallel:
        r = nuvek::readProfile(stream, "fuzz");
        break;
    case Way::smallChunks:
    case Way::smallChunksOfAFile:
        r = nuvek::detail::readProfileInChunks(stream, "fuzz", 3, small);
        break;
    }
    std::fclose(stream);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;  // the memory stream needs a byte; empty files are tested elsewhere
    }
    std::vector<char> bytes(data, data + size);
    const Reading reference = readWith(Way::fscanf, bytes);
    for (const Way way : {Way::sequential, Way::parallel, Way::smallChunks, Way::smallChunksOfAFile}) {
        const Reading fast = readWith(way, bytes);
        if (!same(fast, reference)) {
            std::fprintf(stderr,
                         "reader %d disagrees with fscanf: %zu vs %zu pairs, stop line %lld vs %lld\n",
                         static_cast<int>(way), fast.profile.values.size(), reference.profile.values.size(),
                         fast.report.stopLine, reference.report.stopLine);
            std::abort();
        }
    }
    return 0;
}
