/*
 * Decides what becomes of heights that are not finite or are marked invalid, before a profile is
 * scored. One pass counts them and, given a run limit, finds the first and last valid points.
 * Without a limit a single invalid point is refused; with one, each inner run is checked against
 * it, then filled along a straight line between its valid neighbours, and invalid ends are cut
 * off. The detail wrapper applies this to a loaded row, moves the counts into its report and adds
 * the input's name to a refusal.
 */
#include "nuvek/InvalidPoints.h"

#include <cmath>
#include <string>
#include <vector>

#include "nuvek/Error.h"
#include "nuvek/NumberText.h"
#include "profile/LoadedRows.h"

namespace nuvek {
namespace {

[[noreturn]] void refuse(const std::string& message) {
    throw Error(ErrorCode::HeightNotFinite, message);
}

// "pair K (x = X)", K counted from 1 as the readers count pairs.
std::string pointText(const Profile& profile, std::size_t i) {
    return "pair " + std::to_string(i + 1) + " (x = " + shortestDecimal(profile.xAt(i)) + ")";
}

}  // namespace

FilledProfile fillInvalidPoints(Profile profile, std::span<const std::uint8_t> marked,
                                std::optional<std::size_t> maxRun) {
    std::vector<float>& values = profile.values;
    const std::size_t n = values.size();
    // Unless empty, `marked` must hold a byte for every sample. The marks are not cleared by
    // filling, so a filled point that was marked still tests invalid.
    auto invalid = [&](std::size_t i) {
        return !std::isfinite(values[i]) || (!marked.empty() && marked[i] != 0);
    };
    FilledProfile out;
    std::size_t first = n;
    std::size_t last = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (invalid(i)) {
            if (out.counts.invalid++ == 0 && !maxRun) {
                first = i;  // kept for the message
            }
        } else if (maxRun) {
            first = std::min(first, i);
            last = i;
        }
    }
    // An empty profile leaves here too, so the checks below have at least one point.
    if (out.counts.invalid == 0) {
        out.profile = std::move(profile);
        return out;
    }
    if (!maxRun) {
        refuse("Profile has " + std::to_string(out.counts.invalid) + " invalid point" +
               (out.counts.invalid == 1 ? "" : "s") + " (not finite or marked invalid), the first at " +
               pointText(profile, first));
    }
    if (first == n) {
        refuse("Profile has no valid point: all " + std::to_string(n) + " are invalid");
    }
    // Every run is checked before any is filled, so that a refusal names the
    // first run too long, whatever comes after it.
    for (std::size_t i = first + 1; i < last; ++i) {
        if (!invalid(i)) {
            continue;
        }
        // The run must end by `last`, which is valid, so the scan needs no bound. Indices 3 to 5
        // give end = 6: a run of 3, and 6 is also its last pair counted from 1.
        std::size_t end = i;
        while (invalid(end)) {
            ++end;
        }
        if (end - i > *maxRun) {
            refuse("Profile has a run of " + std::to_string(end - i) + " invalid points from " +
                   pointText(profile, i) + " to pair " + std::to_string(end) + ", longer than the fill of " +
                   std::to_string(*maxRun) + " points");
        }
        i = end;
    }
    for (std::size_t i = first + 1; i < last; ++i) {
        if (!invalid(i)) {
            continue;
        }
        const std::size_t a = i - 1;
        std::size_t b = i;
        while (invalid(b)) {
            ++b;
        }
        const double ya = values[a];
        const double yb = values[b];
        const double span = static_cast<double>(b - a);
        // Heights 2, bad, bad, 8 give span 3 and become 4 and 6. The loop leaves i on b, a valid
        // point.
        for (; i < b; ++i) {
            const double t = static_cast<double>(i - a) / span;
            const double difference = yb - ya;
            const double step = difference * t;
            values[i] = static_cast<float>(ya + step);
            ++out.counts.filled;
        }
    }
    out.counts.trimmedStart = first;
    out.counts.trimmedEnd = n - 1 - last;
    if (first > 0) {
        // Moves the start so that each kept sample retains its x.
        profile.xStart = profile.xAt(first);
    }
    if (first > 0 || last + 1 < n) {
        // The tail goes first, as erasing the front would shift the index `last`.
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(last + 1), values.end());
        values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(first));
    }
    out.profile = std::move(profile);
    return out;
}

}  // namespace nuvek

namespace nuvek::detail {

LoadedProfile filledProfile(LoadedRow row, std::optional<std::size_t> fill, const std::string& name) {
    if (!fill && row.marked.empty() && row.loaded.report.format != InputFormat::X3p) {
        // Without a fill a height that is not finite is refused as nuvek
        // refuses it, by the analysis, naming the first.
        return std::move(row.loaded);
    }
    LoadedProfile out;
    try {
        // Only the profile is moved out here; the report stays usable for the lines below.
        FilledProfile filled = fillInvalidPoints(std::move(row.loaded.profile), row.marked, fill);
        out.profile = std::move(filled.profile);
        out.report = std::move(row.loaded.report);
        if (fill) {
            out.report.fill = ReadReport::Fill{*fill, filled.counts.filled, filled.counts.trimmedStart,
                                               filled.counts.trimmedEnd};
        }
    } catch (const Error& error) {
        throw Error(error.code(), error.what(), name);
    }
    return out;
}

}  // namespace nuvek::detail
