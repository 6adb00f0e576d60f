/*
 * Builds height surfaces for tests, writes them to archives and judges which rows survive a fill
 * limit. Points lie row after row, so point i of row r is at r * sizeX + i in the heights and in
 * the validity map, if there is one. rowByLoop and scorableRows share invalidPoint but reach their
 * verdicts by different loops, so the one can be held against the other.
 */
#include "tests/SurfaceSupport.h"

#include <algorithm>
#include <cmath>

#include "tests/X3pWriter.h"

namespace nuvek::test {

void writeSurface(const std::string& path, const Surface& surface) {
    X3pContent content;
    content.feature = "SUR";
    content.sizeX = surface.sizeX;
    content.sizeY = surface.sizeY;
    content.cx = {'I', '\0', surface.step, surface.offset};
    for (const double z : surface.z) {
        appendDouble(content.points, z);
    }
    if (!surface.valid.empty()) {
        // One bit a point, rounded up to whole bytes, lowest bit first: 9 points take (9 + 7) / 8
        // = 2 bytes, and point 8 is bit 0 of the second. Spare bits stay 0.
        std::string bits((surface.valid.size() + 7) / 8, '\0');
        for (std::size_t p = 0; p < surface.valid.size(); ++p) {
            if (surface.valid[p] != 0) {
                bits[p / 8] = static_cast<char>(static_cast<unsigned char>(bits[p / 8]) | (1u << (p % 8)));
            }
        }
        content.validBits = bits;
    }
    writeX3p(path, content);
}

bool invalidPoint(const Surface& surface, std::size_t r, std::size_t i) {
    const std::size_t p = r * surface.sizeX + i;
    return std::isnan(surface.z[p]) || (!surface.valid.empty() && surface.valid[p] == 0);
}

std::optional<Profile> rowByLoop(const Surface& surface, std::size_t r, std::optional<std::size_t> fill) {
    const std::size_t n = surface.sizeX;
    std::vector<bool> bad(n);
    std::vector<float> heights(n);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        bad[i] = invalidPoint(surface, r, i);
        heights[i] = static_cast<float>(surface.z[r * n + i]);
        any = any || bad[i];
    }
    // Built before any refusal because its xAt later gives the place of the first point kept.
    Profile whole(heights, surface.step, surface.offset);
    if (!any) {
        return whole;
    }
    if (!fill) {
        return std::nullopt;
    }
    std::size_t first = 0;
    while (first < n && bad[first]) {
        ++first;
    }
    if (first == n) {
        return std::nullopt;
    }
    std::size_t last = n - 1;
    // Needs no bound: the search above found a valid point, which stops it at `first` at the
    // latest.
    while (bad[last]) {
        --last;
    }
    std::vector<float> kept;
    for (std::size_t i = first; i <= last; ++i) {
        if (!bad[i]) {
            kept.push_back(heights[i]);
            continue;
        }
        // Points `first` and `last` are valid, so a run met here has a valid neighbour on each
        // side: i - 1 exists and `end` stays within the row.
        std::size_t end = i;
        while (bad[end]) {
            ++end;
        }
        if (end - i > *fill) {
            return std::nullopt;
        }
        const double a = static_cast<double>(i - 1);
        const double b = static_cast<double>(end);
        const double ya = heights[i - 1];
        const double yb = heights[end];
        // With heights 1 at point 4 and 3 at point 8, points 5 to 7 become 1.5, 2 and 2.5.
        for (std::size_t k = i; k < end; ++k) {
            kept.push_back(static_cast<float>(ya + (yb - ya) * ((static_cast<double>(k) - a) / (b - a))));
        }
        // The loop's own increment then lands on `end`, which is kept as an ordinary valid point.
        i = end - 1;
    }
    return Profile(kept, surface.step, first == 0 ? surface.offset : whole.xAt(first));
}

Surface maskedScan(std::uint64_t seed) {
    // splitmix64: the same numbers on every machine.
    auto next = [&seed] {
        // Advances the function's own copy of the seed, so the order of the draws below is part of
        // the result: moving one changes every number after it.
        seed += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = seed;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    auto below = [&next](std::uint64_t n) {
        return static_cast<std::size_t>(next() % n);
    };
    Surface s;
    s.sizeX = 918;
    s.sizeY = 256;
    s.step = 0.1;
    s.z.resize(s.sizeX * s.sizeY);
    s.valid.assign(s.sizeX * s.sizeY, 1);
    for (std::size_t r = 0; r < s.sizeY; ++r) {
        for (std::size_t i = 0; i < s.sizeX; ++i) {
            const double x = static_cast<double>(i) * s.step;
            s.z[r * s.sizeX + i] = std::sin(x / 9.0 + static_cast<double>(r) / 5.0) +
                                   0.2 * std::sin(x * 1.7) + 0.01 * static_cast<double>(below(1000)) / 1000.0;
        }
        // Along the row, valid stretches and runs of invalid points, mostly
        // short, some long, up to 80: about 11 % of the points. A row may
        // begin with a run, and the last run may reach its end.
        std::size_t i = below(8) == 0 ? 0 : 1 + below(100);
        while (i < s.sizeX) {
            const std::size_t kind = below(100);
            // Of 100 kinds, 60 give runs of 1 to 3 points, 30 of 4 to 20 and 10 of 21 to 80, a
            // mean of 9.85.
            const std::size_t length = kind < 60 ? 1 + below(3) : kind < 90 ? 4 + below(17) : 21 + below(60);
            for (const std::size_t end = std::min(s.sizeX, i + length); i < end; ++i) {
                s.valid[r * s.sizeX + i] = 0;
            }
            // At least one valid point parts two runs, so they can't merge beyond 80. The mean gap
            // of 79.5 against the mean run gives 9.85 / 89.35, about 11 %.
            i += 1 + below(158);
        }
    }
    return s;
}

std::size_t scorableRows(const Surface& surface, std::size_t fill) {
    std::size_t scorable = 0;
    for (std::size_t r = 0; r < surface.sizeY; ++r) {
        // The longest run of invalid points with a valid point on each side.
        std::size_t longest = 0;
        std::size_t run = 0;
        bool seenValid = false;
        for (std::size_t i = 0; i < surface.sizeX; ++i) {
            if (invalidPoint(surface, r, i)) {
                ++run;
                continue;
            }
            // A run is judged only when a valid point closes it, so one at the row's end never
            // counts; seenValid leaves out one at its start.
            if (seenValid && run > longest) {
                longest = run;
            }
            seenValid = true;
            run = 0;
        }
        scorable += seenValid && longest <= fill ? 1 : 0;
    }
    return scorable;
}

}  // namespace nuvek::test
