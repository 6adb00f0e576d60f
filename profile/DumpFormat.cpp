#include "DumpFormat.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <vector>

#include "Parallel.h"

namespace nuvek::detail {
namespace {

constexpr std::uint64_t kScale = 100'000'000;  // 10^8: eight decimals

#if defined(__SIZEOF_INT128__)
__extension__ using Wide = unsigned __int128;

// round(|value| * 10^8), ties to even, when it is below 2^63 and `value` has a
// fraction; false for the values left to the general formatter.
bool scaledMagnitude(double value, std::uint64_t& scaled) {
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
    const Wide quotient = product >> shift;
    const Wide remainder = product - (quotient << shift);
    const Wide half = Wide{1} << (shift - 1);
    scaled = static_cast<std::uint64_t>(quotient);
    if (remainder > half || (remainder == half && (scaled & 1) != 0)) {
        ++scaled;
    }
    return true;
}
#else
bool scaledMagnitude(double, std::uint64_t&) {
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
constexpr double kLinesPerThread = 1 << 17;  // below this a thread costs more than it saves

char* appendLine(char* p, const Profile& profile, std::size_t i) {
    p = appendFixed8(p, profile.xAt(i), 10);
    *p++ = '\t';
    p = appendFixed8(p, static_cast<double>(profile.values[i]), 0);
    *p++ = '\n';
    return p;
}

// Lines [begin, end) into `text`, which grows as the lines need.
void formatLines(const Profile& profile, std::size_t begin, std::size_t end, std::vector<char>& text) {
    std::size_t bytes = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (text.size() - bytes < kLineCapacity) {
            text.resize(std::max(2 * text.size(), bytes + kLineCapacity));
        }
        bytes = static_cast<std::size_t>(appendLine(text.data() + bytes, profile, i) - text.data());
    }
    text.resize(bytes);
}

// Writes all of `bytes` at `offset`, retrying where a signal interrupts.
bool writeAt(int fd, const std::vector<char>& bytes, off_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote =
            pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace

char* appendFixed8(char* out, double value, std::size_t width) {
    std::uint64_t scaled = 0;
    if (!scaledMagnitude(value, scaled)) {
        // Exact and rounded to nearest, ties to even, as printf under the default rounding.
        const auto written = std::to_chars(out, out + kFixed8Capacity, value, std::chars_format::fixed, 8);
        return padLeft(out, written.ptr, width);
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

// The threads format pieces of lines in turn, each into a buffer of its own.
// A piece's place in the file is the sum of the lengths before it, so the
// places are handed out in order, each as soon as the piece before has one;
// then every thread writes its own piece there, so that neither the
// formatting nor the copying into the file waits for one thread.
bool writeDumpLines(const Profile& profile, const std::string& path, unsigned threads) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    const std::size_t n = profile.values.size();
    const std::size_t pieces = (n + kLinesPerPiece - 1) / kLinesPerPiece;
    threads = threadsFor(threads, static_cast<double>(n), kLinesPerThread);
    threads = static_cast<unsigned>(std::clamp<std::size_t>(pieces, 1, threads));
    std::atomic<std::size_t> nextPiece{0};
    std::atomic<std::size_t> placed{0};  // pieces whose place is known
    std::atomic<bool> failed{false};
    off_t end = 0;  // where the next piece to be placed begins: the placing thread's alone
    runParallel(threads, [&](Crew&, unsigned) {
        std::vector<char> text(kPieceBytes);
        for (std::size_t k = nextPiece.fetch_add(1); k < pieces; k = nextPiece.fetch_add(1)) {
            const std::size_t begin = k * kLinesPerPiece;
            formatLines(profile, begin, std::min(n, begin + kLinesPerPiece), text);
            waitUntilAtLeast(placed, k);
            const off_t at = end;
            end += static_cast<off_t>(text.size());
            placed.store(k + 1, std::memory_order_release);
            placed.notify_all();
            if (!failed.load() && !writeAt(fd, text, at)) {
                failed.store(true);
            }
        }
    });
    const bool closed = close(fd) == 0;
    return !failed.load() && closed;
}

bool writeDumpLinesWithStreams(const Profile& profile, const std::string& path) {
    std::ofstream out(path, std::ios::trunc);
    out << std::fixed << std::setprecision(8);
    for (std::size_t i = 0; i < profile.values.size() && out; ++i) {
        out << std::setw(10) << profile.xAt(i) << '\t' << profile.values[i] << '\n';
    }
    out.close();
    return !out.fail();
}

}  // namespace nuvek::detail
