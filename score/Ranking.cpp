#include "score/Ranking.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/Parallel.h"

namespace nuvek::detail {

double stopThreshold(bool thresholded) {
    return thresholded ? 0.05 : 0.0;
}

std::vector<RankKey> rankingKeys(const std::array<std::span<const float>, 3>& bands,
                                 const std::array<std::vector<std::int32_t>, 3>& positions) {
    std::vector<RankKey> keys;
    keys.reserve(positions[0].size() + positions[1].size() + positions[2].size());
    for (std::size_t b = 3; b-- > 0;) {
        for (const std::int32_t p : positions[b]) {
            const float height = bands[b][static_cast<std::size_t>(p)];
            keys.push_back({std::fabs(height), p, static_cast<std::int32_t>(b + 1)});
        }
    }
    return keys;
}

std::array<std::vector<Extremum>, 3> describeExtrema(
    const std::array<std::span<const float>, 3>& bands,
    const std::array<std::vector<std::int32_t>, 3>& positions, const Profile& grid) {
    std::array<std::vector<Extremum>, 3> extrema;
    for (std::size_t b = 0; b < 3; ++b) {
        extrema[b].reserve(positions[b].size());
        for (const std::int32_t p : positions[b]) {
            const auto i = static_cast<std::size_t>(p);
            extrema[b].push_back({p, grid.xAt(i), bands[b][i], static_cast<int>(b + 1)});
        }
    }
    return extrema;
}

namespace {

// Non-negative floats order as their bit patterns, so a stable radix sort on
// the bits orders them as a stable comparison sort does. Sorting the reversed
// sequence by descending magnitude is the same as sorting ascending and
// reversing, ties included; the first pass reads its input backwards for that.
constexpr int kDigitBits = 11;
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
constexpr std::array<int, 3> kShifts = {0, 11, 22};

// Below this many keys a thread costs more than its share of the passes saves.
constexpr double kKeysPerThread = 1 << 17;

using Counts = std::array<std::size_t, kBuckets>;

std::size_t descendingDigit(const RankKey& key, int shift) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &key.magnitude, sizeof bits);
    return ((~bits) >> shift) & (kBuckets - 1);
}

// One stable counting pass of one digit, shared among `parts` threads as
// contiguous runs of the (possibly reversed) input. Returns false, leaving
// `to` untouched, when every key has the same digit.
bool scatterDigit(const RankKey* from, RankKey* to, std::size_t n, int shift, bool reversed, unsigned part,
                  unsigned parts, std::vector<Counts>& counts, Crew& sync) {
    const std::size_t begin = n * part / parts;
    const std::size_t end = n * (part + 1) / parts;
    auto at = [&](std::size_t i) -> const RankKey& {
        return from[reversed ? n - 1 - i : i];
    };
    Counts& mine = counts[part];
    mine.fill(0);
    for (std::size_t i = begin; i < end; ++i) {
        ++mine[descendingDigit(at(i), shift)];
    }
    sync.sync();
    // Every thread works out the same totals, and its own starting points.
    Counts start{};
    std::size_t before = 0;
    bool oneDigit = false;
    for (std::size_t b = 0; b < kBuckets; ++b) {
        std::size_t total = 0;
        for (unsigned t = 0; t < parts; ++t) {
            if (t == part) {
                start[b] = before + total;
            }
            total += counts[t][b];
        }
        oneDigit = oneDigit || total == n;
        before += total;
    }
    sync.sync();  // the counts are read before the next pass writes them
    if (oneDigit) {
        return false;
    }
    for (std::size_t i = begin; i < end; ++i) {
        const RankKey& key = at(i);
        to[start[descendingDigit(key, shift)]++] = key;
    }
    sync.sync();
    return true;
}

}  // namespace

void rankLargestFirst(std::vector<RankKey>& keys, unsigned threads) {
    const std::size_t n = keys.size();
    if (n < 2) {
        return;
    }
    threads = threadsFor(threads, static_cast<double>(n), kKeysPerThread);
    std::vector<RankKey> other(n);
    std::vector<Counts> counts(threads);
    bool inOther = false;  // where the keys are after the passes
    bool moved = false;    // whether any pass moved them, and so reversed them
    runParallel(threads, [&](Crew& sync, unsigned part) {
        const unsigned parts = sync.size();
        bool here = false;
        bool first = true;
        for (const int shift : kShifts) {
            const RankKey* from = here ? other.data() : keys.data();
            RankKey* to = here ? keys.data() : other.data();
            if (scatterDigit(from, to, n, shift, first, part, parts, counts, sync)) {
                here = !here;
                first = false;
            }
        }
        if (part == 0) {
            inOther = here;
            moved = !first;
        }
    });
    if (inOther) {
        keys.swap(other);
    }
    if (!moved) {
        std::reverse(keys.begin(), keys.end());  // all equal: only the reversal is left
    }
}

namespace {

// The top bits of a magnitude's pattern below the sign, for a first cut.
constexpr int kTopShift = 19;
constexpr std::size_t kTopBuckets = std::size_t{1} << (31 - kTopShift);

std::uint32_t bitsOf(float magnitude) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    return bits;
}

// A key with its place in the sequence rankingKeys makes, which breaks ties.
struct Candidate {
    std::uint32_t bits;
    std::int32_t band;  // 1, 2 or 3
    std::size_t order;  // its index among its band's positions
    std::int32_t index;
};

// The ranking's order: larger first; of equal magnitudes the later in the
// sequence (band 3's, then 2's, then 1's, each in the order found) first.
bool ranksBefore(const Candidate& a, const Candidate& b) {
    if (a.bits != b.bits) {
        return a.bits > b.bits;
    }
    if (a.band != b.band) {
        return a.band < b.band;
    }
    return a.order > b.order;
}

}  // namespace

std::vector<RankKey> largestRanked(const std::array<std::span<const float>, 3>& bands,
                                   const std::array<std::vector<std::int32_t>, 3>& positions,
                                   std::size_t count, unsigned threads) {
    const std::size_t total = positions[0].size() + positions[1].size() + positions[2].size();
    auto wholeRanking = [&] {
        std::vector<RankKey> keys = rankingKeys(bands, positions);
        rankLargestFirst(keys, threads);
        keys.resize(std::min(count, keys.size()));
        return keys;
    };
    if (total <= 4 * count) {
        return wholeRanking();
    }
    threads = threadsFor(threads, static_cast<double>(total), kKeysPerThread);
    std::vector<std::vector<std::size_t>> counts(threads, std::vector<std::size_t>(kTopBuckets, 0));
    std::vector<std::vector<Candidate>> found(threads);
    std::size_t cut = 0;  // the top bits of the count-th largest magnitude
    runParallel(threads, [&](Crew& crew, unsigned part) {
        const unsigned parts = crew.size();
        auto forMine = [&](auto visit) {
            for (std::size_t b = 0; b < 3; ++b) {
                const std::vector<std::int32_t>& inBand = positions[b];
                const std::size_t end = inBand.size() * (part + 1) / parts;
                for (std::size_t i = inBand.size() * part / parts; i < end; ++i) {
                    visit(b, i, bitsOf(std::fabs(bands[b][static_cast<std::size_t>(inBand[i])])));
                }
            }
        };
        std::vector<std::size_t>& mine = counts[part];
        forMine([&mine](std::size_t, std::size_t, std::uint32_t bits) { ++mine[bits >> kTopShift]; });
        crew.sync();
        if (part == 0) {
            std::size_t above = 0;
            for (cut = kTopBuckets; cut > 0 && above < count;) {
                --cut;
                for (unsigned t = 0; t < parts; ++t) {
                    above += counts[t][cut];
                }
            }
        }
        crew.sync();
        std::vector<Candidate>& kept = found[part];
        forMine([&](std::size_t b, std::size_t i, std::uint32_t bits) {
            if ((bits >> kTopShift) >= cut) {
                kept.push_back({bits, static_cast<std::int32_t>(b + 1), i, positions[b][i]});
            }
        });
    });
    std::vector<Candidate> candidates;
    for (const std::vector<Candidate>& kept : found) {
        candidates.insert(candidates.end(), kept.begin(), kept.end());
    }
    const std::size_t kept = std::min(count, candidates.size());
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(kept),
                      candidates.end(), ranksBefore);
    std::vector<RankKey> keys(kept);
    for (std::size_t k = 0; k < kept; ++k) {
        std::memcpy(&keys[k].magnitude, &candidates[k].bits, sizeof keys[k].magnitude);
        keys[k].index = candidates[k].index;
        keys[k].band = candidates[k].band;
        // Magnitudes that are not finite do not stop the sum's weights from
        // mattering: those are ranked in full.
        if (!std::isfinite(keys[k].magnitude)) {
            return wholeRanking();
        }
    }
    return keys;
}

void rankLargestFirstBySorting(std::vector<RankKey>& keys) {
    std::stable_sort(keys.begin(), keys.end(),
                     [](const RankKey& a, const RankKey& b) { return a.magnitude < b.magnitude; });
    std::reverse(keys.begin(), keys.end());
}

double weightedSum(const std::vector<RankKey>& keys, bool thresholded, std::vector<RankedMagnitude>* ranking,
                   const Profile& profile) {
    const double threshold = stopThreshold(thresholded);
    double sum = 0.0;
    double divisor = 1.0;  // 2^(rank-1), doubled once a rank as the sum has always done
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
        if (ranking == nullptr && std::isinf(divisor) && std::isfinite(v)) {
            break;  // every later magnitude is finite and adds exactly +0 from here on
        }
        if (ranking != nullptr) {
            ranking->push_back({k + 1, keys[k].band, keys[k].index,
                                profile.xAt(static_cast<std::size_t>(keys[k].index)), keys[k].magnitude,
                                1.0 / divisor, contribution, counting});
        }
        divisor *= 2.0;
    }
    return sum;
}

}  // namespace nuvek::detail
