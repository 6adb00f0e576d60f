// --history PATH: what the record says of one file, oldest first.

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "batch/record/Record.h"
#include "batch/record/Recording.h"

namespace nuvek::batch {
namespace {

// After the batch table's columns and source: where the bytes and the run
// were, then a tag.KEY column for every tag of the rows, keys sorted.
const std::vector<std::string> kHistoryColumns = {"source",   "sha256",        "size",   "mtime",
                                                  "abs_path", "measured",      "run_id", "started",
                                                  "host",     "nuvek_version", "options"};

// Takes the text fact to read as a pointer to member, so the same code serves sha256 and mtime. A
// row without facts gives an empty field.
FieldValue optionalField(const std::optional<FileFacts>& facts, const std::string FileFacts::*member) {
    return facts ? FieldValue(*facts.*member) : FieldValue();
}

FieldValue textField(const std::string& text) {
    return text.empty() ? FieldValue() : FieldValue(text);
}

// The tags of a row; none for a text that is no JSON object of texts.
std::map<std::string, std::string> tagsOf(const std::string& json) {
    std::map<std::string, std::string> tags;
    if (json.empty()) {
        return tags;
    }
    // With exceptions turned off, a broken text parses to a discarded value. That is no object, so
    // the row ends up with no tags and the history goes on.
    const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_object()) {
        for (const auto& [key, value] : parsed.items()) {
            // A number, list or nested object under a key is skipped, while the text entries
            // beside it are kept.
            if (value.is_string()) {
                tags.emplace(key, value.get<std::string>());
            }
        }
    }
    return tags;
}

}  // namespace

// Returns the number of rows written. With no match that is 0, and the header is still written.
std::size_t printHistory(const std::string& target, const std::string& path, RowFormat format,
                         RowSink& sink) {
    Record record(target, Record::Mode::Read);
    // The digest of the file as it is now also finds rows of the same bytes recorded under another
    // path. If the file cannot be read, only the paths are matched.
    const std::optional<FileFacts> now = digestFile(path);
    const std::vector<HistoryRow> rows = record.history(
        absoluteNormalised(path), path, now ? std::optional<std::string>(now->sha256) : std::nullopt);
    std::vector<std::map<std::string, std::string>> tags;
    // The header needs every tag key, so all rows are gone through before anything is written.
    // Rows tagged {b} and {a, b} give the columns tag.a and tag.b, each once and sorted.
    std::set<std::string> keys;
    for (const HistoryRow& h : rows) {
        tags.push_back(tagsOf(h.row.tags));
        for (const auto& entry : tags.back()) {
            keys.insert(entry.first);
        }
    }
    std::vector<std::string> columns = kHistoryColumns;
    for (const std::string& key : keys) {
        columns.push_back("tag." + key);
    }
    if (!sink.writeHeader(headerLine(format, columns))) {
        throw RecordError(sink.failure());
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const HistoryRow& h = rows[r];
        const std::optional<FileFacts>& facts = h.row.facts;
        // Same names and order as kHistoryColumns: change both together, or values no longer stand
        // under their headings.
        std::vector<Field> extra = {{"source", std::string(sourceName(h.row.source))},
                                    {"sha256", optionalField(facts, &FileFacts::sha256)},
                                    {"size", facts ? FieldValue(facts->size) : FieldValue()},
                                    {"mtime", optionalField(facts, &FileFacts::mtime)},
                                    {"abs_path", textField(h.row.absPath)},
                                    {"measured", textField(h.row.measured)},
                                    {"run_id", h.run.runId},
                                    {"started", h.run.started},
                                    {"host", h.run.host},
                                    {"nuvek_version", h.run.nuvekVersion},
                                    {"options", h.run.options}};
        // Goes through the keys of all rows, not just this row's, so that each row has as many
        // fields as the header; a tag this row lacks is left empty.
        for (const std::string& key : keys) {
            const auto found = tags[r].find(key);
            extra.push_back(
                {"tag." + key, found != tags[r].end() ? FieldValue(found->second) : FieldValue()});
        }
        if (!sink.writeRow(formatRow(h.row.result, format, extra))) {
            throw RecordError(sink.failure());
        }
    }
    return rows.size();
}

}  // namespace nuvek::batch
