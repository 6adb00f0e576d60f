#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>

#include "batch/record/Record.h"
#include "batch/record/Recording.h"
#include "batch/record/RowWriter.h"
#include "core/Parallel.h"

namespace nuvek::batch {
namespace {

// Rows wait in memory until this many are there, or the oldest has waited
// this long: a killed run loses at most those and the batch being written,
// and a transaction holds the record's write lock only for the moment it
// takes to write them. Each transaction writes every page of the indexes it
// touched, so rows that come fast (taken from the record) go in large
// batches. They are written on a thread of their own, beside the analysis.
constexpr std::size_t kBatchRows = 4096;
constexpr std::chrono::seconds kBatchAge{1};
constexpr std::size_t kFirstBatch = 256;

std::size_t hashedByLastRun = 0;

// The facts of the very bytes each analysis read, hashed as it read them:
// written on the workers' threads, each input by one, and read on the
// emitting thread once its result has come through the batch's queue. A
// batch that stops early leaves workers that may still finish a file, so
// they hold this as long as they need it.
struct FactsOfBytesRead {
    std::vector<std::size_t> inputOf;  // the input of each path analysed
    std::vector<std::optional<FileFacts>> facts;
    std::vector<char> seen;
    std::atomic<std::size_t> count{0};
};

}  // namespace

std::size_t filesHashed() {
    return hashedByLastRun;
}

struct RecordedBatch::State {
    Record record;
    BatchOptions options;
    bool skipKnown, rehash;
    std::string optionsText;
    std::optional<std::int64_t> runId;
    std::vector<std::optional<FileFacts>> facts;
    std::shared_ptr<FactsOfBytesRead> bytesRead;
    std::vector<std::string> absPaths;
    const std::vector<std::string>* tags = nullptr;
    // For an input whose file is as it was: the row it repeats.
    std::vector<const KnownFile*> unchanged;
    std::vector<RecordedRow> pending;
    RunCounts pendingCounts;
    std::unique_ptr<RowWriter> writer;  // once the run has its row
    std::size_t handedOver = 0;         // rows handed to the writer
    std::chrono::steady_clock::time_point oldestPending;
    std::size_t analysed = 0, fromRecord = 0;
    std::int64_t nextPosition = 0;  // the rows of a surface take a position each
    std::size_t input = 0;          // of the row being emitted

    State(const std::string& target, const BatchOptions& batchOptions, bool skip, bool again)
        : record(target, Record::Mode::Write),
          options(batchOptions),
          skipKnown(skip),
          rehash(again),
          optionsText(batch::optionsText({batchOptions.analysis, batchOptions.read})) {}

    // Of the first 4,096 rows, what is there goes in whenever the writer is
    // idle, from 256 rows on: it starts beside the rows that follow instead
    // of after 4,096 of them. Later batches take 4,096 rows, counted from
    // the start of the run.
    [[nodiscard]] bool earlyBatch() const {
        if (handedOver >= kBatchRows) {
            return false;
        }
        return handedOver + pending.size() >= kBatchRows ||
               (pending.size() >= kFirstBatch && (handedOver == 0 || writer->idle()));
    }

    // The rows waiting handed to the writer.
    void flush() {
        if (pending.empty()) {
            return;
        }
        handedOver += pending.size();
        pending = writer->write(std::move(pending), pendingCounts);
        pendingCounts = {};
    }

    // Every row kept written: the record is this thread's again.
    void commit() {
        flush();
        if (writer) {
            writer->wait();
        }
    }

    // A row written: kept, with the facts of the bytes it came from.
    void keep(std::size_t index, const FileResult& result, RowSource source) {
        RecordedRow row;
        row.position = nextPosition++;
        row.source = source;
        row.absPath = absPaths[index];
        if (tags != nullptr && index < tags->size()) {
            row.tags = (*tags)[index];
        }
        if (const KnownFile* earlier = unchanged[index]) {
            // The earlier row holds the values: a repeat keeps only these.
            row.repeats = std::make_pair(earlier->runId, earlier->row.position);
            row.result.path = result.path;
            row.result.status = result.status;
            row.result.thresholded = result.thresholded;
        } else {
            row.result = result;
            const bool hashedAsRead = bytesRead && source == RowSource::Scored && bytesRead->seen[index] != 0;
            row.facts = hashedAsRead ? bytesRead->facts[index] : facts[index];
            // A file written between its hashing and its analysis: the bytes
            // scored are not those hashed, so the row claims none.
            if (source == RowSource::Scored && row.facts && !hashedAsRead &&
                !unchangedSince(result.path, *row.facts)) {
                row.facts.reset();
            }
            const std::optional<std::string> stated = utcOfDate(result.date);
            row.measured = stated ? *stated : row.facts ? utcOfMtime(*row.facts) : std::string();
        }
        const bool scored = result.status == FileStatus::Scored;
        pendingCounts.scored += scored ? 1 : 0;
        pendingCounts.notScored += scored ? 0 : 1;
        pendingCounts.fromRecord += source == RowSource::Record ? 1 : 0;
        (source == RowSource::Record ? fromRecord : analysed) += 1;
        if (pending.empty()) {
            oldestPending = std::chrono::steady_clock::now();
        }
        pending.push_back(std::move(row));
        if (pending.size() >= kBatchRows || std::chrono::steady_clock::now() - oldestPending >= kBatchAge ||
            earlyBatch()) {
            flush();
        }
    }

    // The mtime to the microsecond, as the record's other times.
    static std::string utcOfMtime(const FileFacts& facts) {
        return facts.mtime.size() == 30 ? facts.mtime.substr(0, 26) + "Z" : facts.mtime;
    }
};

RecordedBatch::RecordedBatch(const std::string& target, const BatchOptions& options, bool skipKnown,
                             bool rehash)
    : state_(std::make_unique<State>(target, options, skipKnown, rehash)) {}

RecordedBatch::~RecordedBatch() = default;

void RecordedBatch::run(const std::vector<std::string>& inputs, const std::vector<std::string>& tags,
                        const Emit& emit, const std::atomic<bool>* stop) {
    State& s = *state_;
    const std::size_t n = inputs.size();
    s.tags = &tags;
    s.absPaths.assign(n, {});
    std::error_code ignored;
    const std::filesystem::path cwd = std::filesystem::current_path(ignored);
    for (std::size_t i = 0; i < n; ++i) {
        if (i != s.options.standardInput) {
            s.absPaths[i] = absoluteNormalised(inputs[i], cwd);
        }
    }

    // Files as they were when the record took their row are known by a
    // stat alone; their bytes are not read.
    s.unchanged.assign(n, nullptr);
    s.facts.assign(n, std::nullopt);
    std::map<std::string, KnownFile, std::less<>> knownFiles;
    std::future<std::int64_t> runStarted;
    // Whatever ends the set-up once the run's row is being added (a refused
    // look-up, a stat or a hash that throws), its number is kept, so that
    // the run is marked failed rather than left running.
    struct KeepStartedRun {
        KeepStartedRun(std::future<std::int64_t>& started_, std::optional<std::int64_t>& runId_)
            : started(started_), runId(runId_) {}
        std::future<std::int64_t>& started;
        std::optional<std::int64_t>& runId;
        KeepStartedRun(const KeepStartedRun&) = delete;
        KeepStartedRun& operator=(const KeepStartedRun&) = delete;
        ~KeepStartedRun() {
            if (started.valid()) {
                try {
                    runId = started.get();
                } catch (...) {
                    // The row was not added: nothing to mark.
                }
            }
        }
    } keepStartedRun{runStarted, s.runId};
    if (s.skipKnown && !s.rehash) {
        std::vector<std::string> wanted;
        for (std::size_t i = 0; i < n; ++i) {
            if (i != s.options.standardInput) {
                wanted.push_back(s.absPaths[i]);
            }
        }
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        // The run's row is added meanwhile where the look-up can read on
        // connections of its own: the first write into a new write-ahead
        // log waits for the disk.
        if (s.record.readsBeside()) {
            runStarted = std::async(std::launch::async, [&s, n] {
                return s.record.startRun(s.optionsText, static_cast<std::int64_t>(n));
            });
        }
        knownFiles = s.record.knownFiles(wanted, s.optionsText, s.options.jobs, runStarted.valid());
        // The stats of many files, on the pool: each input by one thread.
        std::atomic<std::size_t> next{0};
        constexpr std::size_t kPerTake = 64;
        const unsigned threads =
            knownFiles.empty() ? 1 : detail::threadsFor(s.options.jobs, static_cast<double>(n), 256.0);
        detail::runOnThreads(threads, [&] {
            detail::takeUnits(
                next, n,
                [&](std::size_t first) {
                    for (std::size_t i = first; i < std::min(n, first + kPerTake) && !knownFiles.empty();
                         ++i) {
                        const auto found = knownFiles.find(s.absPaths[i]);
                        if (found == knownFiles.end() || i == s.options.standardInput) {
                            continue;
                        }
                        const KnownFile& earlier = found->second;
                        // A row that names its file is taken only where it is named so.
                        if (namesItsFile(earlier.row.result) && earlier.row.result.path != inputs[i]) {
                            continue;
                        }
                        const std::optional<FileFacts> now = statFacts(inputs[i]);
                        if (now && sameFile(*now, *earlier.row.facts)) {
                            s.unchanged[i] = &earlier;
                            s.facts[i] = earlier.row.facts;
                        }
                    }
                },
                kPerTake);
        });
    }
    // Without --skip-known no file's row comes from the record: each file is
    // hashed as its analysis reads it, and read once, but for one too large
    // to be held whole. With it, the files to look up by their bytes are
    // hashed first.
    std::vector<std::string> toHash;
    std::vector<std::size_t> hashedIndex;
    std::vector<std::int64_t> sizes;
    if (!s.skipKnown) {
        sizes = regularFileSizes(inputs, s.options.jobs);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (s.unchanged[i] == nullptr && i != s.options.standardInput &&
            (s.skipKnown || sizes[i] > kSeenFileBytes)) {
            toHash.push_back(inputs[i]);
            hashedIndex.push_back(i);
        }
    }
    std::vector<std::optional<FileFacts>> digests = digestFiles(toHash, s.options.jobs, stop);
    hashedByLastRun = toHash.size();
    for (std::size_t k = 0; k < hashedIndex.size(); ++k) {
        s.facts[hashedIndex[k]] = std::move(digests[k]);
    }
    s.runId = runStarted.valid() ? runStarted.get()
                                 : s.record.startRun(s.optionsText, static_cast<std::int64_t>(n));
    s.writer = std::make_unique<RowWriter>(s.record, *s.runId);
    s.pending.reserve(kBatchRows);

    KnownOutcomes known;
    if (s.skipKnown) {
        std::vector<std::string> sha256s;
        for (const std::size_t i : hashedIndex) {
            if (s.facts[i]) {
                sha256s.push_back(s.facts[i]->sha256);
            }
        }
        known = s.record.knownOutcomes(sha256s, s.optionsText);
    }
    // The inputs to analyse, and for each input the known row it takes instead.
    std::vector<std::size_t> toScore;
    std::vector<const FileResult*> fromRecord(n, nullptr);
    for (std::size_t i = 0; i < n; ++i) {
        if (s.unchanged[i] != nullptr) {
            fromRecord[i] = &s.unchanged[i]->row.result;
        } else if (s.facts[i]) {
            fromRecord[i] = known.find(s.facts[i]->sha256, inputs[i]);
        }
        if (fromRecord[i] == nullptr) {
            toScore.push_back(i);
        }
    }
    std::vector<std::string> paths;
    paths.reserve(toScore.size());
    // Standard input has no facts, so it is always analysed; its position is
    // the one among the inputs analysed.
    BatchOptions scoring = s.options;
    scoring.standardInput = std::nullopt;
    for (const std::size_t i : toScore) {
        if (i == s.options.standardInput) {
            scoring.standardInput = paths.size();
        }
        paths.push_back(inputs[i]);
    }
    s.bytesRead.reset();
    if (!s.skipKnown) {
        auto read = std::make_shared<FactsOfBytesRead>();
        read->inputOf = toScore;
        read->facts.assign(n, std::nullopt);
        read->seen.assign(n, 0);
        scoring.seeBytes = [read](std::size_t k, const std::string& bytes, const FileIdentity& identity) {
            const std::size_t i = read->inputOf[k];
            try {
                read->facts[i] = factsOfBytes(bytes, identity);
            } catch (const std::exception&) {
                read->facts[i].reset();  // the row claims no bytes
            }
            read->seen[i] = 1;
            read->count.fetch_add(1, std::memory_order_relaxed);
        };
        s.bytesRead = read;
    }
    const auto stopped = [stop] {
        return stop != nullptr && stop->load();
    };
    auto deliver = [&](std::size_t index, const FileResult& result, RowSource source) {
        s.input = index;
        if (emit(result, source)) {
            s.keep(index, result, source);
        }
    };
    // The rows taken from the record before input `end`, in order.
    std::size_t next = 0;
    auto knownUpTo = [&](std::size_t end) {
        for (; next < end && !stopped(); ++next) {
            FileResult row = *fromRecord[next];
            row.path = inputs[next];
            row.thresholded = s.options.analysis.thresholded;
            deliver(next, row, RowSource::Record);
        }
    };
    const std::size_t scored = scoreFiles(
        paths, scoring,
        [&](std::size_t analysed, const FileResult& result) {
            const std::size_t index = toScore[analysed];
            knownUpTo(index);
            if (next >= index) {  // the rows before it all delivered
                deliver(index, result, RowSource::Scored);
                next = index + 1;
            }
        },
        stop);
    if (scored == paths.size()) {
        knownUpTo(n);
    }
    if (s.bytesRead) {
        hashedByLastRun += s.bytesRead->count.load();
    }
}

void RecordedBatch::finish(RunState state) {
    State& s = *state_;
    if (!s.runId) {
        return;
    }
    s.commit();
    s.record.finishRun(*s.runId, state);
}

void RecordedBatch::commitRows() {
    if (state_->runId) {
        state_->commit();
    }
}

void RecordedBatch::markFailed() noexcept {
    State& s = *state_;
    s.pending.clear();
    if (!s.runId) {
        return;
    }
    if (s.writer) {
        s.writer->settle();
    }
    try {
        s.record.finishRun(*s.runId, RunState::Failed);
    } catch (const std::exception&) {
        // The record cannot be written at all: the run stays "running".
    }
}

std::size_t RecordedBatch::analysed() const {
    return state_->analysed;
}

std::size_t RecordedBatch::input() const {
    return state_->input;
}

std::size_t RecordedBatch::fromRecord() const {
    return state_->fromRecord;
}

}  // namespace nuvek::batch
