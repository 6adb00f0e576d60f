#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <utility>
#include <vector>

#include "core/Parallel.h"
#include "nuvek/ProfileReader.h"
#include "profile/ReaderSupport.h"
#include "profile/XGridCheck.h"
#include "profile/formats/TableRows.h"

// The rows of a table's slabs, joined in file order into the profile that
// ProfileBuilder would make of them one by one.
namespace nuvek::detail {

// The rows of one slab, up to its end or the line where the reading stops.
struct RowChunk {
    std::vector<double> xs;  // scaled
    std::vector<float> heights;
    long long lineBreaks = 0;  // in the slab's lines, or before the one where reading stops
    std::size_t bytes = 0;     // of its lines
    bool stopped = false;
    bool usedComma = false;
    std::exception_ptr failure;  // reading threw: thrown if the reading gets this far
};

// The rows joined so far, in file order, and the profile they make.
class JoinedRows {
public:
    JoinedRows(std::size_t linesBefore, bool usedComma)
        : lines_(static_cast<long long>(linesBefore)), usedComma_(usedComma) {}

    void addFirst(const RowShape& shape, const std::vector<std::vector<double>>& firstRows) {
        RowChunk first;
        for (const std::vector<double>& row : firstRows) {
            first.xs.push_back(shape.scales.x.apply(row[shape.x]));
            first.heights.push_back(static_cast<float>(shape.scales.height.apply(row[shape.y])));
        }
        profile_.values.reserve(1000);
        (void)add(first);
    }

    void expect(std::size_t rows) {
        if (rows > profile_.values.capacity()) {
            profile_.values.reserve(rows);
        }
    }

    // Adds the next slab's rows, taking its x values; false once reading has
    // stopped there. Throws the slab's failure.
    bool add(RowChunk& chunk) {
        if (chunk.failure) {
            std::rethrow_exception(chunk.failure);
        }
        profile_.values.insert(profile_.values.end(), chunk.heights.begin(), chunk.heights.end());
        if (!chunk.xs.empty()) {
            if (count_ == 0) {
                firstX_ = chunk.xs.front();
            }
            lastX_ = chunk.xs.back();
            const std::size_t count = chunk.xs.size();
            pieces_.push_back(XPiece{count_, std::move(chunk.xs)});
            chunk.xs = {};
            count_ += count;
        }
        usedComma_ = usedComma_ || chunk.usedComma;
        if (chunk.stopped) {
            stopped_ = true;
            stopLine_ = lines_ + chunk.lineBreaks + 1;
            return false;
        }
        lines_ += chunk.lineBreaks;
        return true;
    }

    [[nodiscard]] std::size_t count() const { return count_; }

    LoadedProfile finish(ReadReport report, unsigned threads) {
        Profile& profile = profile_;
        trimCapacity(profile.values);
        profile.xStart = firstX_;
        profile.xStep = (lastX_ - firstX_) / static_cast<double>(static_cast<long long>(count_) - 1);
        finishXPieces(profile, std::move(pieces_), count_, report, threads);
        report.decimalComma = usedComma_;
        if (stopped_) {
            report.stoppedEarly = true;
            report.stopLine = stopLine_;
        }
        report.pairsKept = count_;
        return LoadedProfile{std::move(profile_), std::move(report)};
    }

private:
    Profile profile_;
    std::vector<XPiece> pieces_;
    std::size_t count_ = 0;
    double firstX_ = 0.0;
    double lastX_ = 0.0;
    long long lines_ = 0;  // the number of the line before the next slab's first
    bool usedComma_ = false;
    bool stopped_ = false;
    long long stopLine_ = 0;
};

}  // namespace nuvek::detail
