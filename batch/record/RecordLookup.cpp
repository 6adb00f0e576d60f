// The record's look-ups before a run: the earlier rows of files known by
// their bytes (--skip-known) or by their path and stat. A look-up of a
// folder's thousands of files is read in shares on several threads.
#include <algorithm>
#include <atomic>
#include <exception>
#include <tuple>

#include "batch/record/Record.h"
#include "batch/record/ScoresTable.h"
#include "core/Parallel.h"
#include "nuvek/ExecutionOptions.h"
#include "nuvek/Version.h"

namespace nuvek::batch {

using scoresTable::kAbsPathColumn;
using scoresTable::kReadColumnCount;
using scoresTable::kReadColumns;
using scoresTable::placeholders;
using scoresTable::rowFrom;

KnownOutcomes Record::knownOutcomes(const std::vector<std::string>& sha256s, const std::string& options) {
    KnownOutcomes known;
    // As many values a query as the back end binds: one look-up for a whole batch of files.
    const std::size_t kPerQuery = std::clamp<std::size_t>(db_->maxValues() - 2, 1, 30000);
    try {
        for (std::size_t start = 0; start < sha256s.size(); start += kPerQuery) {
            const std::size_t n = std::min(kPerQuery, sha256s.size() - start);
            std::vector<Value> values{std::string(kVersion), options};
            for (std::size_t i = 0; i < n; ++i) {
                values.emplace_back(sha256s[start + i]);
            }
            // Only rows of files analysed in their run: a row taken from the
            // record repeats one of those.
            db_->each(std::string("SELECT s.run_id, ") + kReadColumns +
                          " FROM scores s JOIN runs r ON r.run_id = s.run_id"
                          " WHERE r.nuvek_version = ? AND r.options = ? AND s.source = 'scored'"
                          " AND s.status IN ('scored', 'refused') AND s.sha256 IN (" +
                          placeholders(n) + ")",
                      values, [&known](const ResultRow& columns) {
                          RecordedRow row = rowFrom(columns, 1);
                          // The same bytes are the same measurement, made when it was.
                          row.result.date = row.measured;
                          if (wholeRow(row.result) && row.facts) {
                              known.add(row.facts->sha256, row.result);
                          }
                      });
        }
    } catch (const std::exception& error) {
        fail("cannot look up earlier rows", error);
    }
    return known;
}

namespace {

using KnownFiles = std::map<std::string, KnownFile, std::less<>>;

// Of two rows of one path, the later one stays in `known`.
void keepLatest(KnownFiles& known, KnownFiles& more) {
    known.merge(more);
    for (auto& [path, file] : more) {  // the paths `known` holds already
        KnownFile& kept = known.find(path)->second;
        if (std::tie(kept.runId, kept.row.position) < std::tie(file.runId, file.row.position)) {
            kept = std::move(file);
        }
    }
}

// The latest whole row of each of these paths, into `known`; the rows of
// each query read in up to `shares` shares.
void readKnownFiles(Database& db, const std::string* absPaths, std::size_t count, const std::string& options,
                    std::size_t shares, KnownFiles& known) {
    // As many values a query as the back end binds: one look-up for a whole batch of files.
    const std::size_t perQuery = std::clamp<std::size_t>(db.maxValues() - 2, 1, 30000);
    for (std::size_t start = 0; start < count; start += perQuery) {
        const std::size_t n = std::min(perQuery, count - start);
        std::vector<Value> values{std::string(kVersion), options};
        values.reserve(n + 2);
        for (std::size_t i = 0; i < n; ++i) {
            values.emplace_back(absPaths[start + i]);
        }
        // Only rows that hold their values: a row analysed in its run. Of
        // several rows of a path the latest is kept, whatever order they
        // come in (sorting them would cost more than comparing).
        std::vector<KnownFiles> parts(std::max<std::size_t>(shares, 1));
        db.eachInShares(
            std::string("SELECT s.run_id, ") + kReadColumns +
                ", s.device, s.inode FROM scores s JOIN runs r ON r.run_id = s.run_id"
                " WHERE r.nuvek_version = ? AND r.options = ? AND s.source = 'scored'"
                " AND s.status IN ('scored', 'refused') AND s.sha256 IS NOT NULL AND s.device IS NOT NULL"
                " AND s.abs_path IN (" +
                placeholders(n) + ")",
            values, parts.size(), [&parts](std::size_t share, const ResultRow& columns) {
                KnownFiles& part = parts[share];
                const std::int64_t runId = columns.integer(0).value_or(0);
                const std::int64_t position = columns.integer(1).value_or(0);
                const auto found = part.find(columns.text(1 + kAbsPathColumn));
                if (found != part.end() &&
                    std::tie(found->second.runId, found->second.row.position) > std::tie(runId, position)) {
                    return;
                }
                KnownFile file;
                file.runId = runId;
                file.row = rowFrom(columns, 1);
                if (!wholeRow(file.row.result)) {
                    return;
                }
                file.row.facts->device =
                    static_cast<std::uint64_t>(columns.integer(1 + kReadColumnCount).value_or(0));
                file.row.facts->inode =
                    static_cast<std::uint64_t>(columns.integer(2 + kReadColumnCount).value_or(0));
                if (found != part.end()) {
                    found->second = std::move(file);
                } else {
                    std::string path = file.row.absPath;
                    part.emplace(std::move(path), std::move(file));
                }
            });
        for (KnownFiles& part : parts) {
            keepLatest(known, part);
        }
    }
}

// A look-up is split over threads only where each share is this large.
constexpr std::size_t kPathsPerReader = 1536;
constexpr std::size_t kMostReaders = 6;

}  // namespace

std::map<std::string, KnownFile, std::less<>> Record::knownFiles(const std::vector<std::string>& absPaths,
                                                                 const std::string& options, unsigned threads,
                                                                 bool beside) {
    KnownFiles known;
    try {
        // The pool's threads are started for the files' stats anyway.
        const std::size_t processors = threads != 0 ? threads : usableProcessors();
        const std::size_t wanted = std::min<std::size_t>(
            {kMostReaders, processors, std::max<std::size_t>(1, absPaths.size() / kPathsPerReader)});
        // The paths in contiguous shares, each read on a connection of its
        // own; the first on this one, unless it is to stay free.
        std::vector<std::unique_ptr<Database>> readers;
        const std::size_t own = beside ? 0 : 1;
        for (std::size_t k = own; k < wanted; ++k) {
            std::unique_ptr<Database> reader = db_->anotherReader();
            if (!reader) {
                break;
            }
            readers.push_back(std::move(reader));
        }
        if (readers.empty() && own == 0) {
            throw DatabaseError("no other connection to read it on");
        }
        const std::size_t shares = readers.size() + own;
        std::vector<KnownFiles> found(shares);
        std::vector<std::exception_ptr> failures(shares);
        std::atomic<std::size_t> next{0};
        const auto readShare = [&](std::size_t k) {
            const std::size_t first = absPaths.size() * k / shares, last = absPaths.size() * (k + 1) / shares;
            try {
                // A back end without other connections reads its one result in shares.
                readKnownFiles(k < own ? *db_ : *readers[k - own], absPaths.data() + first, last - first,
                               options, shares == 1 ? wanted : 1, found[k]);
            } catch (...) {
                failures[k] = std::current_exception();
            }
        };
        if (shares == 1) {
            readShare(0);
        } else {
            detail::runOnThreads(static_cast<unsigned>(shares),
                                 [&] { detail::takeUnits(next, shares, readShare); });
        }
        for (std::size_t k = 0; k < shares; ++k) {
            if (failures[k]) {
                std::rethrow_exception(failures[k]);
            }
            keepLatest(known, found[k]);
        }
    } catch (const std::exception& error) {
        fail("cannot look up earlier rows", error);
    }
    return known;
}

}  // namespace nuvek::batch
