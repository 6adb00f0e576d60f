#include <array>
#include <utility>

#include "dsp/FftKernels.h"

// Bit reversal in tiles. An index of `bits` bits is split as a (the top
// kTileBits), m (the middle) and b (the low kTileBits); its reversal is
// rev(b), rev(m), rev(a). So the values with middle m all go to the values
// with middle rev(m): 16 rows of 16 neighbours each way, which stay in cache
// while the tile is moved, instead of one cache line per value.
namespace nuvek::detail {
namespace {

constexpr int kTileBits = 4;
constexpr std::size_t kTile = std::size_t{1} << kTileBits;

constexpr std::array<std::size_t, kTile> reversedWithinTile() {
    std::array<std::size_t, kTile> r{};
    for (std::size_t i = 0; i < kTile; ++i) {
        for (int b = 0; b < kTileBits; ++b) {
            r[i] |= ((i >> b) & 1) << (kTileBits - 1 - b);
        }
    }
    return r;
}
constexpr std::array<std::size_t, kTile> kReversedInTile = reversedWithinTile();

std::size_t reverseBits(std::size_t x, int bits) {
    std::size_t r = 0;
    for (int b = 0; b < bits; ++b) {
        r = (r << 1) | ((x >> b) & 1);
    }
    return r;
}

// Calls move(i, reversal of i) for every index whose middle is the reversal
// of one in [tBegin, tEnd). Tiles taken so read their reversed rows from
// one column block to the next, in memory order.
template <typename Move>
void forEachTile(int bits, std::size_t tBegin, std::size_t tEnd, Move move) {
    if (bits < 2 * kTileBits) {
        for (std::size_t i = tBegin; i < tEnd; ++i) {
            move(i, reverseBits(i, bits));
        }
        return;
    }
    const int middleBits = bits - 2 * kTileBits;
    const int aShift = middleBits + kTileBits;
    for (std::size_t mr = tBegin; mr < tEnd; ++mr) {
        const std::size_t m = reverseBits(mr, middleBits);
        for (std::size_t a = 0; a < kTile; ++a) {
            const std::size_t from = (a << aShift) | (m << kTileBits);
            const std::size_t to = (mr << kTileBits) | kReversedInTile[a];
            for (std::size_t b = 0; b < kTile; ++b) {
                move(from | b, to | (kReversedInTile[b] << aShift));
            }
        }
    }
}

}  // namespace

std::size_t bitReversalTiles(int bits) {
    return bits < 2 * kTileBits ? std::size_t{1} << bits : std::size_t{1} << (bits - 2 * kTileBits);
}

void loadBitReversed(const float* samples, std::size_t count, float fill, ComplexFloat* out, int bits,
                     std::size_t begin, std::size_t end) {
    if (count == std::size_t{1} << bits) {
        forEachTile(bits, begin, end, [samples, out](std::size_t i, std::size_t r) {
            out[i] = {samples[r], 0.0f};
        });
        return;
    }
    forEachTile(bits, begin, end, [samples, count, fill, out](std::size_t i, std::size_t r) {
        out[i] = {r < count ? samples[r] : fill, 0.0f};
    });
}

void loadBitReversed(const ComplexFloat* spectrum, ComplexFloat* out, int bits, std::size_t begin,
                     std::size_t end) {
    forEachTile(bits, begin, end, [spectrum, out](std::size_t i, std::size_t r) { out[i] = spectrum[r]; });
}

void swapBitReversedWeighted(ComplexFloat* data, int bits, std::size_t begin, std::size_t end,
                             const void* context, double (*gain)(const void* context, std::size_t bin)) {
    auto weighted = [context, gain](ComplexFloat z, std::size_t bin) {
        const double g = gain(context, bin);
        return ComplexFloat{static_cast<float>(static_cast<double>(z.re) * g),
                            static_cast<float>(static_cast<double>(z.im) * g)};
    };
    forEachTile(bits, begin, end, [data, &weighted](std::size_t i, std::size_t r) {
        if (i < r) {
            const ComplexFloat atI = weighted(data[i], i);
            data[i] = weighted(data[r], r);
            data[r] = atI;
        } else if (i == r) {
            data[i] = weighted(data[i], i);
        }
    });
}

void swapBitReversed(ComplexFloat* data, int bits, std::size_t begin, std::size_t end) {
    forEachTile(bits, begin, end, [data](std::size_t i, std::size_t r) {
        if (i < r) {
            std::swap(data[i], data[r]);
        }
    });
}

}  // namespace nuvek::detail
