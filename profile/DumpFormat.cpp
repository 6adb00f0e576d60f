#include "DumpFormat.h"

#include <algorithm>
#include <array>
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

// Pieces of lines formatted on threads and handed to the stream in order.
// A piece's buffer holds its lines at usual lengths; the rare longer lines
// that do not fit are formatted when the piece is written.
constexpr std::size_t kLinesPerPiece = 8192;
constexpr std::size_t kPieceBytes = kLinesPerPiece * 40 + kLineCapacity;
constexpr double kLinesPerThread = 1 << 17;  // below this a thread costs more than it saves

struct FormattedPiece {
    std::vector<char> buffer;
    std::size_t bytes = 0;  // formatted in the buffer
    std::size_t stop = 0;   // first line not formatted
    std::size_t end = 0;    // end of the piece's lines
};

char* appendLine(char* p, const Profile& profile, std::size_t i) {
    p = appendFixed8(p, profile.xAt(i), 10);
    *p++ = '\t';
    p = appendFixed8(p, static_cast<double>(profile.values[i]), 0);
    *p++ = '\n';
    return p;
}

// Formats lines from `begin` while a whole line still fits in `buffer`;
// returns the first line left out, and the bytes written in `bytes`.
std::size_t formatLines(const Profile& profile, std::size_t begin, std::size_t end, std::vector<char>& buffer,
                        std::size_t& bytes) {
    char* p = buffer.data();
    char* const last = buffer.data() + buffer.size() - kLineCapacity;
    std::size_t i = begin;
    for (; i < end && p <= last; ++i) {
        p = appendLine(p, profile, i);
    }
    bytes = static_cast<std::size_t>(p - buffer.data());
    return i;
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

bool writeDumpLines(const Profile& profile, const std::string& path, unsigned threads) {
    std::ofstream out(path, std::ios::trunc);
    const std::size_t n = profile.values.size();
    const std::size_t pieces = (n + kLinesPerPiece - 1) / kLinesPerPiece;
    threads = threadsFor(threads, static_cast<double>(n), kLinesPerThread);
    threads = static_cast<unsigned>(std::clamp<std::size_t>(pieces, 1, threads));
    std::vector<FormattedPiece> formatted(threads);
    for (FormattedPiece& piece : formatted) {
        piece.buffer.resize(kPieceBytes);
    }
    // In rounds: each thread formats one piece, then this one writes them in order.
    runParallel(threads, [&](Crew& sync, unsigned part) {
        const unsigned parts = sync.size();
        for (std::size_t first = 0; first < n; first += std::size_t{parts} * kLinesPerPiece) {
            FormattedPiece& mine = formatted[part];
            const std::size_t begin = std::min(n, first + part * kLinesPerPiece);
            mine.end = std::min(n, begin + kLinesPerPiece);
            mine.stop = formatLines(profile, begin, mine.end, mine.buffer, mine.bytes);
            sync.sync();
            if (part == 0) {
                for (unsigned t = 0; t < parts; ++t) {
                    const FormattedPiece& piece = formatted[t];
                    out.write(piece.buffer.data(), static_cast<std::streamsize>(piece.bytes));
                    // Lines too long for the piece's buffer (huge values) follow here.
                    for (std::size_t i = piece.stop; i < piece.end;) {
                        std::size_t bytes = 0;
                        i = formatLines(profile, i, piece.end, mine.buffer, bytes);
                        out.write(mine.buffer.data(), static_cast<std::streamsize>(bytes));
                    }
                }
            }
            sync.sync();
        }
    });
    out.close();
    return !out.fail();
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
