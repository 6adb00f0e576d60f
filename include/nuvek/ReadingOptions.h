#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "nuvek/ReadOptions.h"

namespace nuvek {

// One reading option as every front end names and takes it: the command
// line's flag, Python's keyword and the record's key, the values it takes
// and the words each front end refuses a value with. The command lines, the
// Python module and the record's options text all go through these, so that
// an option or a value is added, named and explained in one place.
struct ReadingOption {
    std::string_view flag;       // "--file-units"
    std::string_view keyword;    // "file_units"
    std::string_view recordKey;  // "file_units"
    std::string_view valueName;  // the value as the command line's help shows it: "U|U,V"
    std::string_view help;       // the command line's help text
    // Sets the option in `read` from a value as the command line and Python
    // give it (Python's whole numbers in decimal); false, `read` as it was or
    // the option unset, for a value it does not take. Null for a flag.
    bool (*parse)(std::string_view text, ReadOptions& read);
    // The command line's refusal of `text`, whole:
    // "--units: \"inch\" is none of m|mm|um|nm".
    std::string (*flagRefusal)(std::string_view text);
    // Python's: "units must be \"m\", \"mm\", \"um\" or \"nm\", not \"inch\"".
    std::string (*keywordRefusal)(std::string_view text);
    // The value as the record's options text writes it; nullopt where the
    // text leaves the option out (see batch/record/RecordOptions.h).
    std::optional<std::string> (*recordText)(const ReadOptions& read);
    // Sets the option from the record's text of it; false for a text the
    // record does not write.
    bool (*fromRecord)(std::string_view text, ReadOptions& read);
};

namespace reading {
extern const ReadingOption format;
extern const ReadingOption columns;
extern const ReadingOption units;
extern const ReadingOption fileUnits;
extern const ReadingOption row;
extern const ReadingOption rows;
extern const ReadingOption fill;
extern const ReadingOption delimiter;
extern const ReadingOption uneven;
extern const ReadingOption strict;
}  // namespace reading

// Every reading option, in the order the command lines list them.
[[nodiscard]] const std::array<const ReadingOption*, 10>& readingOptions();

// The option of a record key, or null.
[[nodiscard]] const ReadingOption* readingOptionOfRecordKey(std::string_view key);

}  // namespace nuvek
