/*
 * Holds the fast ranking code to a plain list-based ranking. Keys are drawn from several kinds of
 * magnitude, ranked by the list, by sorting and by the threaded ranking, and compared rank by
 * rank. The same kinds then feed the weighted sum, with and without its early stop, and the search
 * for the largest few, which must equal the start of the full ranking. Ties matter throughout,
 * because their order decides which index lands on which rank.
 */
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <list>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "nuvek/Score.h"
#include "score/Ranking.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

// The ranking as the list has always given it: stable ascending sort, then reversal.
std::vector<std::pair<float, std::int32_t>> listRanking(const std::vector<detail::RankKey>& keys) {
    // Because the sort is stable and the whole list is then reversed, equal magnitudes come out
    // with the later key first: 0.5 at index 0 and 0.5 at index 1 rank as 1, 0. The comparison
    // must look at the magnitude alone, or this tie order changes.
    std::list<std::pair<float, std::int32_t>> list;
    for (const detail::RankKey& key : keys) {
        list.emplace_back(key.magnitude, key.index);
    }
    list.sort([](const auto& a, const auto& b) { return a.first < b.first; });
    list.reverse();
    return {list.begin(), list.end()};
}

std::uint32_t bitsOf(float f) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float fromBits(std::uint32_t bits) {
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The name is more than a label for failures: the radix test compares it with
// "AnyFiniteOrInfinite" to choose its longest input, so renaming that kind here alone would
// silently drop the 300,000-key case.
struct Magnitudes {
    const char* name;
    std::function<float(std::mt19937&)> draw;
};

// Ties everywhere, every exponent, and keys that differ in only one of the
// radix digits (the other passes have nothing to move).
const std::vector<Magnitudes>& magnitudeKinds() {
    static const std::vector<Magnitudes> kinds = {
        {"FewLevels",
         [](std::mt19937& r) {
             return 0.25f * static_cast<float>(r() % 6);
         }},
        {"AnyFiniteOrInfinite",
         [](std::mt19937& r) {
             // Clearing the top bit leaves a non-negative float. Patterns above 0x7F800000 would
             // be NaNs, which have no place in an ordering by <, so they become infinity.
             const std::uint32_t bits = r() & 0x7FFFFFFFu;
             return bits > 0x7F800000u ? std::numeric_limits<float>::infinity() : fromBits(bits);
         }},
        {"AllEqual",
         [](std::mt19937&) {
             return 0.5f;
         }},
        {"LowDigitOnly",
         [](std::mt19937& r) {
             // Varies the lowest 11 bits of 1.0, giving values from 1.0 to about 1.000244.
             return fromBits(0x3F800000u | (r() & 0x7FFu));
         }},
        {"HighDigitOnly",
         [](std::mt19937& r) {
             // The largest draw is 507 << 22 = 0x7EC00000, still below infinity's 0x7F800000, so
             // these are all finite with their low 22 bits clear.
             return fromBits((r() % 0x1FCu) << 22);
         }},
        {"ZerosAndSubnormals",
         [](std::mt19937& r) {
             // At least a third of the draws are zero, and the rest stay below 0x1000, far under
             // the smallest normal pattern 0x00800000.
             return fromBits(r() % 3 == 0 ? 0 : r() & 0xFFFu);
         }},
        {"Surface",
         [](std::mt19937& r) {
             // A new distribution for each draw keeps no spare value between calls, so the result
             // depends on the generator's state alone.
             return std::fabs(std::normal_distribution<float>(0, 0.01f)(r));
         }},
    };
    return kinds;
}

std::vector<detail::RankKey> drawKeys(const Magnitudes& kind, std::size_t n, std::mt19937& random) {
    std::vector<detail::RankKey> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The band follows from the index, 1, 2, 3, 1 and so on, which lets the radix test check
        // that a key's band moved along with its index.
        keys[i] = {kind.draw(random), static_cast<std::int32_t>(i), static_cast<std::int32_t>(1 + i % 3)};
    }
    return keys;
}

TEST(Ranking, RadixOrderIsTheListOrderForEveryThreadCount) {
    std::mt19937 random(5);
    for (const Magnitudes& kind : magnitudeKinds()) {
        // Long enough for as many threads as pay only where every digit varies.
        const std::size_t longest = std::string(kind.name) == "AnyFiniteOrInfinite" ? 300'000 : 20'000;
        for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                                    std::size_t{17}, std::size_t{5000}, longest}) {
            const std::vector<detail::RankKey> keys = drawKeys(kind, n, random);
            const auto expected = listRanking(keys);
            // Both rankings work in place, so each gets its own copy and the drawn keys stay as
            // they were for the next thread count.
            std::vector<detail::RankKey> sorted = keys;
            detail::rankLargestFirstBySorting(sorted);
            for (const unsigned threads : {0u, 1u, 2u, 3u, 7u}) {
                std::vector<detail::RankKey> ranked = keys;
                detail::rankLargestFirst(ranked, threads);
                ASSERT_EQ(ranked.size(), n);
                for (std::size_t k = 0; k < n; ++k) {
                    ASSERT_EQ(ranked[k].index, expected[k].second)
                        << kind.name << " n " << n << " threads " << threads << " rank " << k;
                    // The index alone could be right while the magnitude was left behind or
                    // altered in a pass, so the rest of the key is checked too.
                    ASSERT_EQ(bitsOf(ranked[k].magnitude), bitsOf(expected[k].first));
                    ASSERT_EQ(ranked[k].band, 1 + ranked[k].index % 3);
                    ASSERT_EQ(sorted[k].index, expected[k].second);
                }
            }
        }
    }
}

// The sum that stops once the weights are zero gives the bits of the full sum
// and of the list's sum.
TEST(Ranking, WeightedSumMatchesTheListSum) {
    std::mt19937 random(9);
    for (const Magnitudes& kind : magnitudeKinds()) {
        std::vector<detail::RankKey> keys = drawKeys(kind, 3000, random);
        // The magnitudes are collected before the keys are ranked, so the list starts out in drawn
        // order.
        std::list<float> magnitudes;
        for (const detail::RankKey& key : keys) {
            magnitudes.push_back(key.magnitude);
        }
        detail::rankLargestFirst(keys);
        for (const bool thresholded : {false, true}) {
            std::vector<RankedMagnitude> ranking;
            const Profile axis(std::vector<float>(3000), 0.5, 0.0);
            // Passing a ranking to fill makes the sum go through all 3000 keys, as the size check
            // below confirms; the null pointer in the next call is what permits the early stop.
            const double full = detail::weightedSum(keys, thresholded, &ranking, axis);
            const double stopped = detail::weightedSum(keys, thresholded, nullptr, axis);
            EXPECT_TRUE(test::sameBits(stopped, full)) << kind.name << " " << thresholded;
            EXPECT_TRUE(test::sameBits(stopped, detail::weightedMagnitudeSum(magnitudes, thresholded)))
                << kind.name << " " << thresholded;
            EXPECT_EQ(ranking.size(), keys.size());
        }
    }
}

// The ranks that reach the score, found without ranking the rest: the same
// keys in the same order as the prefix of the whole ranking, ties and an
// edge extremum counted twice included, and so the same sum.
TEST(Ranking, LargestRankedIsThePrefixOfTheWholeRanking) {
    std::mt19937 random(13);
    constexpr std::size_t kSamples = 9000;
    for (const Magnitudes& kind : magnitudeKinds()) {
        std::array<std::vector<float>, 3> heights;
        std::array<std::vector<std::int32_t>, 3> positions;
        for (std::size_t b = 0; b < 3; ++b) {
            for (std::size_t i = 0; i < kSamples; ++i) {
                const float m = kind.draw(random);
                // About half the heights are negated, so both signs reach the ranking, and a zero
                // draw can appear as +0 or -0.
                heights[b].push_back(random() % 2 == 0 ? m : -m);
            }
            positions[b].push_back(0);  // the edge, twice
            // The loop starts at 0 as well, which supplies the second entry for the edge. Steps of
            // 1 or 2 give at least 4500 further positions per band, so even the count of 2000 is
            // always available.
            for (std::int32_t p = 0; p < static_cast<std::int32_t>(kSamples);
                 p += 1 + static_cast<int>(random() % 2)) {
                positions[b].push_back(p);
            }
        }
        // The spans only view the vectors in heights, which must not grow or go away while they
        // are in use.
        const std::array<std::span<const float>, 3> bands{heights[0], heights[1], heights[2]};
        std::vector<detail::RankKey> whole = detail::rankingKeys(bands, positions);
        // One thread is enough for the reference, since the radix test above already ties the
        // thread counts to the list order.
        detail::rankLargestFirst(whole, 1);
        const Profile axis(std::vector<float>(kSamples), 0.5, 0.0);
        for (const std::size_t count : {std::size_t{1}, detail::kRanksThatCount, std::size_t{2000}}) {
            for (const unsigned threads : {1u, 3u, 7u}) {
                // With AllEqual the magnitudes decide nothing, so the choice of keys rests
                // entirely on tie order across bands and positions, however the work is split
                // among threads.
                const std::vector<detail::RankKey> largest =
                    detail::largestRanked(bands, positions, count, threads);
                ASSERT_EQ(largest.size(), count) << kind.name;
                for (std::size_t k = 0; k < count; ++k) {
                    ASSERT_EQ(bitsOf(largest[k].magnitude), bitsOf(whole[k].magnitude))
                        << kind.name << " count " << count << " threads " << threads << " rank " << k;
                    ASSERT_EQ(largest[k].index, whole[k].index) << kind.name << " rank " << k;
                    ASSERT_EQ(largest[k].band, whole[k].band) << kind.name << " rank " << k;
                }
                // The sums are compared for this count alone; the other two counts check just the
                // keys and their order.
                if (count == detail::kRanksThatCount) {
                    for (const bool thresholded : {false, true}) {
                        EXPECT_TRUE(test::sameBits(detail::weightedSum(largest, thresholded, nullptr, axis),
                                                   detail::weightedSum(whole, thresholded, nullptr, axis)))
                            << kind.name;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace nuvek
