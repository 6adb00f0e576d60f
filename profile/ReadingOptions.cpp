/*
 * Defines the options that steer how profiles are read, and the list through which other code
 * finds them. An option joins its names and help text to functions that work on ReadOptions: one
 * stores a given text and tells whether it was understood, two word the refusal, one writes the
 * current choice for the record, and the last reads that text back. An empty result from a record
 * writer leaves the option out of the record. Several record readers accept only the exact
 * spelling their writer produces, which is narrower than what a user may give.
 */
#include "nuvek/ReadingOptions.h"

#include <charconv>
#include <cstddef>

namespace nuvek {
namespace {

// Appended piece by piece: GCC 12 at -O3 warns of an overlap that cannot
// happen in a chained operator+ on a string literal.
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (const std::string_view piece : pieces) {
        text += piece;
    }
    return text;
}

// Accepts a text only if from_chars uses all of it without error. For an unsigned type it takes no
// sign and skips no blanks, so "-1", "+1", " 1" and "1x" are refused, as is a number too large for
// std::size_t. Leading zeros pass: "007" is 7.
std::optional<std::size_t> wholeNumber(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

constexpr const char* kHexDigits = "0123456789ABCDEF";

// A column name inside one word of the record's text: the bytes that would
// end the word or split the pair, and % itself, as %XX.
std::string escapedName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        // Where char is signed, a byte such as 0xC3 would be negative: it would pass the <= 0x20
        // test and then index outside the digit table. As unsigned it is copied unchanged, so
        // UTF-8 names stay readable.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '%' || c == ',' || byte <= 0x20 || byte == 0x7f) {
            out += '%';
            // The high half of the byte comes first: a space, 0x20, becomes %20, so "Depth um" is
            // written as "Depth%20um".
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

// Takes capitals only, as kHexDigits writes them, so "%2c" is refused while "%2C" is read.
std::optional<int> hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

std::optional<std::string> unescapedName(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text, so a % with fewer than two characters after it is
        // refused. The second digit is looked at only once the first is good, which also makes
        // *high valid wherever low is set.
        const std::optional<int> high = i + 2 < text.size() ? hexValue(text[i + 1]) : std::nullopt;
        const std::optional<int> low = high ? hexValue(text[i + 2]) : std::nullopt;
        if (!low) {
            return std::nullopt;
        }
        // "%2C" gives 2 * 16 + 12 = 44, the comma.
        out += static_cast<char>(*high * 16 + *low);
        // Together with the loop's own step this passes the % and both digits.
        i += 2;
    }
    // An empty name is refused, so a recorded pair with nothing on one side of its comma does not
    // read back.
    return out.empty() ? std::nullopt : std::optional<std::string>(out);
}

// Gives the empty result in the record writer's return type, so that it can be one arm of a
// conditional whose other arm is a text.
std::optional<std::string> leftOut(const ReadOptions& /*read*/) {
    return std::nullopt;
}

}  // namespace

namespace reading {

const ReadingOption format{
    "--format",
    "format",
    "format",
    "auto|xy|text|dektak|x3p",
    "How the profiles are read: auto (default: from each file's content), xy (x y pairs, as nuvek reads "
    "them), text (delimited rows after a header), dektak (a stylus export), x3p (ISO 5436-2)",
    [](std::string_view text, ReadOptions& read) {
        const std::optional<InputFormat> chosen = parseFormat(text);
        // An unknown word leaves the earlier format in place. The options below that hold an
        // optional clear it instead, so after a refusal their value is gone.
        read.format = chosen.value_or(read.format);
        return chosen.has_value();
    },
    [](std::string_view text) {
        return joined({"--format: \"", text, "\" is none of auto|xy|text|dektak|x3p"});
    },
    [](std::string_view text) {
        return joined(
            {"format must be \"auto\", \"xy\", \"text\", \"dektak\" or \"x3p\", not \"", text, "\""});
    },
    [](const ReadOptions& read) { return std::optional<std::string>(formatName(read.format)); },
    [](std::string_view text, ReadOptions& read) {
        const std::optional<InputFormat> chosen = parseFormat(text);
        // Unlike the setter above, an unknown word resets the format to Auto, so nothing from
        // before the record is left in it.
        read.format = chosen.value_or(InputFormat::Auto);
        return chosen.has_value() && text == formatName(*chosen);
    },
};

const ReadingOption columns{
    "--columns",
    "columns",
    "columns",
    "X,Y",
    "The x and y columns of a text file, by number from 1 or by header name",
    [](std::string_view text, ReadOptions& read) {
        // The stored optional is also the answer: parseColumns gives nothing for a bad pair, and
        // that both clears the choice and reports the failure.
        read.columns = parseColumns(text);
        return read.columns.has_value();
    },
    [](std::string_view text) {
        return joined(
            {"--columns needs two columns X,Y, each a number from 1 or a header name, not \"", text, "\""});
    },
    [](std::string_view text) {
        return joined({"columns must be \"X,Y\", each a number from 1 or a header name, not \"", text, "\""});
    },
    [](const ReadOptions& read) {
        // A pair is written with a comma, so it cannot be mistaken for "auto", even when a column
        // has that name.
        return std::optional<std::string>(read.columns ? escapedName(read.columns->x) + "," +
                                                             escapedName(read.columns->y)
                                                       : std::string("auto"));
    },
    [](std::string_view text, ReadOptions& read) {
        // Cleared first, so that "auto" and each refusal below leave no columns chosen.
        read.columns = std::nullopt;
        if (text == "auto") {
            return true;
        }
        // The first comma is the separator, because escapedName writes a comma within a name as
        // %2C: the names "a,b" and "c" are recorded as "a%2Cb,c".
        const std::size_t comma = text.find(',');
        if (comma == std::string_view::npos) {
            return false;
        }
        std::optional<std::string> x = unescapedName(text.substr(0, comma));
        std::optional<std::string> y = unescapedName(text.substr(comma + 1));
        if (!x || !y) {
            return false;
        }
        read.columns = ColumnChoice{std::move(*x), std::move(*y)};
        return true;
    },
};

const ReadingOption units{
    "--units",
    "units",
    "units",
    "m|mm|um|nm",
    "Score in this unit: lengths the file declares in another are converted; a file that declares none is "
    "refused (default: lengths as the file writes them)",
    [](std::string_view text, ReadOptions& read) {
        // parseUnit compares the text as it stands, so " mm" with its blank is refused here, while
        // --file-units trims around each unit.
        read.units = parseUnit(text);
        return read.units.has_value();
    },
    [](std::string_view text) {
        return joined({"--units: \"", text, "\" is none of m|mm|um|nm"});
    },
    [](std::string_view text) {
        return joined({"units must be \"m\", \"mm\", \"um\" or \"nm\", not \"", text, "\""});
    },
    [](const ReadOptions& read) {
        return std::optional<std::string>(read.units ? unitName(*read.units) : "file");
    },
    [](std::string_view text, ReadOptions& read) {
        // "file" is the writer's word for no conversion. It is tested apart because parseUnit does
        // not know it and would give the same empty result as for a bad word; the return line
        // needs the same test to tell the two apart.
        read.units = text == "file" ? std::nullopt : parseUnit(text);
        return text == "file" || (read.units && text == unitName(*read.units));
    },
};

const ReadingOption fileUnits{
    "--file-units",
    "file_units",
    "file_units",
    "U|U,V",
    "The unit of a file's numbers where the file declares none, or X,HEIGHT for each (a file that declares "
    "another is refused); with --units they are then converted",
    [](std::string_view text, ReadOptions& read) {
        read.fileUnits = parseFileUnits(text);
        return read.fileUnits.has_value();
    },
    [](std::string_view text) {
        return joined({"--file-units: \"", text, "\" is none of m|mm|um|nm, nor two of them as X,HEIGHT"});
    },
    [](std::string_view text) {
        return joined(
            {"file_units must be \"m\", \"mm\", \"um\" or \"nm\", or two of them as \"X,HEIGHT\", not \"",
             text, "\""});
    },
    [](const ReadOptions& read) {
        return read.fileUnits ? std::optional<std::string>(fileUnitsText(*read.fileUnits)) : std::nullopt;
    },
    [](std::string_view text, ReadOptions& read) {
        read.fileUnits = parseFileUnits(text);
        // Writing the parsed units again and comparing accepts one spelling only: "mm,mm" and "mm,
        // um" both parse, but would be written as "mm" and "mm,um", so they are refused.
        return read.fileUnits && text == fileUnitsText(*read.fileUnits);
    },
};

const ReadingOption row{
    "--row",
    "row",
    "row",
    "K",
    "The row of an X3P surface to score, its Y index from 0",
    [](std::string_view text, ReadOptions& read) {
        // Checks only that this is a number. ReadOptions knows nothing of the surface, so whether
        // the row exists cannot be decided here.
        read.row = wholeNumber(text);
        return read.row.has_value();
    },
    [](std::string_view text) {
        return joined({"--row needs a whole number, not \"", text, "\""});
    },
    [](std::string_view text) {
        return joined({"row must not be negative, not ", text});
    },
    [](const ReadOptions& read) {
        return std::optional<std::string>(read.row ? std::to_string(*read.row) : std::string("none"));
    },
    [](std::string_view text, ReadOptions& read) {
        read.row = text == "none" ? std::nullopt : wholeNumber(text);
        // "none" leaves the row empty yet counts as understood, so the empty optional alone does
        // not mean failure.
        return text == "none" || read.row;
    },
};

const ReadingOption rows{
    "--rows",
    "rows",
    "rows",
    "all|A-B|A,B,...",
    "The rows of an X3P surface to score, each as --row scores it: all, A-B or A,B,... (ranges too); a file "
    "that is not a surface is scored as itself",
    [](std::string_view text, ReadOptions& read) {
        read.rows = parseRows(text);
        return read.rows.has_value();
    },
    [](std::string_view text) {
        return joined(
            {"--rows needs all, A-B or A,B,... (rows from 0, a range's end not before its start), "
             "not \"",
             text, "\""});
    },
    [](std::string_view text) {
        return joined(
            {"rows must be \"all\", \"A-B\" or \"A,B,...\" (rows from 0, a range's end not before its "
             "start), not \"",
             text, "\""});
    },
    [](const ReadOptions& read) {
        // Without a selection the option is left out, where --row writes "none" instead.
        return read.rows ? std::optional<std::string>(rowsText(*read.rows)) : std::nullopt;
    },
    [](std::string_view text, ReadOptions& read) {
        read.rows = parseRows(text);
        // Refuses texts that parse but are not what rowsText writes, such as "3-3" or "03", both
        // of which it writes as "3".
        return read.rows && text == rowsText(*read.rows);
    },
};

const ReadingOption fill{
    "--fill",
    "fill",
    "fill",
    "K",
    "Invalid points (not finite, or marked by an X3P validity map): drop those at each end and fill each "
    "interior run of at most K linearly from its two valid neighbours; a longer run is refused (default: a "
    "profile with any invalid point is refused)",
    [](std::string_view text, ReadOptions& read) {
        read.fill = wholeNumber(text);
        return read.fill.has_value();
    },
    [](std::string_view text) {
        return joined({"--fill needs a whole number, not \"", text, "\""});
    },
    [](std::string_view text) {
        return joined({"fill must not be negative, not ", text});
    },
    [](const ReadOptions& read) {
        // Zero is a choice of its own: a fill of 0 is recorded as "0", while no fill is left out.
        // Test the optional here, not the number.
        return read.fill ? std::optional<std::string>(std::to_string(*read.fill)) : std::nullopt;
    },
    [](std::string_view text, ReadOptions& read) {
        read.fill = wholeNumber(text);
        return read.fill.has_value();
    },
};

const ReadingOption delimiter{
    "--delimiter",
    "delimiter",
    "delimiter",
    ",|;|tab|space",
    "Between the fields of a text file (default: found from the rows)",
    [](std::string_view text, ReadOptions& read) {
        // Both the signs and the words are taken, so ";" and "semicolon" store the same delimiter.
        read.delimiter = parseDelimiter(text);
        return read.delimiter.has_value();
    },
    [](std::string_view text) { return "--delimiter: " + notADelimiter(text); },
    [](std::string_view text) { return "delimiter: " + notADelimiter(text); },
    [](const ReadOptions& read) {
        return std::optional<std::string>(read.delimiter ? delimiterName(*read.delimiter) : "auto");
    },
    [](std::string_view text, ReadOptions& read) {
        read.delimiter = std::nullopt;
        // Compares with delimiterName instead of calling parseDelimiter, which also takes signs
        // and "space". The record holds only the four names and "auto", so "," is refused here. A
        // delimiter added to the enumeration must be added to this list too, or its record will
        // not read back.
        for (const Delimiter d :
             {Delimiter::Comma, Delimiter::Semicolon, Delimiter::Tab, Delimiter::Whitespace}) {
            if (text == delimiterName(d)) {
                read.delimiter = d;
            }
        }
        return text == "auto" || read.delimiter;
    },
};

// The front ends refuse uneven x by default, and "refuse" is no value they
// take; the record writes it.
const ReadingOption uneven{
    "--uneven",
    "uneven",
    "uneven",
    "score|resample",
    "A profile whose x leave the even grid of its first and last x: score it on that grid, as nuvek does, "
    "with a warning, or resample it linearly onto the grid (default: refused)",
    [](std::string_view text, ReadOptions& read) {
        const std::optional<UnevenX> chosen = parseUneven(text);
        if (!chosen || *chosen == UnevenX::Refuse) {
            return false;
        }
        // Reached only for score and resample; a refused text leaves the earlier value untouched.
        read.uneven = *chosen;
        return true;
    },
    [](std::string_view text) {
        return joined({"--uneven: \"", text, "\" is none of score|resample"});
    },
    [](std::string_view text) {
        return joined({"uneven must be None, \"score\" or \"resample\", not \"", text, "\""});
    },
    // Left out for scoring on the assumed grid: what the runs recorded before
    // uneven x were refused did, whose texts do not say it and stay as written.
    [](const ReadOptions& read) {
        return read.uneven != UnevenX::Score ? std::optional<std::string>(unevenName(read.uneven))
                                             : std::nullopt;
    },
    [](std::string_view text, ReadOptions& read) {
        const std::optional<UnevenX> chosen = parseUneven(text);
        // An absent record entry stands for Score, so an unknown word falls back to it as well.
        // The word "score" itself is then reported as not understood, since the writer never
        // produces it.
        read.uneven = chosen.value_or(UnevenX::Score);
        return chosen && *chosen != UnevenX::Score;
    },
};

// The setter and both message functions are null, so code that walks the options must check for
// null before calling them.
const ReadingOption strict{
    "--strict",
    "strict",
    "strict",
    "",
    "Refuse a file whose reading gives a warning (a stop before the end, uneven x, a count line that "
    "disagrees, an X3P record checksum that does not match)",
    nullptr,
    nullptr,
    nullptr,
    [](const ReadOptions& read) { return read.strict ? std::optional<std::string>("yes") : leftOut(read); },
    [](std::string_view text, ReadOptions& read) {
        // A text other than "yes" switches strict off and is refused, as the writer leaves the
        // option out when it is off.
        read.strict = text == "yes";
        return read.strict;
    },
};

}  // namespace reading

// The list is built on the first call and shared from then on; its pointers lead to objects that
// last as long as the program. A new option needs its entry here and a larger count in the return
// type. A count larger than the list would add null pointers, which readingOptionOfRecordKey would
// follow.
const std::array<const ReadingOption*, 10>& readingOptions() {
    static const std::array<const ReadingOption*, 10> all{
        &reading::format, &reading::columns, &reading::units,     &reading::fileUnits, &reading::row,
        &reading::rows,   &reading::fill,    &reading::delimiter, &reading::uneven,    &reading::strict,
    };
    return all;
}

// The first match wins, so record keys must differ between options. An unknown key gives null,
// which the caller has to test.
const ReadingOption* readingOptionOfRecordKey(std::string_view key) {
    for (const ReadingOption* option : readingOptions()) {
        if (option->recordKey == key) {
            return option;
        }
    }
    return nullptr;
}

}  // namespace nuvek
