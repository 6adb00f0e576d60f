// --verify: the promise that the same bytes give the same score, to the last
// bit, checked against everything the record holds.

#include <sys/stat.h>

#include <bit>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "batch/record/Record.h"
#include "batch/record/Recording.h"
#include "nuvek/Version.h"

namespace nuvek::batch {
namespace {

const std::vector<std::string> kDifferenceColumns = {"path",
                                                     "sha256",
                                                     "options",
                                                     "recorded_version",
                                                     "recorded_mean_exact",
                                                     "recorded_score_exact",
                                                     "version",
                                                     "status",
                                                     "mean_exact",
                                                     "score_exact",
                                                     "row"};

bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// One file as recorded: its path, its bytes and the options it was scored
// with, and every distinct score the record holds for them.
struct RecordedFile {
    std::string path, sha256, options;
    std::optional<std::size_t> row;  // of a surface: scored again on its own
    std::vector<const RecordedScore*> scores;
};

}  // namespace

int verifyRecord(const std::string& target, const BatchOptions& options, RowFormat format, RowSink& sink,
                 const std::atomic<bool>* stop) {
    Record record(target, Record::Mode::Read);
    const std::vector<RecordedScore> scores = record.recordedScores();
    std::vector<RecordedFile> files;
    for (const RecordedScore& s : scores) {
        if (files.empty() || files.back().path != s.path || files.back().sha256 != s.sha256 ||
            files.back().options != s.options || files.back().row != s.row) {
            files.push_back({s.path, s.sha256, s.options, s.row, {}});
        }
        files.back().scores.push_back(&s);
    }

    // Each path is hashed once, however many recorded versions of it there are.
    std::vector<std::string> paths;
    for (const RecordedFile& f : files) {
        if (paths.empty() || paths.back() != f.path) {
            paths.push_back(f.path);
        }
    }
    const std::vector<std::optional<FileFacts>> digests = digestFiles(paths, options.jobs);
    std::map<std::string, const std::optional<FileFacts>*> digestOf;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        digestOf[paths[i]] = &digests[i];
    }

    std::size_t missing = 0, changed = 0, unknownOptions = 0;
    // The files to score again, by the options they were scored with and
    // the row of a surface (each row alone gives the bits it had among the others).
    std::map<std::pair<std::string, std::optional<std::size_t>>, std::vector<const RecordedFile*>> toCheck;
    for (const RecordedFile& f : files) {
        const std::optional<FileFacts>& now = *digestOf.at(f.path);
        if (!now) {
            (exists(f.path) ? changed : missing) += 1;  // a folder or a pipe now: not the recorded bytes
        } else if (now->sha256 != f.sha256) {
            ++changed;
        } else if (!optionsFromText(f.options)) {
            ++unknownOptions;
        } else {
            toCheck[{f.options, f.row}].push_back(&f);
        }
    }

    if (!sink.writeHeader(tableHeader(kDifferenceColumns, format))) {
        throw RecordError(sink.failure());
    }
    std::size_t checked = 0, different = 0;
    for (const auto& entry : toCheck) {
        const std::vector<const RecordedFile*>& group = entry.second;
        // The recorded options, the reading options included; the jobs of this run.
        const RecordedOptions recorded = *optionsFromText(entry.first.first);
        BatchOptions again = options;
        again.analysis = recorded.analysis;
        again.read = recorded.read;
        if (entry.first.second) {
            again.read.rows.reset();
            again.read.row = entry.first.second;
        }
        std::vector<std::string> groupPaths;
        groupPaths.reserve(group.size());
        for (const RecordedFile* f : group) {
            groupPaths.push_back(f->path);
        }
        std::size_t at = 0;
        scoreFiles(
            groupPaths, again,
            [&](const FileResult& now) {
                const RecordedFile& f = *group[at++];
                ++checked;
                bool differs = false;
                for (const RecordedScore* s : f.scores) {
                    const bool same = now.status == FileStatus::Scored && sameBits(*now.mean, s->mean) &&
                                      sameBits(*now.score, s->score);
                    if (same) {
                        continue;
                    }
                    differs = true;
                    const std::vector<Field> fields = {
                        {"path", f.path},
                        {"sha256", f.sha256},
                        {"options", f.options},
                        {"recorded_version", s->nuvekVersion},
                        {"recorded_mean_exact", s->mean},
                        {"recorded_score_exact", s->score},
                        {"version", std::string(kVersion)},
                        {"status", std::string(statusName(now.status))},
                        {"mean_exact", now.mean ? FieldValue(*now.mean) : FieldValue()},
                        {"score_exact", now.score ? FieldValue(*now.score) : FieldValue()},
                        {"row", f.row ? FieldValue(static_cast<std::int64_t>(*f.row)) : FieldValue()}};
                    if (!sink.writeRow(tableRow(fields, format))) {
                        throw RecordError(sink.failure());
                    }
                }
                different += differs ? 1 : 0;
            },
            stop);
        if (stop != nullptr && stop->load()) {
            break;
        }
    }
    std::cerr << "nuvek-batch: verified the record " << record.shown() << ": " << checked << " checked, "
              << missing << " missing, " << changed << " changed on disk, " << different << " different";
    if (unknownOptions > 0) {
        std::cerr << ", " << unknownOptions << " with options this nuvek-batch does not know";
    }
    std::cerr << std::endl;
    return different > 0 ? 1 : 0;
}

}  // namespace nuvek::batch
