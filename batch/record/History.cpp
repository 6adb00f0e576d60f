// --history PATH: what the record says of one file, oldest first.

#include "batch/record/Record.h"
#include "batch/record/Recording.h"

namespace nuvek::batch {
namespace {

// After the batch table's columns and source: where the bytes and the run were.
const std::vector<std::string> kHistoryColumns = {"source", "sha256",  "size",          "mtime",
                                                  "run_id", "started", "nuvek_version", "options"};

FieldValue optionalField(const std::optional<FileFacts>& facts, const std::string FileFacts::*member) {
    return facts ? FieldValue(*facts.*member) : FieldValue();
}

}  // namespace

std::size_t printHistory(const std::string& target, const std::string& path, RowFormat format,
                         RowSink& sink) {
    Record record(target, Record::Mode::Read);
    const std::optional<FileFacts> now = digestFile(path);
    const std::vector<HistoryRow> rows =
        record.history(path, now ? std::optional<std::string>(now->sha256) : std::nullopt);
    if (!sink.writeHeader(headerLine(format, kHistoryColumns))) {
        throw RecordError(sink.failure());
    }
    for (const HistoryRow& h : rows) {
        const std::optional<FileFacts>& facts = h.row.facts;
        const std::vector<Field> extra = {{"source", std::string(sourceName(h.row.source))},
                                          {"sha256", optionalField(facts, &FileFacts::sha256)},
                                          {"size", facts ? FieldValue(facts->size) : FieldValue()},
                                          {"mtime", optionalField(facts, &FileFacts::mtime)},
                                          {"run_id", h.run.runId},
                                          {"started", h.run.started},
                                          {"nuvek_version", h.run.nuvekVersion},
                                          {"options", h.run.options}};
        if (!sink.writeRow(formatRow(h.row.result, format, extra))) {
            throw RecordError(sink.failure());
        }
    }
    return rows.size();
}

}  // namespace nuvek::batch
