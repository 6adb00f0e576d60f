/*
 * Turns text split into chunks back into one profile of x, y pairs. parseChunk reads one chunk
 * without knowing how many numbers precede it, so it sorts values by their parity within the
 * chunk. JoinedChunks::add then takes the results in file order, and its running count decides
 * which parity holds the heights. An x may wait there for a y from a later chunk. finish derives
 * the spacing and the report, and moves the profile out, so it comes last.
 */
#include "ChunkParts.h"

#include <algorithm>

#include "NumberScanner.h"
#include "ReaderSupport.h"

namespace nuvek::detail {

void parseChunk(const char* p, const char* const end, const std::string& name, ChunkResult& result) {
    result.byParity[0].clear();
    result.byParity[1].clear();
    result.count = 0;
    result.lineBreaks = 0;
    result.lineBreaksBeforeLast = 0;
    result.stopped = false;
    result.failure = nullptr;
    try {
        for (;;) {
            while (p < end && isCSpace(*p)) {
                result.lineBreaks += *p == '\n';
                ++p;
            }
            if (p == end) {
                return;
            }
            const ScanResult scan = scanNumber(p, static_cast<std::size_t>(end - p), true);
            if (scan.status == ScanStatus::noStream) {
                throwReadFailure(name);
            }
            if (scan.status != ScanStatus::number) {
                result.stopped = true;
                return;
            }
            result.byParity[result.count % 2].push_back(scan.value);
            if (result.count == 0) {
                result.first = scan.value;
            }
            result.lastThree = {result.lastThree[1], result.lastThree[2], scan.value};
            result.lineBreaksBeforeLast = result.lineBreaks;
            ++result.count;
            p += scan.length;
        }
    } catch (...) {
        // Kept for add to rethrow, so a failure surfaces at its chunk's turn in file order.
        result.failure = std::current_exception();
    }
}

bool JoinedChunks::add(const ChunkResult& chunk) {
    if (chunk.failure) {
        std::rethrow_exception(chunk.failure);
    }
    // Number k of the chunk is number numbers_ + k of the file: a y where that is odd.
    const std::vector<double>& heights = chunk.byParity[numbers_ % 2 == 0 ? 1 : 0];
    // With 3 numbers before it, the chunk's number 0 is the file's number 3, a y, so the xs are in
    // byParity[1].
    const std::vector<double>& xs = chunk.byParity[numbers_ % 2 == 0 ? 0 : 1];
    for (const double y : heights) {
        profile_.values.push_back(static_cast<float>(y));
    }
    // An x counts once its pair is whole.
    if (xWithoutY_ && chunk.count > 0) {
        grid_.add(waitingX_);
        xWithoutY_ = false;
    }
    const bool lastWaits = (numbers_ + chunk.count) % 2 == 1;
    for (std::size_t k = 0; k < xs.size(); ++k) {
        if (lastWaits && k + 1 == xs.size()) {
            xWithoutY_ = true;
            waitingX_ = xs[k];
        } else {
            grid_.add(xs[k]);
        }
    }
    if (chunk.count > 0) {
        if (numbers_ == 0) {
            firstNumber_ = chunk.first;
        }
        // A chunk of two numbers fills only the last two places of its lastThree, so k starts at 2
        // and reads places 1 and 2.
        for (std::size_t k = std::min<std::size_t>(chunk.count, 3); k > 0; --k) {
            lastThree_ = {lastThree_[1], lastThree_[2], chunk.lastThree[3 - k]};
        }
        lineOfLast_ = 1 + lineBreaks_ + chunk.lineBreaksBeforeLast;
    }
    numbers_ += chunk.count;
    if (chunk.stopped) {
        stopped_ = true;
        stopLine_ = 1 + lineBreaks_ + chunk.lineBreaks;
        return false;
    }
    lineBreaks_ += chunk.lineBreaks;
    return true;
}

LoadedProfile JoinedChunks::finish() {
    const std::size_t pairs = numbers_ / 2;
    // The last pair's x is two numbers before the end, three with a lone x after it.
    const double firstX = pairs == 0 ? 0.0 : firstNumber_;
    const double lastX = pairs == 0 ? 0.0 : lastThree_[numbers_ % 2 == 0 ? 1 : 0];
    trimCapacity(profile_.values);
    profile_.xStart = firstX;
    // The signed cast makes no pairs give -1 instead of a huge unsigned value; a single pair
    // divides zero by zero, so its step is NaN.
    profile_.xStep = (lastX - firstX) / static_cast<double>(static_cast<long long>(pairs) - 1);
    ReadReport report;
    grid_.finish(profile_, report);
    report.pairsKept = pairs;
    // Tested before stopped_: when unreadable text follows a lone x, the line reported is that of
    // the x.
    if (numbers_ % 2 == 1) {
        report.stoppedEarly = true;  // a lone x: its pair is where reading stops
        report.stopLine = lineOfLast_;
    } else if (stopped_) {
        report.stoppedEarly = true;
        report.stopLine = stopLine_;
    }
    return LoadedProfile{std::move(profile_), report};
}

}  // namespace nuvek::detail
