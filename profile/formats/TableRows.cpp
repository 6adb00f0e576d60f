// A line never holds a line end, so the rows of a stretch of the text that
// begins and ends at line ends are the same whether it is read alone or with
// the rest; only their line numbers depend on what came before. Each slab
// of the rest is read and parsed on its own into arrays of its own; the
// calling thread joins them in order as they come, counting their lines, and
// the first slab that ends early ends the reading where the loop would.
#include "profile/formats/TableRows.h"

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

#include "core/AtomicWait.h"
#include "core/Parallel.h"
#include "core/Text.h"
#include "profile/PlainDecimal.h"
#include "profile/ReaderSupport.h"
#include "profile/formats/JoinedRows.h"
#include "profile/formats/TextLines.h"

namespace nuvek::detail {
namespace {

// A thread pays for its start and its waits from this many slabs of work on.
constexpr long long kLeastSlabsPerThread = 4;
// How far a slab reaches past its end for the line end of its last line; a
// longer line is no row (it is white space, or the reading stops there),
// and is looked at in pieces, so that memory stays bounded.
constexpr std::size_t kReach = std::size_t{1} << 20;
static_assert(kReach > kMaxLineBytes + 1);
constexpr std::size_t kPiece = std::size_t{1} << 16;

bool isFieldSpace(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// The ordinary row, every field a plain decimal, read without splitting it
// into fields: returns the row's end (its LF, or end), or nullptr where the
// line is left to tableRow, which reads every form the header's reader takes.
const char* plainRow(const char* p, const char* end, Delimiter delimiter, std::size_t columns,
                     double* numbers) {
    if (delimiter == Delimiter::Whitespace) {
        for (std::size_t c = 0; c < columns; ++c) {
            while (p < end && isFieldSpace(*p)) {
                ++p;
            }
            if (p == end || (p = scanPlainDigits(p, end, numbers[c])) == nullptr ||
                (p < end && !isFieldSpace(*p) && *p != '\n')) {
                return nullptr;
            }
        }
        while (p < end && isFieldSpace(*p)) {
            ++p;
        }
        return p == end || *p == '\n' ? p : nullptr;
    }
    const char separator = delimiter == Delimiter::Comma       ? ','
                           : delimiter == Delimiter::Semicolon ? ';'
                                                               : '\t';
    auto space = [separator](char c) {
        return c != separator && isFieldSpace(c);
    };
    for (std::size_t c = 0; c < columns; ++c) {
        while (p < end && space(*p)) {
            ++p;
        }
        if (p == end || (p = scanPlainDigits(p, end, numbers[c])) == nullptr) {
            return nullptr;
        }
        while (p < end && space(*p)) {
            ++p;
        }
        if (c + 1 < columns) {
            if (p == end || *p != separator) {
                return nullptr;
            }
            ++p;
        }
    }
    while (p < end && (*p == separator || space(*p))) {  // empty fields at the end do not count
        ++p;
    }
    return p == end || *p == '\n' ? p : nullptr;
}

// The bytes after what the line reader gave: those it took, then the file's or the memory's.
class RestBytes {
public:
    RestBytes(const LineReaderRest& rest, const std::string& name) : rest_(rest), name_(name) {}

    [[nodiscard]] long long size() const {
        const long long after =
            rest_.descriptor >= 0 ? rest_.end - rest_.offset : static_cast<long long>(rest_.memory.size());
        return static_cast<long long>(rest_.taken.size()) + after;
    }

    // Exactly `count` bytes from `at`; a file that has shrunk cannot be read.
    void read(char* into, std::size_t count, long long at) const {
        const auto taken = static_cast<long long>(rest_.taken.size());
        if (at < taken) {
            const std::size_t n = std::min(count, static_cast<std::size_t>(taken - at));
            std::memcpy(into, rest_.taken.data() + at, n);
            into += n;
            count -= n;
            at += static_cast<long long>(n);
        }
        if (count == 0) {
            return;
        }
        if (rest_.descriptor < 0) {
            std::memcpy(into, rest_.memory.data() + (at - taken), count);
            return;
        }
        readFile(into, count, rest_.offset + (at - taken));
    }

private:
    void readFile(char* into, std::size_t count, long long offset) const {
#if NUVEK_HAVE_PREAD
        std::size_t done = 0;
        while (done < count) {
            const ssize_t got = pread(rest_.descriptor, into + done, count - done,
                                      static_cast<off_t>(offset) + static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                throwReadFailure(name_);
            }
            done += static_cast<std::size_t>(got);
        }
#else
        (void)into;
        (void)count;
        (void)offset;
        throwReadFailure(name_);
#endif
    }

    const LineReaderRest& rest_;
    const std::string& name_;
};

class SlabParser {
public:
    SlabParser(const RestBytes& bytes, const RowShape& shape, std::size_t slab)
        : bytes_(bytes), shape_(shape), total_(bytes.size()), slab_(static_cast<long long>(slab)) {}

    [[nodiscard]] long long slabs() const { return (total_ + slab_ - 1) / slab_; }
    [[nodiscard]] long long total() const { return total_; }

    // The lines that begin in slab k: after an LF before the slab's first
    // byte (or the text's start), up to the LF at or after its last byte.
    void parse(long long k, std::vector<char>& bytes, RowChunk& chunk) const {
        chunk.xs.clear();
        chunk.heights.clear();
        chunk.lineBreaks = 0;
        chunk.bytes = 0;
        chunk.stopped = false;
        chunk.usedComma = false;
        chunk.failure = nullptr;
        try {
            parseLines(k, bytes, chunk);
        } catch (...) {
            chunk.failure = std::current_exception();
        }
    }

private:
    void parseLines(long long k, std::vector<char>& bytes, RowChunk& chunk) const {
        const long long from = k * slab_;
        const long long to = std::min(total_, from + slab_);
        const long long readFrom = k == 0 ? 0 : from - 1;
        bytes.resize(static_cast<std::size_t>(to - readFrom));
        bytes_.read(bytes.data(), bytes.size(), readFrom);
        std::size_t start = 0;
        if (k > 0) {
            const void* lf = std::memchr(bytes.data(), '\n', bytes.size() - 1);
            if (lf == nullptr) {
                return;  // no line begins here
            }
            start = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()) + 1;
        }
        const std::size_t slabBytes = bytes.size();
        std::size_t search = slabBytes - 1;
        std::size_t stop = 0;
        bool open = false;  // the last line reaches past kReach
        for (std::size_t piece = 4096;; piece = std::min(2 * piece, kReach)) {
            if (const void* lf = std::memchr(bytes.data() + search, '\n', bytes.size() - search)) {
                stop = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()) + 1;
                break;
            }
            const long long at = readFrom + static_cast<long long>(bytes.size());
            if (at == total_) {
                stop = bytes.size();
                break;
            }
            if (bytes.size() - slabBytes >= kReach) {
                open = true;
                break;
            }
            search = bytes.size();
            const auto more =
                static_cast<std::size_t>(std::min<long long>(static_cast<long long>(piece), total_ - at));
            bytes.resize(search + more);
            bytes_.read(bytes.data() + search, more, at);
        }
        if (!open) {
            chunk.bytes = stop - start;
            rows(bytes.data() + start, bytes.data() + stop, chunk);
            return;
        }
        // The lines before the long one, then the long one, as far as it takes.
        const char* lineStart = bytes.data() + start;
        for (const char* p = lineStart; p < bytes.data() + bytes.size(); ++p) {
            lineStart = *p == '\n' ? p + 1 : lineStart;
        }
        chunk.bytes = bytes.size() - start;
        rows(bytes.data() + start, lineStart, chunk);
        if (!chunk.stopped) {
            longLine(lineStart, bytes.data() + bytes.size(), readFrom + static_cast<long long>(bytes.size()),
                     chunk);
        }
    }

    // A line longer than a line may be: white space up to its LF or the end,
    // else the reading stops there, as the line reader refuses it.
    void longLine(const char* p, const char* end, long long at, RowChunk& chunk) const {
        std::vector<char> piece;
        for (;;) {
            for (; p < end; ++p) {
                if (*p == '\n') {
                    ++chunk.lineBreaks;
                    return;
                }
                if (!isFieldSpace(*p)) {
                    chunk.stopped = true;
                    return;
                }
            }
            if (at == total_) {
                return;
            }
            piece.resize(
                static_cast<std::size_t>(std::min<long long>(static_cast<long long>(kPiece), total_ - at)));
            bytes_.read(piece.data(), piece.size(), at);
            at += static_cast<long long>(piece.size());
            p = piece.data();
            end = p + piece.size();
        }
    }

    // Whole lines [p, end): each ends with an LF, the last one at the end of the text perhaps not.
    void rows(const char* p, const char* const end, RowChunk& chunk) const {
        std::vector<double> plain(shape_.columns);
        std::vector<double> numbers;
        // About as many rows as the shortest ordinary row allows; pages never
        // touched cost nothing.
        const auto room = static_cast<std::size_t>(end - p) / 12 + 16;
        chunk.xs.reserve(room);
        chunk.heights.reserve(room);
        auto keep = [&](const double* row) {
            chunk.xs.push_back(shape_.scales.x.apply(row[shape_.x]));
            chunk.heights.push_back(static_cast<float>(shape_.scales.height.apply(row[shape_.y])));
        };
        while (p < end) {
            const char* lineEnd = plainRow(p, end, shape_.delimiter, shape_.columns, plain.data());
            if (lineEnd != nullptr && static_cast<std::size_t>(lineEnd - p) <= kMaxLineBytes) {
                keep(plain.data());
            } else {
                const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
                lineEnd = lf != nullptr ? static_cast<const char*>(lf) : end;
                const auto length = static_cast<std::size_t>(lineEnd - p);
                if (std::memchr(p, '\0', length) != nullptr) {
                    chunk.stopped = true;  // no text export holds a NUL
                    return;
                }
                std::string_view text(p, length);
                if (!text.empty() && text.back() == '\r') {
                    text.remove_suffix(1);
                }
                if (!isBlank(text)) {
                    if (text.size() > kMaxLineBytes ||
                        !tableRow(text, shape_.delimiter, shape_.columns, numbers, chunk.usedComma)) {
                        chunk.stopped = true;
                        return;
                    }
                    keep(numbers.data());
                }
            }
            if (lineEnd == end) {
                return;
            }
            ++chunk.lineBreaks;
            p = lineEnd + 1;
        }
    }

    const RestBytes& bytes_;
    const RowShape& shape_;
    long long total_;
    long long slab_;
};

// Threads take the slabs in turn; the calling thread joins them in order as
// they come, and sizes the samples from the first.
void readSlabs(const SlabParser& parser, unsigned threads, JoinedRows& joined) {
    const long long slabs = parser.slabs();
    struct Slot {
        RowChunk chunk;
        std::atomic<int> ready{0};
    };
    std::vector<Slot> slots(static_cast<std::size_t>(slabs));
    std::vector<std::vector<char>> buffers(threads + 1);
    std::atomic<long long> next{0};
    std::atomic<long long> firstStop{slabs};  // no slab after it is worth parsing
    std::atomic<bool> finished{false};
    std::exception_ptr failure;
    runParallel(threads > 1 ? threads + 1 : 1, [&](Crew& crew, unsigned part) {
        if (part > 0) {
            takeUnits(next, slabs, [&](long long k) {
                if (finished.load() || k > firstStop.load()) {
                    return false;
                }
                Slot& slot = slots[static_cast<std::size_t>(k)];
                parser.parse(k, buffers[part], slot.chunk);
                if (slot.chunk.stopped || slot.chunk.failure) {
                    for (long long seen = firstStop.load();
                         k < seen && !firstStop.compare_exchange_weak(seen, k);) {
                    }
                }
                slot.ready.store(1);
                detail::wakeAll(slot.ready);
                return true;
            });
            return;
        }
        const bool alone = crew.size() == 1;
        try {
            for (long long k = 0; k < slabs; ++k) {
                Slot& slot = slots[static_cast<std::size_t>(k)];
                if (alone) {
                    parser.parse(k, buffers[0], slot.chunk);
                } else {
                    while (slot.ready.load() == 0) {
                        detail::waitForChange(slot.ready, 0);
                    }
                }
                const std::size_t bytes = slot.chunk.bytes;
                const std::size_t rows = slot.chunk.heights.size();
                const bool more = joined.add(slot.chunk);
                if (k == 0 && rows > 0 && parser.total() >= (1 << 20)) {
                    const double perByte = static_cast<double>(rows) / static_cast<double>(bytes);
                    joined.expect(
                        static_cast<std::size_t>(1.05 * perByte * static_cast<double>(parser.total())) +
                        joined.count() + 1000);
                }
                slot.chunk = RowChunk{};
                if (!more) {
                    break;
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        finished.store(true);
    });
    releaseInBackground(std::move(slots));
    releaseInBackground(std::move(buffers));
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace

LoadedProfile readRowsOnPool(const LineReaderRest& rest, const RowShape& shape,
                             const std::vector<std::vector<double>>& firstRows, bool usedComma,
                             ReadReport report, const std::string& name, const TablePool& pool) {
    const RestBytes bytes(rest, name);
    const SlabParser parser(bytes, shape, std::max<std::size_t>(pool.slab, 1));
    JoinedRows joined(rest.linesBefore, usedComma);
    joined.addFirst(shape, firstRows);
    // All usable processors unless fewer were asked for, as many as the slabs pay for.
    const unsigned asked = threadsFor(pool.threads, std::numeric_limits<double>::infinity(), 1.0);
    const auto threads = static_cast<unsigned>(
        std::clamp<long long>(parser.slabs() / kLeastSlabsPerThread, 1, static_cast<long long>(asked)));
    if (parser.slabs() > 0) {
        readSlabs(parser, threads, joined);
    }
    return joined.finish(std::move(report), threads);
}

}  // namespace nuvek::detail
