#include <utility>

#include "FftKernels.h"

// Bit reversal in tiles. An index of `bits` bits is split as a (the top
// kTileBits), m (the middle) and b (the low kTileBits); its reversal is
// rev(b), rev(m), rev(a). So the values with middle m all go to the values
// with middle rev(m): 16 rows of 16 neighbours each way, which stay in cache
// while the tile is moved, instead of one cache line per value.
namespace nuvek::detail {
namespace {

constexpr int kTileBits = 4;
constexpr std::size_t kTile = std::size_t{1} << kTileBits;
constexpr std::size_t kReversed4[kTile] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

// Calls move(i, reversal of i) for every index whose middle is in [mBegin, mEnd).
template <typename Move>
void forEachTile(const std::int32_t* reversal, int bits, std::size_t mBegin, std::size_t mEnd, Move move) {
    if (bits < 2 * kTileBits) {
        for (std::size_t i = mBegin; i < mEnd; ++i) {
            move(i, static_cast<std::size_t>(reversal[i]));
        }
        return;
    }
    const int middleBits = bits - 2 * kTileBits;
    const int aShift = middleBits + kTileBits;
    for (std::size_t m = mBegin; m < mEnd; ++m) {
        const std::size_t mr = static_cast<std::size_t>(reversal[m]) >> (2 * kTileBits);
        for (std::size_t a = 0; a < kTile; ++a) {
            const std::size_t from = (a << aShift) | (m << kTileBits);
            const std::size_t to = (mr << kTileBits) | kReversed4[a];
            for (std::size_t b = 0; b < kTile; ++b) {
                move(from | b, to | (kReversed4[b] << aShift));
            }
        }
    }
}

}  // namespace

std::size_t bitReversalTiles(int bits) {
    return bits < 2 * kTileBits ? std::size_t{1} << bits : std::size_t{1} << (bits - 2 * kTileBits);
}

void loadBitReversed(const float* samples, ComplexFloat* out, const std::int32_t* reversal, int bits,
                     std::size_t begin, std::size_t end) {
    forEachTile(reversal, bits, begin, end, [samples, out](std::size_t i, std::size_t r) {
        out[i] = {samples[r], 0.0f};
    });
}

void loadBitReversed(const ComplexFloat* spectrum, ComplexFloat* out, const std::int32_t* reversal, int bits,
                     std::size_t begin, std::size_t end) {
    forEachTile(reversal, bits, begin, end,
                [spectrum, out](std::size_t i, std::size_t r) { out[i] = spectrum[r]; });
}

void swapBitReversed(ComplexFloat* data, const std::int32_t* reversal, int bits, std::size_t begin,
                     std::size_t end) {
    forEachTile(reversal, bits, begin, end, [data](std::size_t i, std::size_t r) {
        if (i < r) {
            std::swap(data[i], data[r]);
        }
    });
}

}  // namespace nuvek::detail
