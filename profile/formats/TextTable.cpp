/*
 * Reads a table of delimited numbers: lines are searched until one parses as a row, which fixes
 * the delimiter and the column count, and the lines before it are then searched for names, units
 * and a count. The first few rows are held back while the x and y columns are chosen, from the
 * caller's options, the names or the look of an index column. The remaining rows go to the pool if
 * the reader can hand over its text, or one at a time to a ProfileBuilder. Before the first row a
 * line with a NUL byte or too many bytes throws; after it, such a line, or one that is no row,
 * ends the table and the report notes where.
 */
#include "profile/formats/TextTable.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "nuvek/Error.h"
#include "profile/formats/LengthUnits.h"
#include "profile/formats/ProfileBuilder.h"
#include "profile/formats/TextLines.h"

namespace nuvek::detail {
namespace {

// Rows looked at to tell an index column from x.
constexpr std::size_t kIndexRows = 5;

// After readHeader, `units` has an entry for each column, while `names` is either empty or as long
// as the columns, so it must be tested for empty before it is indexed.
struct Header {
    std::vector<std::string> names;                // one per column, or none
    std::vector<std::optional<LengthUnit>> units;  // one per column
    std::optional<long long> count;
};

// A count must be the only field of its line and a whole number to its last character: "600" and
// "+600" pass, "600.0" stops at the point and is refused, and so is a value too large for long
// long.
std::optional<long long> integerLine(const std::vector<std::string_view>& fields) {
    if (fields.size() != 1) {
        return std::nullopt;
    }
    std::string_view text = fields[0];
    // from_chars does not take a leading plus sign.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// True for a bare unit word, and for a field whose unit, once removed, leaves no name behind.
bool isUnitField(std::string_view field) {
    return unitWord(field) || (unitOfName(field) && nameWithoutUnit(field).empty());
}

// The header lines nearest the data win: a count line, a line of units and a
// line of names with as many fields as the rows.
Header readHeader(const std::vector<KeptLine>& lines, Delimiter delimiter, std::size_t columns) {
    Header header;
    bool haveUnitsLine = false;
    std::vector<std::optional<LengthUnit>> unitsLine(columns);
    // Walks from the line just above the rows up to the top, so the first line found of each kind
    // is the nearest one and later finds do not replace it.
    for (std::size_t i = lines.size(); i-- > 0;) {
        const std::string_view line = lines[i].text;
        if (isBlank(line)) {
            continue;
        }
        std::vector<std::string_view> fields = splitFields(line, delimiter);
        // Tested before the number of fields, since a count has one field and a row at least two;
        // the test below would skip it.
        if (const std::optional<long long> count = integerLine(fields)) {
            header.count = header.count ? header.count : count;
            continue;
        }
        // Names may be spaced out even where the rows use another delimiter: "X Z" above "0,1.5"
        // has one field under comma and two under white space.
        if (fields.size() != columns) {
            fields = splitFields(line, Delimiter::Whitespace);
        }
        if (fields.size() != columns) {
            continue;
        }
        if (std::all_of(fields.begin(), fields.end(), isUnitField)) {
            // A second line of units further up is dropped here; it must not fall through and be
            // taken for the names.
            if (!haveUnitsLine) {
                haveUnitsLine = true;
                std::transform(fields.begin(), fields.end(), unitsLine.begin(), unitOfName);
            }
        } else if (header.names.empty()) {
            header.names.assign(fields.begin(), fields.end());
        }
    }
    header.units.resize(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        // A line of units decides for all columns at once: where it gives none for a column, the
        // unit in that column's name is not used instead.
        header.units[c] = haveUnitsLine          ? unitsLine[c]
                          : header.names.empty() ? std::nullopt
                                                 : unitOfName(header.names[c]);
    }
    return header;
}

// Lists the columns for error messages, as in `1 "X", 2 "Z"`, or just `1, 2` without names. The
// numbers start at 1, as resolve accepts them.
std::string columnList(const Header& header, std::size_t columns) {
    std::string text;
    for (std::size_t c = 0; c < columns; ++c) {
        text += (c == 0 ? "" : ", ") + std::to_string(c + 1);
        if (!header.names.empty()) {
            text += " \"" + header.names[c] + "\"";
        }
    }
    return text;
}

bool startsWithAny(const std::string& name, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

// Only the beginning has to match, and the comparison is case-sensitive, so these tests are meant
// for names from nameWithoutUnit and not for raw header text.
bool isXName(const std::string& bare) {
    return startsWithAny(bare, {"x", "lateral"});
}
bool isYName(const std::string& bare) {
    return startsWithAny(bare, {"y", "z", "height"});
}

// Column indices from 0. The defaults are the answer for a table of two columns, whatever its
// names.
struct Choice {
    std::size_t x = 0;
    std::size_t y = 1;
};

// The first column counts from 0 or 1 in steps of 1.
bool countsRows(const std::vector<std::vector<double>>& rows) {
    // One row cannot show a step, and a table that starts at 0 or 1 would otherwise pass for a
    // counted one.
    if (rows.size() < 2) {
        return false;
    }
    const double base = rows[0][0];
    if (base != 0.0 && base != 1.0) {
        return false;
    }
    // 1, 2, 3 counts and 1, 2, 4 does not. Comparing doubles exactly is right here, because small
    // whole numbers have exact values.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r][0] != base + static_cast<double>(r)) {
            return false;
        }
    }
    return true;
}

// Settles which columns are x and y, either from the caller's wish or from names and first rows,
// and throws ColumnsUnclear rather than guess. It keeps references to the header and the file
// name, so both must outlive it.
class ColumnChooser {
public:
    ColumnChooser(const Header& header, std::size_t columns, const std::string& name)
        : header_(header), columns_(columns), name_(name) {
        for (std::size_t c = 0; c < columns; ++c) {
            // Without names these are empty strings, which match neither an x nor a y name, so
            // byName then finds nothing.
            bare_.push_back(header.names.empty() ? std::string() : nameWithoutUnit(header.names[c]));
        }
    }

    Choice given(const ColumnChoice& choice) const { return {resolve(choice.x), resolve(choice.y)}; }

    // Goes from the surest sign to the weakest: two columns need no choice, then the names are
    // tried on all columns, then a leading index column is set aside and the rest tried again.
    Choice found(const std::vector<std::vector<double>>& firstRows) const {
        if (columns_ == 2) {
            return {};
        }
        std::vector<std::size_t> candidates;
        for (std::size_t c = 0; c < columns_; ++c) {
            candidates.push_back(c);
        }
        if (const std::optional<Choice> named = byName(candidates)) {
            return *named;
        }
        const std::string& first = bare_[0];
        const bool namedIndex = first == "index" || first == "#" || first == "i" || first == "n";
        // A first column named as x stays in the running even if it runs 0, 1, 2, as an x in steps
        // of 1 looks just like an index.
        if (!isXName(first) && (namedIndex || countsRows(firstRows))) {
            candidates.erase(candidates.begin());
            if (candidates.size() == 2) {
                return {candidates[0], candidates[1]};
            }
            // Worth a second try, because the dropped column may have caused the doubt: with names
            // "y", "x", "z", "w" and a counting first column, two y names compete at first, and
            // afterwards only "x" and "z" match.
            if (const std::optional<Choice> named = byName(candidates)) {
                return *named;
            }
        }
        throw Error(ErrorCode::ColumnsUnclear,
                    "Profile file " + name_ + " has " + std::to_string(columns_) + " columns (" +
                        columnList(header_, columns_) +
                        ") and which are x and y is not clear: choose them with --columns X,Y",
                    name_, {ErrorOption::Columns});
    }

private:
    // Gives a choice only when exactly one candidate is named as x and one as y; "x", "y", "z" has
    // two for the height and so gives none.
    std::optional<Choice> byName(const std::vector<std::size_t>& candidates) const {
        std::vector<std::size_t> xs;
        std::vector<std::size_t> ys;
        for (const std::size_t c : candidates) {
            if (isXName(bare_[c])) {
                xs.push_back(c);
            } else if (isYName(bare_[c])) {
                ys.push_back(c);
            }
        }
        if (xs.size() == 1 && ys.size() == 1) {
            return Choice{xs[0], ys[0]};
        }
        return std::nullopt;
    }

    // Turns a wanted column into an index from 0. Text that is wholly a number is taken as a
    // position and not as a name: with three columns "3" gives 2, while "0" and "4" throw even if
    // a header has such a name.
    std::size_t resolve(const std::string& wanted) const {
        std::size_t number = 0;
        const auto [end, error] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), number);
        if (error == std::errc() && end == wanted.data() + wanted.size()) {
            if (number >= 1 && number <= columns_) {
                return number - 1;
            }
        } else if (!header_.names.empty()) {
            const std::string bare = nameWithoutUnit(wanted);
            // Exact names are tried over all columns before names without units, so an exact match
            // further right beats a looser one further left. Among equals the leftmost wins.
            for (std::size_t c = 0; c < columns_; ++c) {
                if (header_.names[c] == wanted) {
                    return c;
                }
            }
            for (std::size_t c = 0; c < columns_; ++c) {
                if (nameWithoutUnit(header_.names[c]) == bare || bare_[c] == bare) {
                    return c;
                }
            }
        }
        throw Error(ErrorCode::ColumnsUnclear,
                    "Profile file " + name_ + " has no column \"" + wanted + "\": its columns are " +
                        columnList(header_, columns_),
                    name_);
    }

    const Header& header_;
    std::size_t columns_;
    const std::string& name_;
    std::vector<std::string> bare_;
};

ReadReport::Column columnOf(const Header& header, std::size_t c) {
    return {c + 1, header.names.empty() ? std::string() : header.names[c]};
}

// The finest digit each column of a row is written to, into `lastDigits`.
void noteLastDigits(std::string_view row, Delimiter delimiter, std::vector<int>& lastDigits) {
    const std::vector<std::string_view> fields = splitFields(row, delimiter);
    for (std::size_t c = 0; c < fields.size() && c < lastDigits.size(); ++c) {
        // The entries start at 0 and can only fall: exponents -1, -3 and -2 in turn leave -3. A
        // field without an exponent counts as 0 and changes nothing.
        lastDigits[c] = std::min(lastDigits[c], lastDigitExponent(fields[c]).value_or(0));
    }
}

// The kept lines first, then the reader's.
class TableLines {
public:
    TableLines(LineReader& reader, std::vector<KeptLine> kept) : reader_(reader), kept_(std::move(kept)) {}

    bool next(TextLine& line) {
        // Kept lines were already taken from the reader, so they have to be used up before it is
        // asked for more, or the rows would come out of order.
        if (nextKept_ < kept_.size()) {
            const KeptLine& kept = kept_[nextKept_++];
            line = TextLine{kept.text, kept.number, false, false};
            return true;
        }
        return reader_.next(line);
    }
    // Whether the next line is the reader's.
    [[nodiscard]] bool onReader() const { return nextKept_ == kept_.size(); }

private:
    LineReader& reader_;
    std::vector<KeptLine> kept_;
    std::size_t nextKept_ = 0;
};

}  // namespace

// Used only before the first row of numbers; a NUL byte further down ends the table without an
// error.
void refuseNulLine(const std::string& name, std::size_t line) {
    throw Error(
        ErrorCode::NoData,
        "Profile file " + name + " is not a text of rows: line " + std::to_string(line) + " holds a NUL byte",
        name);
}

void refuseLongLine(const std::string& name, std::size_t line) {
    throw Error(ErrorCode::NoData,
                "Profile file " + name + " has a line " + std::to_string(line) + " longer than " +
                    std::to_string(kMaxLineBytes) + " bytes before its first row of numbers",
                name);
}

LoadedProfile readTable(LineReader& reader, std::vector<KeptLine> kept, std::size_t firstNumber,
                        const std::string& name, const ReadOptions& options, ReadReport report,
                        const TablePool& pool, std::optional<StatedGrid> stated) {
    TableLines lines(reader, std::move(kept));
    report.encoding = reader.encoding();
    // The first row of numbers, within the header's bound, fixes the delimiter.
    std::vector<KeptLine> header;
    std::size_t headerStart = 0;  // the first line that is not white space
    std::optional<Delimiter> delimiter;
    TextLine line;
    bool beyondBound = false;
    while (lines.next(line)) {
        if (line.nul) {
            refuseNulLine(name, line.number);
        }
        if (line.tooLong) {
            refuseLongLine(name, line.number);
        }
        // Blank lines are skipped only until the header starts; later ones are kept as header
        // lines and count against the bound.
        if (headerStart == 0 && isBlank(line.text)) {
            continue;
        }
        headerStart = headerStart == 0 ? line.number : headerStart;
        if (line.number - headerStart > kMaxHeaderLines) {
            beyondBound = true;
            break;
        }
        // Leaves `line` on the first row, which the code after the loop relies on; a line that is
        // no row leaves `delimiter` empty.
        if ((delimiter = rowDelimiter(line.text, options.delimiter))) {
            break;
        }
        header.push_back(KeptLine{std::string(line.text), line.number});
    }
    if (!delimiter) {
        const std::string with =
            options.delimiter ? std::string(" separated by ") + delimiterName(*options.delimiter) : "";
        throw Error(ErrorCode::NoData,
                    beyondBound
                        ? "Profile file " + name + " has no row of numbers" + with +
                              " after a header of at most " + std::to_string(kMaxHeaderLines) + " lines"
                        : "Profile file " + name + " has no rows of numbers" + with,
                    name);
    }
    // Copied because nextRow reads on into the same `line`.
    const std::string firstRow(line.text);
    // Fixes the width of the table: a later row with more or fewer fields ends the reading.
    const std::size_t columns = splitFields(firstRow, *delimiter).size();
    const Header parsed = readHeader(header, *delimiter, columns);
    report.delimiter = delimiter;
    report.headerLines = line.number - firstNumber;
    report.columnCount = columns;
    report.countLine = parsed.count;

    // The first rows tell an index column from x; then the rest streams.
    std::vector<std::vector<double>> firstRows;
    std::vector<double> numbers;
    bool usedComma = false;
    bool ended = false;
    // Of a stylus export, the digits its x are written to.
    std::vector<int> lastDigits(columns, 0);
    // Leaves the next row in `numbers` and skips blank lines between rows. False means either that
    // the lines ran out (`ended`) or that a line was not a row (`stoppedEarly`); it must not be
    // called again after either, as it would read on past the stop.
    auto nextRow = [&]() {
        while (lines.next(line)) {
            if (!line.nul && !line.tooLong && isBlank(line.text)) {
                continue;
            }
            if (line.nul || line.tooLong || !tableRow(line.text, *delimiter, columns, numbers, usedComma)) {
                report.stoppedEarly = true;
                report.stopLine = static_cast<long long>(line.number);
                return false;
            }
            if (stated) {
                noteLastDigits(line.text, *delimiter, lastDigits);
            }
            return true;
        }
        ended = true;
        return false;
    };
    (void)tableRow(firstRow, *delimiter, columns, numbers, usedComma);
    if (stated) {
        noteLastDigits(firstRow, *delimiter, lastDigits);
    }
    firstRows.push_back(numbers);
    // The size is tested first, so that no row is read and then lost once enough are held.
    while (firstRows.size() < kIndexRows && nextRow()) {
        firstRows.push_back(numbers);
    }
    const ColumnChooser chooser(parsed, columns, name);
    const Choice choice = options.columns ? chooser.given(*options.columns) : chooser.found(firstRows);
    report.xColumn = columnOf(parsed, choice.x);
    report.yColumn = columnOf(parsed, choice.y);
    report.xUnit = parsed.units[choice.x];
    report.heightUnit = parsed.units[choice.y];

    // Comes after the units of the chosen columns are in the report, which is one of the inputs
    // here.
    const AxisScales scales = scalesFor(options, report, name);
    // A stylus export's rows stay on the loop: its scans are short, and the
    // loop notes the digits of its x for the grid it states.
    if (!ended && !report.stoppedEarly && !pool.lineByLine && lines.onReader() && !stated &&
        report.format != InputFormat::Dektak) {
        // The rest is the reader's text alone, so the kept lines must be used up first, or rows
        // among them would be missing from the profile. If the reader has nothing to hand over,
        // the loop below reads on.
        if (const std::optional<LineReaderRest> rest = reader.takeRest()) {
            const RowShape shape{*delimiter, columns, choice.x, choice.y, scales};
            return readRowsOnPool(*rest, shape, firstRows, usedComma, std::move(report), name, pool);
        }
    }
    ProfileBuilder builder(scales);
    // These rows waited for the choice of columns and go in first, to keep the order of the file.
    for (const std::vector<double>& row : firstRows) {
        builder.add(row[choice.x], row[choice.y]);
    }
    // The flags are tested before nextRow, since the first rows may already have met the end or a
    // stop.
    while (!ended && !report.stoppedEarly && nextRow()) {
        builder.add(numbers[choice.x], numbers[choice.y]);
    }
    report.decimalComma = usedComma;
    if (stated) {
        // Has to wait for the last row, because any row may have lowered the finest digit of x,
        // and has to precede finish, which makes the profile.
        builder.expectStated(*stated, lastDigits[choice.x], report.xUnit);
    }
    return builder.finish(std::move(report));
}

}  // namespace nuvek::detail
