/*
 * Loads a text of x and y pairs, keeping each y as a height and reducing the x values to a start
 * and a step. The overloads that take a path open the file and pass the stream on, and all of them
 * end in readProfileInChunks. readProfileSequential walks the pairs with one cursor, calling
 * skipSpace and number in turn until the input ends or a token does not convert. BlockInput holds
 * the buffer, the cursor and the end-of-file flag they share, and its require is the one place
 * that reads the stream.
 */
#include "nuvek/ProfileReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "profile/NumberScanner.h"
#include "profile/ReaderSupport.h"
#include "profile/XGridCheck.h"
#include "profile/pairs/ChunkedReader.h"

namespace nuvek {
namespace {

using detail::FileHandle;
using detail::isCSpace;

constexpr std::size_t kBlockSize = std::size_t{1} << 20;
// Every ordinary number is shorter than this, so it lies whole in the buffer.
constexpr std::size_t kLookahead = std::size_t{1} << 16;

// The file in large blocks; the unread tail moves to the front before a refill.
class BlockInput {
public:
    BlockInput(std::FILE* file, const std::string& path) : file_(file), path_(path), buffer_(kBlockSize) {}

    // Makes `count` bytes from the cursor available, or all that is left of the file.
    void require(std::size_t count) {
        // Once eof_ is set fewer than `count` bytes may be left, so callers must still look at
        // end_ - pos_.
        if (end_ - pos_ >= count || eof_) {
            return;
        }
        // The tail and its new place can overlap, hence memmove. Every offset shifts here, so a
        // pointer into the buffer taken before the call is stale after it.
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
        if (buffer_.size() < count) {
            buffer_.resize(std::max(count, 2 * buffer_.size()));
        }
        // Fills the whole buffer, not just `count` bytes, so that most calls return without
        // reading. A short read goes round again; a read of 0 bytes is either an error or the end.
        while (!eof_ && end_ < buffer_.size()) {
            const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
            end_ += got;
            if (got == 0) {
                if (std::ferror(file_)) {
                    detail::throwReadFailure(path_);
                }
                eof_ = true;
            }
        }
    }

    // Skips white space, counting line breaks; false at the end of the file.
    bool skipSpace(long long& line) {
        for (;;) {
            while (pos_ < end_ && isCSpace(buffer_[pos_])) {
                line += buffer_[pos_] == '\n';
                ++pos_;
            }
            if (pos_ < end_) {
                return true;
            }
            require(kLookahead);
            // Still empty after a refill means that the file is used up.
            if (pos_ == end_) {
                return false;
            }
        }
    }

    // Converts the number at the cursor as "%lf" does; false if it does not convert.
    bool number(double& value) {
        std::size_t wanted = kLookahead;
        for (;;) {
            require(wanted);
            // A number touching the end of the buffer may go on in the next block, so the scanner
            // is told whether more bytes can follow.
            const detail::ScanResult scan = detail::scanNumber(buffer_.data() + pos_, end_ - pos_, eof_);
            switch (scan.status) {
            case detail::ScanStatus::number:
                pos_ += scan.length;
                value = scan.value;
                return true;
            case detail::ScanStatus::notANumber:
                return false;
            case detail::ScanStatus::noStream:
                detail::throwReadFailure(path_);
            case detail::ScanStatus::needMore:
                // The cursor has not moved, so the scan starts again at the number's first byte.
                // With 1048576 unread bytes the next request is for 2097152, and the buffer grows
                // to that.
                wanted = 2 * (end_ - pos_);  // doubling keeps a long number linear
                break;
            }
        }
    }

private:
    std::FILE* file_;
    // Held by reference: the string must outlive this object.
    const std::string& path_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
};

}  // namespace

Profile loadProfile(const std::string& path) {
    return loadProfileWithReport(path).profile;
}

LoadedProfile loadProfileWithReport(const std::string& path) {
    return loadProfileWithReport(path, ExecutionOptions{});
}

LoadedProfile loadProfileWithReport(const std::string& path, const ExecutionOptions& execution) {
    const FileHandle file = detail::openProfileFile(path);
    return readProfile(file.get(), path, execution);
}

LoadedProfile readProfile(std::FILE* file, const std::string& path) {
    return readProfile(file, path, ExecutionOptions{});
}

LoadedProfile readProfile(std::FILE* file, const std::string& path, const ExecutionOptions& execution) {
    return detail::readProfileInChunks(file, path, execution.threads, detail::ChunkSizes{});
}

LoadedProfile detail::readProfileSequential(std::FILE* file, const std::string& path) {
    BlockInput input(file, path);
    LoadedProfile loaded;
    Profile& profile = loaded.profile;
    ReadReport& report = loaded.report;
    profile.values.reserve(1000);  // then geometric growth: loading stays linear
    double firstX = 0.0;
    double lastX = 0.0;
    long long pairCount = 0;
    detail::XGridCheck grid;
    long long line = 1;

    while (input.skipSpace(line)) {
        const long long pairLine = line;
        double x = 0.0;
        double y = 0.0;
        // An x with no y after it also ends up here, so a lone last number is dropped and reported
        // as an early stop.
        if (!input.number(x) || !input.skipSpace(line) || !input.number(y)) {
            report.stoppedEarly = true;
            // The line where the pair's x begins, even if the y that failed stands on a later one.
            report.stopLine = pairLine;
            break;
        }
        profile.values.push_back(static_cast<float>(y));
        if (pairCount == 0) {
            firstX = x;
        }
        lastX = x;
        grid.add(x);
        ++pairCount;
    }
    detail::trimCapacity(profile.values);
    profile.xStart = firstX;
    // n pairs span n - 1 gaps: x values 0, 0.5 and 1 give (1 - 0) / 2 = 0.5.
    profile.xStep = (lastX - firstX) / static_cast<double>(pairCount - 1);
    grid.finish(profile, report);
    report.pairsKept = static_cast<std::size_t>(pairCount);
    return loaded;
}

}  // namespace nuvek
