#pragma once

#include <optional>
#include <string>

#include "nuvek/AnalysisOptions.h"
#include "nuvek/ReadOptions.h"

namespace nuvek::batch {

// The options that change a file's row: how it is analysed and how it is read.
struct RecordedOptions {
    AnalysisOptions analysis;
    ReadOptions read;
};

// The options as the runs table keeps them, one word "key=value" each, always
// all of them and always in this order, so that the same options give the
// same text and --skip-known can compare texts:
//   threshold=no format=auto units=file row=none columns=auto delimiter=auto
// units=file: lengths as the file writes them; row=none: no --row; the
// columns as given to --columns, each name with %, comma, space and control
// characters written as %XX. Then, only when given, rows=all|A-B,... (as
// --rows reads it) and fill=K.
[[nodiscard]] std::string optionsText(const RecordedOptions& options);

// The options of a text: threshold must be there, a reading option left out
// has its default. nullopt for a word this program does not know, a value it
// does not read, or a key given twice.
[[nodiscard]] std::optional<RecordedOptions> optionsFromText(const std::string& text);

}  // namespace nuvek::batch
