// The parallel reader. A number never holds white space, so the numbers of a
// stretch of the file that begins and ends at white space are the same
// whether it is read alone or as part of the whole; only whether a number is
// an x or a y depends on what came before. The file is cut into chunks at
// white space, the chunks are parsed in parallel, and the results are joined
// in order, where the count of numbers before a chunk tells its x from its y
// and the first chunk that stops ends the reading.
#include "profile/pairs/ChunkedReader.h"

#include <sys/stat.h>

#include "core/AtomicWait.h"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>

#include <cerrno>
#define NUVEK_HAVE_PREAD 1
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "core/Parallel.h"
#include "profile/ReaderSupport.h"
#include "profile/pairs/ChunkParts.h"

namespace nuvek::detail {
namespace {

// Chunks parsed ahead of the join, a thread: they bound the memory held by
// parsed chunks and the work spent past a stop.
constexpr std::size_t kChunksAheadPerThread = 8;
// A thread pays for its start and its waits from this many chunks of work on.
constexpr std::size_t kLeastChunksPerThread = 4;
// Below this, growing the samples as they come costs less than estimating their number.
constexpr long long kLeastSizeToEstimate = 1 << 20;
constexpr std::size_t kEstimateFrom = std::size_t{1} << 14;

// About as many pairs as the start of the file suggests for all of it.
std::size_t estimatePairs(const char* bytes, std::size_t size, long long fileSize, const std::string& name) {
    if (fileSize < kLeastSizeToEstimate) {
        return 1000;
    }
    const char* end = bytes + std::min(size, kEstimateFrom);
    while (end > bytes && !isCSpace(end[-1])) {
        --end;
    }
    ChunkResult probe;
    parseChunk(bytes, end, name, probe);
    if (probe.count < 2 || end == bytes) {
        return 1000;
    }
    const double pairsPerByte = 0.5 * static_cast<double>(probe.count) / static_cast<double>(end - bytes);
    return static_cast<std::size_t>(1.05 * pairsPerByte * static_cast<double>(fileSize)) + 1000;
}

// Runs the rounds of a source. On the first thread, alone: set up the next
// round. Then one thread joins the chunks of the round before, in file
// order, while all take the chunks of this one. A source gives
// nextRound(threads) (false when nothing is left), chunkCount() and
// work(thread, results).
template <typename Source>
LoadedProfile readInRounds(Source& source, unsigned threads, JoinedChunks& joined) {
    std::array<std::vector<ChunkResult>, 2> results;
    std::size_t round = 0;
    std::size_t toJoin = 0;          // chunks of the round before, in results[(round + 1) % 2]
    std::exception_ptr failure;      // of a chunk joined: the reading got that far
    std::exception_ptr readFailure;  // of the reading ahead: only if no chunk before it stops
    bool stopped = false;
    bool done = false;
    auto join = [&](std::vector<ChunkResult>& chunks, std::size_t count) {
        try {
            for (std::size_t c = 0; c < count && !stopped; ++c) {
                stopped = !joined.add(chunks[c]);
            }
        } catch (...) {
            failure = std::current_exception();
        }
    };
    runParallel(threads, [&](Crew& sync, unsigned index) {
        const unsigned count = sync.size();
        const unsigned joiner = count > 1 ? 1 : 0;  // the first thread may be reading
        for (;;) {
            if (index == 0) {
                ++round;
                try {
                    done = stopped || failure || !source.nextRound(count);
                    std::vector<ChunkResult>& next = results[round % 2];
                    if (!done && next.size() < source.chunkCount()) {
                        next.resize(source.chunkCount());
                    }
                } catch (...) {
                    readFailure = std::current_exception();
                    done = true;
                }
            }
            sync.sync();
            if (done) {
                return;
            }
            if (index == joiner) {
                join(results[(round + 1) % 2], toJoin);
            }
            source.work(index, results[round % 2]);
            sync.sync();
            if (index == 0) {
                toJoin = source.chunkCount();
            }
        }
    });
    // The last round parsed, unless reading stopped before it.
    if (!stopped && !failure) {
        join(results[(round + 1) % 2], toJoin);
    }
    releaseInBackground(std::move(results));
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (readFailure && !stopped) {
        std::rethrow_exception(readFailure);
    }
    return joined.finish(threads);
}

// Any stream: the first thread reads the next window while the others parse
// the chunks of the current one. A window ends at its last white space; what
// follows begins the next.
class StreamWindows {
public:
    StreamWindows(std::FILE* file, const std::string& name, const ChunkSizes& sizes)
        : file_(file),
          name_(name),
          window_(std::max<std::size_t>(sizes.window, 2)),
          chunk_(std::max<std::size_t>(sizes.chunk, 1)) {
        // A short stream is not worth a whole window.
        next_.resize(std::min<std::size_t>(window_, std::size_t{1} << 16));
        fill(next_, nextSize_);
        if (!eof_ && next_.size() < window_) {
            next_.resize(window_);
            fill(next_, nextSize_);
        }
    }

    // Threads worth starting: one for a stream that ends within a few chunks.
    [[nodiscard]] unsigned threadsFor(unsigned asked) const {
        return eof_ ? static_cast<unsigned>(
                          std::clamp<std::size_t>(nextSize_ / (kLeastChunksPerThread * chunk_), 1, asked))
                    : asked;
    }

    [[nodiscard]] std::size_t expectedPairs(long long fileSize) const {
        return estimatePairs(next_.data(), nextSize_, fileSize, name_);
    }

    bool nextRound(unsigned threads) {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        std::swap(current_, next_);
        currentSize_ = nextSize_;
        if (currentSize_ == 0 || ended_) {
            bounds_.assign(1, 0);
            return false;
        }
        std::size_t cut = lastWhiteSpace();
        parsedAlready_ = cut == kNone;
        if (parsedAlready_) {
            cut = parseWithoutWhiteSpace();
            bounds_ = {0, cut};
        } else {
            split(cut, threads);
        }
        next_.resize(std::max(current_.size(), window_));
        nextSize_ = currentSize_ - cut;
        std::memcpy(next_.data(), current_.data() + cut, nextSize_);
        nextChunk_.store(0);
        return true;
    }

    [[nodiscard]] std::size_t chunkCount() const { return bounds_.size() - 1; }

    void work(unsigned index, std::vector<ChunkResult>& results) {
        if (index == 0 && !eof_ && !ended_) {
            try {
                fill(next_, nextSize_);
            } catch (...) {
                failure_ = std::current_exception();
            }
        }
        takeUnits(nextChunk_, chunkCount(), [&](std::size_t c) {
            if (parsedAlready_) {
                results[c] = std::move(parsed_);
            } else {
                parseChunk(current_.data() + bounds_[c], current_.data() + bounds_[c + 1], name_, results[c]);
            }
        });
    }

private:
    void fill(std::vector<char>& bytes, std::size_t& size) {
        while (!eof_ && size < bytes.size()) {
            const std::size_t got = std::fread(bytes.data() + size, 1, bytes.size() - size, file_);
            size += got;
            if (got == 0) {
                if (std::ferror(file_)) {
                    throwReadFailure(name_);
                }
                eof_ = true;
            }
        }
    }

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // The end of what can be parsed on its own: the last white space of the
    // window, or all of it at the end of the file; kNone for a window with no
    // white space after its first byte.
    [[nodiscard]] std::size_t lastWhiteSpace() const {
        if (eof_) {
            return currentSize_;
        }
        for (std::size_t k = currentSize_; k > 1; --k) {  // white space at 0 alone leaves nothing to parse
            if (isCSpace(current_[k - 1])) {
                return k - 1;
            }
        }
        return kNone;
    }

    // A window without white space is parsed here, in order, up to the
    // start of a number that may go on past it; the rest begins the next
    // window. Only a single number longer than the window makes it grow, as
    // far as that number reaches. Where reading stops, nothing more is read.
    std::size_t parseWithoutWhiteSpace() {
        for (;;) {
            const std::size_t parsed =
                parseChunk(current_.data(), current_.data() + currentSize_, name_, parsed_, eof_);
            if (parsed_.stopped || parsed_.failure) {
                ended_ = true;
                return currentSize_;
            }
            if (parsed > 0 || eof_) {
                return parsed;
            }
            current_.resize(2 * current_.size());
            fill(current_, currentSize_);
        }
    }

    // Chunks end at white space; a few a thread balance the work.
    void split(std::size_t cut, unsigned threads) {
        const std::size_t wanted = std::clamp<std::size_t>(cut / chunk_, 1, kChunksAheadPerThread * threads);
        bounds_.assign(1, 0);
        for (std::size_t c = 1; c < wanted; ++c) {
            std::size_t at = std::max(bounds_.back(), cut / wanted * c);
            while (at < cut && !isCSpace(current_[at])) {
                ++at;
            }
            if (at > bounds_.back() && at < cut) {
                bounds_.push_back(at);
            }
        }
        bounds_.push_back(cut);
    }

    std::FILE* file_;
    const std::string& name_;
    std::size_t window_;
    std::size_t chunk_;
    std::vector<char> current_;
    std::size_t currentSize_ = 0;
    std::vector<char> next_;
    std::size_t nextSize_ = 0;
    bool eof_ = false;
    bool ended_ = false;  // reading stopped inside a window parsed in order
    bool parsedAlready_ = false;
    ChunkResult parsed_;
    std::exception_ptr failure_;
    std::vector<std::size_t> bounds_{0};
    std::atomic<std::size_t> nextChunk_{0};
};

#if NUVEK_HAVE_PREAD
// A regular file: each thread reads its own slabs at their offsets, so that
// the copying out of the file cache is shared out as well. Chunk k runs from
// the first white space at or after slab k's start (the file's start for
// k = 0) to the first at or after the next slab's start.
class FileSlabs {
public:
    FileSlabs(int descriptor, long long begin, long long end, const std::string& name,
              const ChunkSizes& sizes, unsigned threads)
        : descriptor_(descriptor),
          begin_(begin),
          end_(end),
          name_(name),
          slab_(static_cast<long long>(std::max<std::size_t>(sizes.chunk, 1))),
          reach_(std::max<std::size_t>(sizes.reach, 1)),
          buffers_(threads + 1) {}

    [[nodiscard]] unsigned threadsFor(unsigned asked) const {
        const auto leastPerThread = static_cast<long long>(kLeastChunksPerThread) * slab_;
        return static_cast<unsigned>(std::clamp<long long>((end_ - begin_) / leastPerThread, 1, asked));
    }

    [[nodiscard]] std::size_t expectedPairs() {
        std::vector<char>& bytes = buffers_[0];
        bytes.resize(static_cast<std::size_t>(std::min<long long>(end_ - begin_, kEstimateFrom)));
        bytes.resize(readAt(bytes.data(), bytes.size(), begin_));
        return estimatePairs(bytes.data(), bytes.size(), end_ - begin_, name_);
    }

    // Threads take the slabs in turn; the calling thread joins them in order
    // as they come. A thread that is held up delays only the join of its own
    // slab, while the others go on, up to a ring of slabs ahead of the join.
    // Returns -1 once the file is read, or the offset from which it is to be
    // read in order (a run without white space reaches past a chunk's reach).
    long long read(unsigned threads, JoinedChunks& joined) {
        const long long slabs = (end_ - begin_ + slab_ - 1) / slab_;
        const auto ahead = static_cast<long long>(kChunksAheadPerThread * std::max(threads, 1u));
        ring_ = std::vector<Slot>(static_cast<std::size_t>(ahead));
        std::exception_ptr failure;
        long long resumeAt = -1;
        runParallel(threads > 1 ? threads + 1 : 1, [&](Crew& crew, unsigned part) {
            if (part > 0) {
                parseSlabs(part, slabs, ahead);
                return;
            }
            const bool alone = crew.size() == 1;  // no thread to share the work with
            bool stopped = false;
            for (long long k = 0; k < slabs && !stopped && !failure; ++k) {
                Slot& slot = ring_[static_cast<std::size_t>(k % ahead)];
                if (alone) {
                    parseSlab(k, buffers_[0], slot.result);
                } else {
                    for (long long ready = slot.ready.load(); ready != k; ready = slot.ready.load()) {
                        detail::waitForChange(slot.ready, ready);
                    }
                }
                try {
                    stopped = !joined.add(slot.result);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!stopped && slot.result.resumeAt >= 0) {
                    resumeAt = slot.result.resumeAt;
                    stopped = true;
                }
                joined_.store(k + 1);
                detail::wakeAll(joined_);
            }
            finished_.store(true);
            joined_.store(slabs + ahead);  // frees any thread that waits for room
            detail::wakeAll(joined_);
        });
        // The threads' buffers, each in its own thread's heap: handing them
        // back to the system costs a call per thread, off this one.
        releaseInBackground(std::move(ring_));
        releaseInBackground(std::move(buffers_));
        if (failure) {
            std::rethrow_exception(failure);
        }
        return resumeAt;
    }

private:
    struct Slot {
        ChunkResult result;
        std::atomic<long long> ready{-1};  // the slab whose result this holds
    };

    void parseSlabs(unsigned index, long long slabs, long long ahead) {
        takeUnits(nextSlab_, slabs, [&](long long k) {
            if (finished_.load()) {
                return false;
            }
            for (long long joined = joined_.load(); k >= joined + ahead; joined = joined_.load()) {
                detail::waitForChange(joined_, joined);
            }
            if (finished_.load()) {
                return false;
            }
            Slot& slot = ring_[static_cast<std::size_t>(k % ahead)];
            parseSlab(k, buffers_[index], slot.result);
            slot.ready.store(k);
            detail::wakeAll(slot.ready);
            return true;
        });
    }

    void parseSlab(long long k, std::vector<char>& bytes, ChunkResult& result) {
        try {
            readAndParse(k, bytes, result);
        } catch (...) {
            result = ChunkResult{};
            result.failure = std::current_exception();
        }
    }

    void readAndParse(long long k, std::vector<char>& bytes, ChunkResult& result) {
        const long long from = begin_ + k * slab_;
        const long long to = std::min(end_, from + slab_);
        bytes.resize(static_cast<std::size_t>(to - from));
        bytes.resize(readAt(bytes.data(), bytes.size(), from));
        std::size_t start = 0;
        if (k > 0) {
            while (start < bytes.size() && !isCSpace(bytes[start])) {
                ++start;
            }
            if (start == bytes.size()) {  // the token from the slab before reaches past this one
                parseChunk(bytes.data(), bytes.data(), name_, result);
                return;
            }
        }
        // The chunk ends at the first white space at or after the next slab's
        // start, if there is one within reach.
        const std::size_t slabBytes = bytes.size();
        bool more = slabBytes == static_cast<std::size_t>(to - from);
        std::size_t stop = slabBytes;
        for (std::size_t piece = 4096; more && bytes.size() - slabBytes < reach_; piece *= 2) {
            const long long at = from + static_cast<long long>(bytes.size());
            const std::size_t old = bytes.size();
            bytes.resize(old + static_cast<std::size_t>(
                                   std::min<long long>(static_cast<long long>(piece), end_ - at)));
            bytes.resize(old + readAt(bytes.data() + old, bytes.size() - old, at));
            const auto space =
                std::find_if(bytes.begin() + static_cast<std::ptrdiff_t>(old), bytes.end(), isCSpace);
            stop = static_cast<std::size_t>(space - bytes.begin());
            more = space == bytes.end() && bytes.size() > old &&
                   at + static_cast<long long>(bytes.size() - old) < end_;
        }
        if (more) {
            // Out of reach, and the file goes on: parse what is here; the rest is read in order.
            const std::size_t parsed =
                parseChunk(bytes.data() + start, bytes.data() + bytes.size(), name_, result, false);
            if (!result.stopped) {
                result.resumeAt = from + static_cast<long long>(start + parsed);
            }
            return;
        }
        parseChunk(bytes.data() + start, bytes.data() + stop, name_, result);
    }

    std::size_t readAt(char* into, std::size_t count, long long offset) const {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t got = pread(descriptor_, into + done, count - done,
                                      static_cast<off_t>(offset) + static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                throwReadFailure(name_);
            }
            if (got == 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

    int descriptor_;
    long long begin_;
    long long end_;
    const std::string& name_;
    long long slab_;
    std::size_t reach_;
    std::vector<std::vector<char>> buffers_;  // one per thread, the calling one first
    std::vector<Slot> ring_;
    std::atomic<long long> nextSlab_{0};
    std::atomic<long long> joined_{0};  // slabs joined so far
    std::atomic<bool> finished_{false};
};
#endif

// The size of a regular file, or -1.
long long regularFileSize(std::FILE* file) {
    struct stat info {};
    const int descriptor = fileno(file);
    if (descriptor >= 0 && fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
        return static_cast<long long>(info.st_size);
    }
    return -1;
}

}  // namespace

LoadedProfile readProfileInChunks(std::FILE* file, const std::string& name, unsigned threads,
                                  const ChunkSizes& sizes) {
    // All usable processors unless fewer were asked for; each source then starts as many as pay.
    const unsigned asked = threadsFor(threads, std::numeric_limits<double>::infinity(), 1.0);
    const long long fileSize = regularFileSize(file);
    JoinedChunks joined;
#if NUVEK_HAVE_PREAD
    const long long position = fileSize >= 0 ? std::ftell(file) : -1;
    if (position >= 0 && position <= fileSize) {
        FileSlabs slabs(fileno(file), position, fileSize, name, sizes, asked);
        joined.expectPairs(slabs.expectedPairs());
        const unsigned threads = slabs.threadsFor(asked);
        const long long resumeAt = slabs.read(threads, joined);
        if (resumeAt < 0) {
            return joined.finish(threads);
        }
        if (fseeko(file, static_cast<off_t>(resumeAt), SEEK_SET) != 0) {
            throwReadFailure(name);
        }
        StreamWindows windows(file, name, sizes);
        return readInRounds(windows, windows.threadsFor(asked), joined);
    }
#endif
    StreamWindows windows(file, name, sizes);
    joined.expectPairs(fileSize > 0 ? windows.expectedPairs(fileSize) : 1000);
    return readInRounds(windows, windows.threadsFor(asked), joined);
}

}  // namespace nuvek::detail
