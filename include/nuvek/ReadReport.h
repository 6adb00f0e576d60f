#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nuvek/Profile.h"
#include "nuvek/ReadOptions.h"

namespace nuvek {

// Where reading stopped, and whether the x values were evenly spaced. Reading
// ends quietly at the first pair that does not convert; this tells the caller
// whether anything but white space was left.
struct ReadReport {
    bool stoppedEarly = false;
    long long stopLine = 0;  // 1-based line of the first unread character that is not white space
    std::size_t pairsKept = 0;

    // Only the first and last x count, for xStart and xStep. This is the first
    // pair whose x lies more than half a spacing from its grid position
    // xStart + i * xStep: a missing sample, a duplicated line, unsorted x.
    bool unevenSpacing = false;
    std::size_t unevenPair = 0;  // 1-based
    double unevenX = 0.0;        // that pair's x as read
    double expectedX = 0.0;      // its grid position

    // What the reader found and did. The `xy` reader leaves all of it at its
    // defaults but `format`.
    InputFormat format = InputFormat::Xy;  // the format read, never Auto
    std::string encoding;                  // of a text: "UTF-8", "UTF-8 with BOM", "UTF-16LE", "UTF-16BE"
    std::optional<Delimiter> delimiter;
    bool decimalComma = false;    // a field such as 0,125 was read as 0.125
    bool unitsGiven = false;      // xUnit or heightUnit came from ReadOptions::fileUnits, not the file
    std::size_t headerLines = 0;  // lines before the first row (of the data section, for dektak)
    std::size_t columnCount = 0;  // fields of the first row
    struct Column {
        std::size_t number = 0;  // from 1
        std::string name;        // from the header, "" if none
    };
    std::optional<Column> xColumn, yColumn;  // incremental x (X3P) has no column
    std::optional<long long> countLine;      // a header line holding one integer
    // The units the file declares for its x and its heights, and the unit
    // they were converted to (only with ReadOptions::units).
    std::optional<LengthUnit> xUnit, heightUnit;
    std::optional<LengthUnit> convertedTo;
    // Other things the file says about the measurement, in its order:
    // dektak's scan length and resolution, X3P's feature type and row.
    std::vector<std::pair<std::string, std::string>> parameters;
    // What ReadOptions::fill did: the rule's limit and its counts.
    struct Fill {
        std::size_t maxRun = 0;
        std::size_t filled = 0, trimmedStart = 0, trimmedEnd = 0;
    };
    std::optional<Fill> fill;
    // What the reader let pass and the user should know: an X3P record whose
    // checksum file does not match it, a root element of another name.
    std::vector<std::string> readerWarnings;

    // What a caller should tell the user, one text a warning, without a
    // "Warning: " prefix; empty when the file was read whole.
    [[nodiscard]] std::vector<std::string> warnings() const;
    // The same joined by "; ", as one field of a table; empty when there are none.
    [[nodiscard]] std::string warningText() const;

    // What was found and done, one "name: value" line each, for a report:
    // format, encoding, delimiter, header lines, columns, count line, units,
    // conversion, the parameters and the fill. Only "format: xy" for the xy
    // reader without a fill.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> findings() const;
    // The unit of the profile's lengths as read, for one field of a table: the
    // unit converted to, or the one declared ("um"; "mm/um" when x and heights
    // differ), followed by " (given)" where a unit came from the options, not
    // the file; "" when there is none.
    [[nodiscard]] std::string unitsText() const;
};

// "linear, interior runs of at most K invalid points; F filled, T trimmed
// (S at the start, E at the end)": the fill finding's text.
[[nodiscard]] std::string fillText(const ReadReport::Fill& fill);

struct LoadedProfile {
    Profile profile;
    ReadReport report;
};

}  // namespace nuvek
