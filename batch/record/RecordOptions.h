#pragma once

#include <optional>
#include <string>

#include "nuvek/AnalysisOptions.h"
#include "nuvek/Maths.h"
#include "nuvek/ReadOptions.h"

namespace nuvek::batch {

// The options that change a file's row: how it is analysed and how it is read.
struct RecordedOptions {
    AnalysisOptions analysis;
    ReadOptions read;
    // The elementary functions the scores were made with: this build's for a
    // new run; empty for a run recorded before the record kept them (made
    // with the C library's).
    std::string math = mathName();
};

// The options as the runs table keeps them, one word "key=value" each, always
// all of them and always in this order, so that the same options give the
// same text and --skip-known can compare texts:
//   threshold=no format=auto units=file row=none columns=auto delimiter=auto math=portable
// and after them " file_units=U" (or "U,V") for --file-units and " strict=yes"
// for --strict, each left out otherwise, so that the texts of runs before
// these options were there are the texts of the same options;
// units=file: lengths as the file writes them; row=none: no --row; the
// columns as given to --columns, each name with %, comma, space and control
// characters written as %XX. Then, only when given, rows=all|A-B,... (as
// --rows reads it) and fill=K; math: the build's elementary functions
// (portable or platform), left out for a run recorded without it, so that
// its text stays as it was and --skip-known does not take its rows for
// this build's.
[[nodiscard]] std::string optionsText(const RecordedOptions& options);

// The options of a text: threshold must be there, a reading option left out
// has its default, and math left out is empty. nullopt for a word this program does not know, a value it
// does not read, or a key given twice.
[[nodiscard]] std::optional<RecordedOptions> optionsFromText(const std::string& text);

}  // namespace nuvek::batch
