#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include "nuvek/Profile.h"
#include "nuvek/ProfileReader.h"
#include "profile/XGridCheck.h"

// The pieces of the parallel reader that do not depend on where the bytes
// come from: parsing one chunk, and joining the chunks in file order.
namespace nuvek::detail {

// The numbers of one chunk, up to its end or the first that does not convert.
struct ChunkResult {
    std::array<std::vector<double>, 2> byParity;  // numbers 0, 2, 4, ... and 1, 3, 5, ... of the chunk
    std::size_t count = 0;
    double first = 0.0;
    std::array<double, 3> lastThree{};   // the chunk's last numbers, the latest last
    long long lineBreaks = 0;            // before the chunk's end, or before where it stopped
    long long lineBreaksBeforeLast = 0;  // before the start of its last number
    bool stopped = false;                // a number did not convert
    std::exception_ptr failure;          // reading or parsing threw
    // The file offset where the reading goes on in order, byte after byte:
    // the chunk ended inside a run without white space longer than a chunk
    // may reach for. -1 for a chunk that ends at white space.
    long long resumeAt = -1;
};

// Parses [p, end), which begins the file, at white space or where a number
// the reading took ends. With `final`, end is white space or the end of the
// input; without, the input goes on after end, and parsing stops before a
// number that may continue there. Returns the bytes parsed: up to end, or to
// the start of that number. Never throws: a failure is kept in the result,
// to be thrown if the reading gets that far.
std::size_t parseChunk(const char* p, const char* end, const std::string& name, ChunkResult& result,
                       bool final = true);

// The chunks joined so far, in file order.
class JoinedChunks {
public:
    // Size the samples for a file of about this many pairs.
    void expectPairs(std::size_t pairs) { profile_.values.reserve(pairs); }

    // Adds the next chunk, taking its x values; false once reading has
    // stopped there. Throws the chunk's failure.
    bool add(ChunkResult& chunk);

    // The profile and report that the pairs read give; `threads` share the
    // spacing check.
    LoadedProfile finish(unsigned threads);

private:
    Profile profile_;
    std::vector<XPiece> xPieces_;
    std::size_t xCount_ = 0;
    bool xWithoutY_ = false;  // the last x joined waits for its y
    double waitingX_ = 0.0;
    std::size_t numbers_ = 0;
    double firstNumber_ = 0.0;
    std::array<double, 3> lastThree_{};
    long long lineBreaks_ = 0;
    long long lineOfLast_ = 0;
    bool stopped_ = false;
    long long stopLine_ = 0;
};

}  // namespace nuvek::detail
