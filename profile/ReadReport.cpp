/*
 * Puts what a reader noted about one file into words. warnings() lists the things that went
 * differently from what was expected, and warningText() joins them into one line. findings() gives
 * name and value pairs in a fixed order, adding a row only where there is something to tell, and
 * unitsText() shortens the units to one label. Nothing here changes the report, so the texts can
 * be asked for repeatedly.
 */
#include "nuvek/ReadReport.h"

#include <string>

#include "nuvek/NumberText.h"

namespace nuvek {
namespace {

// Column 2 named depth reads 2 "depth"; without a name it is the number alone.
std::string columnText(const ReadReport::Column& column) {
    return std::to_string(column.number) + (column.name.empty() ? "" : " \"" + column.name + "\"");
}

}  // namespace

// With maxRun 5, 3 points filled, 2 trimmed at the start and 1 at the end, the text says "at most
// 5", "3 filled" and "3 trimmed", then the two parts of that sum.
std::string fillText(const ReadReport::Fill& fill) {
    const std::size_t trimmed = fill.trimmedStart + fill.trimmedEnd;
    return "linear, interior runs of at most " + std::to_string(fill.maxRun) + " invalid points; " +
           std::to_string(fill.filled) + " filled, " + std::to_string(trimmed) + " trimmed (" +
           std::to_string(fill.trimmedStart) + " at the start, " + std::to_string(fill.trimmedEnd) +
           " at the end)";
}

std::vector<std::string> ReadReport::warnings() const {
    // A copy, so the reader's own warnings come first and the stored list does not grow with every
    // call.
    std::vector<std::string> texts = readerWarnings;
    if (stoppedEarly) {
        texts.push_back("profile reading stopped at line " + std::to_string(stopLine) + ": kept " +
                        std::to_string(pairsKept) + " pairs, ignored the rest of the file");
    }
    if (unevenSpacing) {
        texts.push_back("profile x values are not evenly spaced: pair " + std::to_string(unevenPair) +
                        " has x = " + shortestDecimal(unevenX) + ", expected " + shortestDecimal(expectedX));
    }
    // The sign is tested before the cast, which would turn a negative count into a huge unsigned
    // number. A count of 100 with 98 pairs kept gives a warning; an absent count line gives none.
    if (countLine && (*countLine < 0 || static_cast<std::size_t>(*countLine) != pairsKept)) {
        texts.push_back("the header's count line says " + std::to_string(*countLine) + " rows, but " +
                        std::to_string(pairsKept) + " were read");
    }
    return texts;
}

std::string ReadReport::warningText() const {
    std::string all;
    for (const std::string& text : warnings()) {
        // The separator goes before each text but the first, so the result has none at either end
        // and is empty without warnings.
        all += all.empty() ? text : "; " + text;
    }
    return all;
}

std::vector<std::pair<std::string, std::string>> ReadReport::findings() const {
    std::vector<std::pair<std::string, std::string>> found{{"format", formatName(format)}};
    if (!encoding.empty()) {
        found.emplace_back("encoding", encoding);
    }
    if (delimiter) {
        found.emplace_back("delimiter", std::string(delimiterName(*delimiter)) +
                                            (decimalComma ? ", with a decimal comma" : ""));
    }
    if (format == InputFormat::Text || format == InputFormat::Dektak) {
        found.emplace_back("header lines", std::to_string(headerLines));
    }
    if (columnCount > 0) {
        found.emplace_back("columns", std::to_string(columnCount));
    }
    if (xColumn) {
        found.emplace_back("x column", columnText(*xColumn));
    }
    if (yColumn) {
        found.emplace_back("height column", columnText(*yColumn));
    }
    if (countLine) {
        found.emplace_back("count line", std::to_string(*countLine));
    }
    // An Xy file gets neither a units nor a conversion row. For the other formats both appear even
    // when nothing was declared, and then say so.
    if (format != InputFormat::Xy) {
        auto unit = [](const std::optional<LengthUnit>& u) {
            return u ? unitName(*u) : "none declared";
        };
        found.emplace_back("units", std::string("x ") + unit(xUnit) + ", heights " + unit(heightUnit) +
                                        (unitsGiven ? ", given for the file" : ""));
        found.emplace_back("conversion", convertedTo ? std::string("to ") + unitName(*convertedTo)
                                                     : std::string("none, lengths as written"));
    }
    found.insert(found.end(), parameters.begin(), parameters.end());
    if (fill) {
        found.emplace_back("fill", fillText(*fill));
    }
    return found;
}

// The unit converted to wins over those declared, since the lengths are now in it. Otherwise equal
// units give one word, and x in mm with heights in um gives "mm/um". If only one is known the
// other side of the slash stays blank, as in "mm/". With no unit at all the text is empty, even if
// unitsGiven is set.
std::string ReadReport::unitsText() const {
    const std::string given = unitsGiven ? " (given)" : "";
    if (convertedTo) {
        return unitName(*convertedTo) + given;
    }
    if (!xUnit && !heightUnit) {
        return {};
    }
    if (xUnit && heightUnit && *xUnit == *heightUnit) {
        return unitName(*xUnit) + given;
    }
    return std::string(xUnit ? unitName(*xUnit) : "") + "/" + (heightUnit ? unitName(*heightUnit) : "") +
           given;
}

}  // namespace nuvek
