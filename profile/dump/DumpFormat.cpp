#include "profile/dump/DumpFormat.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <new>
#include <vector>

#include "core/AtomicWait.h"
#include "core/FileSystem.h"
#include "core/Parallel.h"

namespace nuvek::detail {
namespace {

constexpr std::uint64_t kScale = 100'000'000;  // 10^8: eight decimals

#if defined(__SIZEOF_INT128__)
__extension__ using Wide = unsigned __int128;

// round(|value| * 10^8), ties to even, when it is below 2^63 and `value` has a
// fraction; false for the values left to the general formatter.
[[gnu::always_inline]] inline bool scaledMagnitude(double value, std::uint64_t& scaled) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) {
        return false;  // inf and NaN
    }
    int exponent = -1074;  // value = mantissa * 2^exponent
    if (biased != 0) {
        mantissa |= std::uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    if (exponent > -17) {
        return false;  // 2^36 and above: rare here, and scaling could pass 2^63
    }
    const int shift = -exponent;
    if (shift >= 100) {
        scaled = 0;  // below 2^-46: far under half of the last decimal
        return true;
    }
    const Wide product = static_cast<Wide>(mantissa) * kScale;  // below 2^80
    const auto high = static_cast<std::uint64_t>(product >> 64);
    const auto low = static_cast<std::uint64_t>(product);
    bool up = false;  // whether the part shifted out is above half, or half with an odd quotient
    if (shift < 64) {
        scaled = (high << (64 - shift)) | (low >> shift);
        const std::uint64_t remainder = low & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        up = remainder > half || (remainder == half && (scaled & 1) != 0);
    } else if (shift == 64) {
        scaled = high;
        up = low > (std::uint64_t{1} << 63) || (low == (std::uint64_t{1} << 63) && (scaled & 1) != 0);
    } else {
        const int s = shift - 64;
        scaled = high >> s;
        const std::uint64_t remainder = high & ((std::uint64_t{1} << s) - 1);  // and all of `low`
        const std::uint64_t half = std::uint64_t{1} << (s - 1);
        up = remainder > half || (remainder == half && (low != 0 || (scaled & 1) != 0));
    }
    scaled += up ? 1 : 0;
    return true;
}

// The same for a single-precision value, whose 24-bit mantissa times 10^8
// stays below 2^51: one 64-bit product, no wide shifts.
[[gnu::always_inline]] inline bool scaledMagnitude(float value, std::uint64_t& scaled) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const auto biased = static_cast<int>((bits >> 23) & 0xFF);
    std::uint64_t mantissa = bits & ((std::uint32_t{1} << 23) - 1);
    if (biased == 0xFF) {
        return false;  // inf and NaN
    }
    int exponent = -149;  // value = mantissa * 2^exponent
    if (biased != 0) {
        mantissa |= std::uint64_t{1} << 23;
        exponent = biased - 150;
    }
    if (exponent >= 0) {
        return false;  // 2^23 and above
    }
    const int shift = -exponent;
    if (shift >= 52) {
        scaled = 0;  // the product is below 2^51, under half of 2^shift
        return true;
    }
    const std::uint64_t product = mantissa * kScale;
    scaled = product >> shift;
    const std::uint64_t remainder = product & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    scaled += (remainder > half || (remainder == half && (scaled & 1) != 0)) ? 1 : 0;
    return true;
}
#else
bool scaledMagnitude(double, std::uint64_t&) {
    return false;
}
bool scaledMagnitude(float, std::uint64_t&) {
    return false;
}
#endif

constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Writes the decimal digits of `v`, at least `minimum` of them, ending at `end`;
// returns where they begin.
char* digitsBackward(char* end, std::uint64_t v, int minimum) {
    char* p = end;
    while (v >= 100 || minimum > 2) {
        const auto pair = static_cast<std::size_t>(v % 100) * 2;
        v /= 100;
        *--p = kDigitPairs[pair + 1];
        *--p = kDigitPairs[pair];
        minimum -= 2;
    }
    if (v >= 10 || minimum == 2) {
        *--p = kDigitPairs[static_cast<std::size_t>(v) * 2 + 1];
        *--p = kDigitPairs[static_cast<std::size_t>(v) * 2];
    } else {
        *--p = static_cast<char>('0' + v);
    }
    return p;
}

// The eight decimal digits of v < 10^8 as numbers 0-9, one a byte, the
// first in the lowest byte: both four-digit halves split at once, then their
// pairs, by multiplications that divide exactly below 10^4 and 10^2.
[[gnu::always_inline]] inline std::uint64_t eightDigits(std::uint64_t v) {
    std::uint64_t x = (v / 10000) | ((v % 10000) << 32);
    std::uint64_t q = ((x * 10486) >> 20) & 0x0000'007F'0000'007FULL;  // each half / 100
    x = q | ((x - q * 100) << 16);
    q = ((x * 103) >> 10) & 0x000F'000F'000F'000FULL;  // each pair / 10
    return q | ((x - q * 10) << 8);
}

constexpr std::uint64_t kAsciiZeros = 0x3030'3030'3030'3030ULL;
constexpr std::array<char, 16> kSpaces = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                          ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// The text of a value whose scaled magnitude has fewer than 8 integer digits,
// written forward with whole-word stores; `out` has room for kFixed8Capacity.
[[gnu::always_inline]] inline char* appendSmallFixed8(char* out, bool negative, std::uint64_t scaled,
                                                      std::size_t width) {
    const std::uint64_t integer = eightDigits(scaled / kScale);
    const std::uint64_t fraction = eightDigits(scaled % kScale) | kAsciiZeros;
    const int leadingZeros = integer == 0 ? 7 : std::countr_zero(integer) / 8;
    const auto length = static_cast<std::size_t>(negative) + static_cast<std::size_t>(8 - leadingZeros) + 9;
    const std::size_t pad = length < width ? width - length : 0;
    if (width <= kSpaces.size()) {
        std::memcpy(out, kSpaces.data(),
                    kSpaces.size());  // out has room; what is past the pad is overwritten
    } else {
        std::memset(out, ' ', pad);
    }
    char* p = out + pad;
    *p = '-';
    p += negative ? 1 : 0;
    // The bytes past the integer digits are overwritten by the point and decimals.
    const std::uint64_t integerText = (integer >> (8 * leadingZeros)) | kAsciiZeros;
    std::memcpy(p, &integerText, sizeof integerText);
    p += 8 - leadingZeros;
    *p++ = '.';
    std::memcpy(p, &fraction, sizeof fraction);
    return p + 8;
}

char* padLeft(char* begin, char* end, std::size_t width) {
    const auto length = static_cast<std::size_t>(end - begin);
    if (length >= width) {
        return end;
    }
    const std::size_t pad = width - length;
    std::memmove(begin + pad, begin, length);
    std::memset(begin, ' ', pad);
    return begin + width;
}

constexpr std::size_t kLineCapacity = 2 * kFixed8Capacity + 2;  // the longest line

// Pieces of lines formatted on threads, each written where it belongs.
constexpr std::size_t kLinesPerPiece = 8192;
constexpr std::size_t kPieceBytes = kLinesPerPiece * 40 + kLineCapacity;
constexpr double kLinesPerThread = 1 << 17;      // below this a thread costs more than it saves
constexpr std::size_t kPiecesPerWriteback = 32;  // about 8 MB

// Both numbers of a line scaled first, so that their chains of multiplications
// overlap, then written by the short path where both take it.
char* appendLine(char* p, const Profile& profile, std::size_t i) {
    const double x = profile.xAt(i);
    const float height = profile.values[i];
    std::uint64_t xScaled = 0;
    std::uint64_t heightScaled = 0;
    constexpr std::uint64_t kEightIntegerDigits = kScale * kScale;
    if (std::endian::native == std::endian::little && scaledMagnitude(x, xScaled) &&
        scaledMagnitude(height, heightScaled) && xScaled < kEightIntegerDigits &&
        heightScaled < kEightIntegerDigits) {
        p = appendSmallFixed8(p, std::signbit(x), xScaled, 10);
        *p++ = '\t';
        p = appendSmallFixed8(p, std::signbit(height), heightScaled, 0);
        *p++ = '\n';
        return p;
    }
    p = appendFixed8(p, x, 10);
    *p++ = '\t';
    p = appendFixed8(p, profile.values[i]);
    *p++ = '\n';
    return p;
}

// Lines [begin, end) into `text`, which grows as the lines need.
// Returns how many bytes they take; `text` keeps its size from piece to
// piece, so that no piece fills it first.
std::size_t formatLines(const Profile& profile, std::size_t begin, std::size_t end, std::vector<char>& text) {
    std::size_t bytes = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (text.size() - bytes < kLineCapacity) {
            text.resize(std::max(2 * text.size(), bytes + kLineCapacity));
        }
        bytes = static_cast<std::size_t>(appendLine(text.data() + bytes, profile, i) - text.data());
    }
    return bytes;
}

// Starts writing the file's first `bytes` to the disk without waiting for
// it. A file system that would otherwise do it all when the file is renamed
// over an earlier one (ext4) then finds little left to do there.
void startWriteback(int fd, long long bytes) {
#if defined(SYNC_FILE_RANGE_WRITE)
    sync_file_range(fd, 0, static_cast<off_t>(bytes),
                    SYNC_FILE_RANGE_WRITE);  // a hint: failure changes nothing
#else
    (void)fd;
    (void)bytes;
#endif
}

}  // namespace

char* appendFixed8(char* out, double value, std::size_t width) {
    std::uint64_t scaled = 0;
    if (!scaledMagnitude(value, scaled)) {
        // Exact and rounded to nearest, ties to even, as printf under the default rounding.
        const auto written = std::to_chars(out, out + kFixed8Capacity, value, std::chars_format::fixed, 8);
        return padLeft(out, written.ptr, width);
    }
    if (std::endian::native == std::endian::little && scaled / kScale < kScale) {
        return appendSmallFixed8(out, std::signbit(value), scaled, width);
    }
    // 1 sign + 11 integer digits + point + 8 decimals at most on this path.
    char text[24];
    char* const end = text + sizeof text;
    char* p = digitsBackward(end, scaled % kScale, 8);
    *--p = '.';
    p = digitsBackward(p, scaled / kScale, 1);
    if (std::signbit(value)) {
        *--p = '-';  // printf keeps the sign of a negative value rounded to zero
    }
    const auto length = static_cast<std::size_t>(end - p);
    const std::size_t pad = length < width ? width - length : 0;
    std::memset(out, ' ', pad);
    std::memcpy(out + pad, p, length);
    return out + pad + length;
}

char* appendFixed8(char* out, float value) {
    std::uint64_t scaled = 0;
    if (std::endian::native == std::endian::little && scaledMagnitude(value, scaled) &&
        scaled / kScale < kScale) {
        return appendSmallFixed8(out, std::signbit(value), scaled, 0);
    }
    return appendFixed8(out, static_cast<double>(value), 0);
}

// The threads format pieces of lines in turn, each into a buffer of its own.
// A piece's place in the file is the sum of the lengths before it, so the
// places are handed out in order, each as soon as the piece before has one;
// then every thread writes its own piece there, so that neither the
// formatting nor the copying into the file waits for one thread. A piece
// that could not be formatted is placed empty, so that no thread waits for
// it; once a piece has failed, the rest are placed empty at once.
void DumpLines::work() {
    const std::size_t n = profile_.values.size();
    const std::size_t pieces = (n + kLinesPerPiece - 1) / kLinesPerPiece;
    std::vector<char> text;
    takeUnits(nextPiece_, pieces, [&](std::size_t k) {
        std::size_t bytes = 0;
        if (!failed_.load()) {
            try {
                text.resize(std::max(text.size(), kPieceBytes));
                const std::size_t begin = k * kLinesPerPiece;
                bytes = formatLines(profile_, begin, std::min(n, begin + kLinesPerPiece), text);
            } catch (const std::bad_alloc&) {
                failed_.store(true);
            }
        }
        waitUntilAtLeast(placed_, k);
        const long long at = end_;
        end_ += static_cast<long long>(bytes);
        placed_.store(k + 1, std::memory_order_release);
        detail::wakeAll(placed_);
        if (!failed_.load() && !writeAt(fd_, text.data(), bytes, at)) {
            failed_.store(true);
        }
        if (k % kPiecesPerWriteback == kPiecesPerWriteback - 1) {
            startWriteback(fd_, at + static_cast<long long>(bytes));
        }
    });
}

std::size_t DumpLines::linesLeft() const {
    const std::size_t taken = nextPiece_.load() * kLinesPerPiece;
    const std::size_t n = profile_.values.size();
    return taken < n ? n - taken : 0;
}

unsigned dumpThreadsFor(std::size_t lines, unsigned requested) {
    const std::size_t pieces = (lines + kLinesPerPiece - 1) / kLinesPerPiece;
    const unsigned threads = threadsFor(requested, static_cast<double>(lines), kLinesPerThread);
    return static_cast<unsigned>(std::clamp<std::size_t>(pieces, 1, threads));
}

bool writeDumpLines(const Profile& profile, const std::string& path, unsigned threads) {
    const int fd = openForWriting(path);
    if (fd < 0) {
        return false;
    }
    DumpLines lines(profile, fd);
    runOnThreads(dumpThreadsFor(profile.values.size(), threads), [&lines] { lines.work(); });
    const bool closed = closeFile(fd);
    return !lines.failed() && closed;
}

bool writeDumpLinesWithStreams(const Profile& profile, const std::string& path) {
    std::ofstream out(nativePath(path), std::ios::trunc);
    out << std::fixed << std::setprecision(8);
    for (std::size_t i = 0; i < profile.values.size() && out; ++i) {
        out << std::setw(10) << profile.xAt(i) << '\t' << profile.values[i] << '\n';
    }
    out.close();
    return !out.fail();
}

}  // namespace nuvek::detail
