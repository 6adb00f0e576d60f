#include "Ranking.h"

#include <algorithm>
#include <cmath>

namespace nuvek::detail {

double stopThreshold(bool thresholded) {
    return thresholded ? 0.05 : 0.0;
}

std::vector<RankKey> rankingKeys(const std::array<Profile, 3>& bands,
                                 const std::array<std::vector<std::int32_t>, 3>& positions) {
    std::vector<RankKey> keys;
    keys.reserve(positions[0].size() + positions[1].size() + positions[2].size());
    for (std::size_t b = 3; b-- > 0;) {
        for (const std::int32_t p : positions[b]) {
            const float height = bands[b].values[static_cast<std::size_t>(p)];
            keys.push_back({std::fabs(height), p, static_cast<std::int32_t>(b + 1)});
        }
    }
    return keys;
}

std::array<std::vector<Extremum>, 3> describeExtrema(
    const std::array<Profile, 3>& bands, const std::array<std::vector<std::int32_t>, 3>& positions) {
    std::array<std::vector<Extremum>, 3> extrema;
    for (std::size_t b = 0; b < 3; ++b) {
        extrema[b].reserve(positions[b].size());
        for (const std::int32_t p : positions[b]) {
            const auto i = static_cast<std::size_t>(p);
            extrema[b].push_back({p, bands[b].xAt(i), bands[b].values[i], static_cast<int>(b + 1)});
        }
    }
    return extrema;
}

void rankLargestFirst(std::vector<RankKey>& keys) {
    std::stable_sort(keys.begin(), keys.end(),
                     [](const RankKey& a, const RankKey& b) { return a.magnitude < b.magnitude; });
    std::reverse(keys.begin(), keys.end());
}

double weightedSum(const std::vector<RankKey>& keys, bool thresholded, std::vector<RankedMagnitude>* ranking,
                   const Profile& profile) {
    const double threshold = stopThreshold(thresholded);
    double sum = 0.0;
    double divisor = 1.0;  // 2^k, doubled once a rank as the sum has always done
    bool counting = true;
    if (ranking != nullptr) {
        ranking->reserve(keys.size());
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const auto v = static_cast<double>(keys[k].magnitude);
        counting = counting && !(v < threshold);
        const double contribution = v / divisor;
        if (counting) {
            sum += contribution;
        } else if (ranking == nullptr) {
            break;
        }
        if (ranking != nullptr) {
            ranking->push_back({k, keys[k].band, keys[k].index,
                                profile.xAt(static_cast<std::size_t>(keys[k].index)), keys[k].magnitude,
                                1.0 / divisor, contribution, counting});
        }
        divisor *= 2.0;
    }
    return sum;
}

}  // namespace nuvek::detail
