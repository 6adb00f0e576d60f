#include <chrono>
#include <optional>

#include "batch/record/Record.h"
#include "batch/record/Recording.h"

namespace nuvek::batch {
namespace {

// Rows wait in memory until this many are there, or the oldest has waited
// this long: a killed run loses at most those, and a transaction holds the
// record's write lock only for the moment it takes to write them. Each
// transaction writes every page of the indexes it touched, so rows that come
// fast (taken from the record) go in large batches.
constexpr std::size_t kBatchRows = 4096;
constexpr std::chrono::seconds kBatchAge{1};

}  // namespace

struct RecordedBatch::State {
    Record record;
    BatchOptions options;
    bool skipKnown;
    std::string optionsText;
    std::optional<std::int64_t> runId;
    std::vector<std::optional<FileFacts>> facts;
    std::vector<RecordedRow> pending;
    RunCounts pendingCounts;
    std::chrono::steady_clock::time_point oldestPending;
    std::size_t analysed = 0, fromRecord = 0;
    std::int64_t nextPosition = 0;  // the rows of a surface take a position each
    std::size_t input = 0;          // of the row being emitted

    State(const std::string& target, const BatchOptions& batchOptions, bool skip)
        : record(target, Record::Mode::Write),
          options(batchOptions),
          skipKnown(skip),
          optionsText(batch::optionsText({batchOptions.analysis, batchOptions.read})) {}

    void flush() {
        if (pending.empty()) {
            return;
        }
        record.addRows(*runId, pending, pendingCounts);
        pending.clear();
        pendingCounts = {};
    }

    // A row written: kept, with the facts of the bytes it came from.
    void keep(std::size_t index, const FileResult& result, RowSource source) {
        RecordedRow row;
        row.position = nextPosition++;
        row.result = result;
        row.source = source;
        row.facts = facts[index];
        // A file written between its hashing and its analysis: the bytes
        // scored are not those hashed, so the row claims none.
        if (source == RowSource::Scored && row.facts && !unchangedSince(result.path, *row.facts)) {
            row.facts.reset();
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
        if (pending.size() >= kBatchRows || std::chrono::steady_clock::now() - oldestPending >= kBatchAge) {
            flush();
        }
    }
};

RecordedBatch::RecordedBatch(const std::string& target, const BatchOptions& options, bool skipKnown)
    : state_(std::make_unique<State>(target, options, skipKnown)) {}

RecordedBatch::~RecordedBatch() = default;

void RecordedBatch::run(const std::vector<std::string>& inputs, const Emit& emit,
                        const std::atomic<bool>* stop) {
    State& s = *state_;
    s.facts = digestFiles(inputs, s.options.jobs, stop, s.options.standardInput);
    s.runId = s.record.startRun(s.optionsText, static_cast<std::int64_t>(inputs.size()));

    KnownOutcomes known;
    if (s.skipKnown) {
        std::vector<std::string> digests;
        for (const std::optional<FileFacts>& f : s.facts) {
            if (f) {
                digests.push_back(f->sha256);
            }
        }
        known = s.record.knownOutcomes(digests, s.optionsText);
    }
    // The inputs to analyse, and for each input the known row it takes instead.
    std::vector<std::size_t> toScore;
    std::vector<const FileResult*> fromRecord(inputs.size(), nullptr);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        fromRecord[i] = s.facts[i] ? known.find(s.facts[i]->sha256, inputs[i]) : nullptr;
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
        knownUpTo(inputs.size());
    }
}

void RecordedBatch::finish(RunState state) {
    State& s = *state_;
    if (!s.runId) {
        return;
    }
    s.flush();
    s.record.finishRun(*s.runId, state);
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
