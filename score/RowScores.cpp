// The rows of a surface, each scored as the profile its row gives: read once,
// then shared among threads, a row a thread at a time.
#include "score/RowScores.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "core/Parallel.h"
#include "nuvek/Error.h"
#include "nuvek/Score.h"

namespace nuvek::detail {
namespace {

// Takes the row by value so that its samples can be moved on into the fill. No exception leaves:
// whatever is thrown becomes this row's result, which keeps the fields set up to that point.
FileResult scoreRow(LoadedRow row, const FileResult& common, const BatchOptions& options,
                    const ExecutionOptions& execution) {
    FileResult result = common;
    result.row = row.row;
    try {
        const ReadReport& read = row.loaded.report;
        result.format = formatName(read.format);
        result.units = read.unitsText();
        result.warning = read.warningText();
        for (const auto& [name, value] : read.parameters) {
            if (name == "date") {
                result.date = value;
            }
        }
        // Set before the row is moved from, so that a row whose filling throws still reports the
        // count it was read with; the count after filling replaces it below.
        result.samples = row.loaded.profile.values.size();
        const LoadedProfile loaded = filledProfile(std::move(row), options.read.fill, common.path);
        result.samples = loaded.profile.values.size();
        if (loaded.profile.values.size() >= 2) {
            result.xStep = loaded.profile.xStep;  // fewer samples have no spacing (0 / -1 or 0 / 0)
        }
        if (const std::optional<ReadReport::Fill>& fill = loaded.report.fill) {
            result.filled = fill->filled;
            result.trimmed = fill->trimmedStart + fill->trimmedEnd;
        }
        const ScoreResult scored = score(loaded.profile, options.analysis, execution);
        result.mean = scored.mean;
        result.score = scored.score;
        result.status = FileStatus::Scored;
    } catch (...) {
        return failedResult(std::move(result));
    }
    return result;
}

}  // namespace

// Must be called while an exception is being handled: the bare throw raises that one again to sort
// it by type, and with none in flight it would end the program. Error has its own handler ahead of
// the general one because only it carries a code.
FileResult failedResult(FileResult result) {
    try {
        throw;
    } catch (const Error& error) {
        const bool unreadable =
            error.code() == ErrorCode::CannotOpen || error.code() == ErrorCode::CannotRead;
        result.status = unreadable ? FileStatus::Unreadable : FileStatus::Refused;
        result.message = error.what();
    } catch (const std::exception& error) {
        result.status = FileStatus::Failed;
        result.message = error.what();
    } catch (...) {
        result.status = FileStatus::Failed;
        result.message = "unknown failure";
    }
    // A failed result carries no numbers, while path, row, format and the rest stay for the
    // report.
    result.mean.reset();
    result.score.reset();
    return result;
}

std::vector<FileResult> scoreLoadedRows(LoadedRows rows, const FileResult& common,
                                        const BatchOptions& options, const ExecutionOptions& execution) {
    const std::size_t count = rows.rows.size();
    if (count == 1) {
        return {scoreRow(std::move(rows.rows.front()), common, options, execution)};
    }
    // Sized up front: each thread writes only the slot of the row it took, so the results need no
    // lock and keep the order of the rows.
    std::vector<FileResult> results(count);
    std::atomic<std::size_t> next{0};
    const ExecutionOptions oneThread{1, execution.simd};
    runOnThreads(threadsFor(execution.threads, static_cast<double>(count), 1.0), [&] {
        takeUnits(next, count, [&](std::size_t i) {
            // Each row's memory goes as soon as it is scored.
            results[i] = scoreRow(std::move(rows.rows[i]), common, options, oneThread);
            rows.rows[i] = LoadedRow();
        });
    });
    return results;
}

}  // namespace nuvek::detail

namespace nuvek {

RowsSummary summarizeRows(const std::vector<FileResult>& rows) {
    RowsSummary summary;
    std::vector<double> scores;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FileResult& r = rows[i];
        if (r.status != FileStatus::Scored || !r.score) {
            ++summary.notScored;
            continue;
        }
        ++summary.scored;
        scores.push_back(*r.score);
        // NaN never wins: a comparison with it is false.
        if (!summary.worstIndex || *r.score > *rows[*summary.worstIndex].score) {
            // An index into rows, not into scores, which skips the unscored. Of equal scores the
            // first row stays, as only a greater one replaces it.
            summary.worstIndex = i;
        }
    }
    if (scores.empty()) {
        return summary;
    }
    // Sorting loses which row a score came from, so the worst row is tracked in the loop above.
    std::sort(scores.begin(), scores.end());
    summary.minimum = scores.front();
    summary.maximum = scores.back();
    const std::size_t half = scores.size() / 2;
    // For 1, 2, 4, 9 half is 2 and the median (2 + 4) / 2 = 3; for 1, 2, 9 half is 1 and the
    // median 2.
    summary.median = scores.size() % 2 == 1 ? scores[half] : (scores[half - 1] + scores[half]) / 2.0;
    summary.worstRow = rows[*summary.worstIndex].row;
    return summary;
}

}  // namespace nuvek
