#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <span>
#include <vector>

#include "nuvek/Analysis.h"
#include "nuvek/Profile.h"

namespace nuvek::detail {

// One extremum's magnitude and where it came from, as the ranking orders it.
struct RankKey {
    float magnitude = 0.0f;
    std::int32_t index = 0;
    std::int32_t band = 0;  // 1, 2 or 3
};

[[nodiscard]] double stopThreshold(bool thresholded);

// The sum as the lists form it, to compare with: the magnitudes ranked by a
// stable ascending list sort and a reversal, then summed with weights 1,
// 1/2, 1/4, ... up to the first below 0.05 when thresholded. Returns S.
[[nodiscard]] double weightedMagnitudeSum(std::list<float> magnitudes, bool thresholded);

// Band 3's extrema first, then band 2's, then band 1's, each in the order found.
[[nodiscard]] std::vector<RankKey> rankingKeys(const std::array<std::span<const float>, 3>& bands,
                                               const std::array<std::vector<std::int32_t>, 3>& positions);

// The extrema of the bands, on the grid of `grid` (the analysed profile).
[[nodiscard]] std::array<std::vector<Extremum>, 3> describeExtrema(
    const std::array<std::span<const float>, 3>& bands,
    const std::array<std::vector<std::int32_t>, 3>& positions, const Profile& grid);

// Largest first, in the order of a stable ascending sort followed by a
// reversal: of equal magnitudes, the one that came later comes first.
// Magnitudes must not be NaN or negative (they are absolute heights). On
// `threads` threads, 0 for as many as pay; the order is the same.
void rankLargestFirst(std::vector<RankKey>& keys, unsigned threads = 0);

// The first `count` keys of that ranking, as rankingKeys and rankLargestFirst
// give them, found without ranking the rest: the keys from the magnitude of
// the count-th largest on, by their bits, ordered among themselves. On
// `threads` threads, 0 for as many as pay.
[[nodiscard]] std::vector<RankKey> largestRanked(const std::array<std::span<const float>, 3>& bands,
                                                 const std::array<std::vector<std::int32_t>, 3>& positions,
                                                 std::size_t count, unsigned threads = 0);

// The ranks that reach the score: from rank 1025 on, a magnitude's weight
// 1 / 2^1024 is 0 in double and a finite magnitude adds exactly +0.
inline constexpr std::size_t kRanksThatCount = 1025;

// The same order by a stable comparison sort and a reversal, to compare with.
void rankLargestFirstBySorting(std::vector<RankKey>& keys);

// S over ranked keys. Fills `ranking` with every entry when it is not null;
// `profile` gives the entries' x positions.
[[nodiscard]] double weightedSum(const std::vector<RankKey>& keys, bool thresholded,
                                 std::vector<RankedMagnitude>* ranking, const Profile& profile);

}  // namespace nuvek::detail
