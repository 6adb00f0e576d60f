/*
 * Turns text into numbers one chunk at a time and joins the results into a profile. parseChunk
 * cannot know whether its first number is an x or a y, so it sorts numbers by their position in
 * the chunk. JoinedChunks::add settles that from the parity of the numbers already joined, so
 * chunks must arrive in file order, until it returns false. finish then derives the grid and the
 * report, and moves the profile out, so it can run only once.
 */
#include "profile/pairs/ChunkParts.h"

#include <algorithm>
#include <atomic>

#include "core/Parallel.h"
#include "profile/NumberScanner.h"
#include "profile/PlainDecimal.h"
#include "profile/ReaderSupport.h"
#include "profile/XGridCheck.h"

namespace nuvek::detail {

std::size_t parseChunk(const char* p, const char* const end, const std::string& name, ChunkResult& result,
                       bool final) {
    const char* const begin = p;
    // A result may be reused: clearing keeps the vectors' capacity, while first and lastThree keep
    // old values, which add reads only as far as count covers.
    result.byParity[0].clear();
    result.byParity[1].clear();
    result.count = 0;
    result.lineBreaks = 0;
    result.lineBreaksBeforeLast = 0;
    result.stopped = false;
    result.failure = nullptr;
    result.resumeAt = -1;
    auto keep = [&result](double value) {
        result.byParity[result.count % 2].push_back(value);
        if (result.count == 0) {
            result.first = value;
        }
        result.lastThree = {result.lastThree[1], result.lastThree[2], value};
        result.lineBreaksBeforeLast = result.lineBreaks;
        ++result.count;
    };
    try {
        // White space between numbers is skipped but not required, so a number may start right
        // where the last one ended.
        for (;;) {
            while (p < end && isCSpace(*p)) {
                result.lineBreaks += *p == '\n';
                ++p;
            }
            if (p == end) {
                return static_cast<std::size_t>(p - begin);
            }
            double plain = 0.0;
            if (const char* after = scanPlainDecimal(p, end, plain)) {
                keep(plain);
                p = after;
                continue;
            }
            const ScanResult scan = scanNumber(p, static_cast<std::size_t>(end - p), final);
            if (scan.status == ScanStatus::noStream) {
                throwReadFailure(name);
            }
            // Returns the start of the unfinished number with stopped still false, so the caller
            // can offer those bytes again with more after them.
            if (scan.status == ScanStatus::needMore) {
                return static_cast<std::size_t>(p - begin);
            }
            if (scan.status != ScanStatus::number) {
                result.stopped = true;
                return static_cast<std::size_t>(p - begin);
            }
            keep(scan.value);
            p += scan.length;
        }
    } catch (...) {
        result.failure = std::current_exception();
    }
    return static_cast<std::size_t>(p - begin);
}

bool JoinedChunks::add(ChunkResult& chunk) {
    if (chunk.failure) {
        std::rethrow_exception(chunk.failure);
    }
    // Number k of the chunk is number numbers_ + k of the file: a y where that is odd.
    const std::vector<double>& heights = chunk.byParity[numbers_ % 2 == 0 ? 1 : 0];
    std::vector<double>& xs = chunk.byParity[numbers_ % 2 == 0 ? 0 : 1];
    // One converting copy, which the compiler turns into vector instructions.
    profile_.values.insert(profile_.values.end(), heights.begin(), heights.end());
    // An x counts once its pair is whole.
    if (xWithoutY_ && chunk.count > 0) {
        xPieces_.push_back(XPiece{xCount_++, {waitingX_}});
        xWithoutY_ = false;
    }
    // An odd total means the chunk's last number is an x whose y is still to come. With 3 numbers
    // joined and 4 in the chunk, the total is 7: x values sit at odd places, and the last is held
    // back.
    if (chunk.count > 0 && (numbers_ + chunk.count) % 2 == 1) {
        xWithoutY_ = true;
        waitingX_ = xs.back();
        xs.pop_back();
    }
    if (!xs.empty()) {
        const std::size_t count = xs.size();
        xPieces_.push_back(XPiece{xCount_, std::move(xs)});
        xs = {};
        xCount_ += count;
    }
    if (chunk.count > 0) {
        if (numbers_ == 0) {
            firstNumber_ = chunk.first;
        }
        // A chunk of fewer than three numbers shifts in only those, keeping earlier ones: after 1
        // 2 3, a chunk 4 5 leaves 3 4 5.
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

LoadedProfile JoinedChunks::finish(unsigned threads) {
    const std::size_t pairs = numbers_ / 2;
    // The last pair's x is two numbers before the end, three with a lone x after it.
    const double firstX = pairs == 0 ? 0.0 : firstNumber_;
    const double lastX = pairs == 0 ? 0.0 : lastThree_[numbers_ % 2 == 0 ? 1 : 0];
    trimCapacity(profile_.values);
    profile_.xStart = firstX;
    // Five pairs with x from 0 to 2 give 2 / 4 = 0.5. The signed cast keeps zero pairs from
    // wrapping around; a single pair gives NaN.
    profile_.xStep = (lastX - firstX) / static_cast<double>(static_cast<long long>(pairs) - 1);
    ReadReport report;
    // A lone x at the end has no height: the x kept are then not the samples'.
    const std::size_t checked = xCount_ == profile_.values.size() ? xCount_ : 0;
    finishXPieces(profile_, std::move(xPieces_), checked, report, threads);
    report.pairsKept = pairs;
    // Tested before stopped_, so for "1 2 3 abc" the line reported is that of the 3.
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
