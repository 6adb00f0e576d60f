// The formats read from lines of text: delimited rows, the stylus export,
// and the look at a file that chooses its format.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "nuvek/Error.h"
#include "profile/NumberScanner.h"
#include "profile/ReaderSupport.h"
#include "profile/XGridCheck.h"
#include "profile/formats/FormatReaders.h"
#include "profile/formats/LengthUnits.h"
#include "profile/formats/ProfileBuilder.h"
#include "profile/formats/TextLines.h"
#include "profile/formats/TextTable.h"

namespace nuvek::detail {
namespace {

// The stylus export's parameter block is short; its data section begins
// with this line (any case, delimiters after it allowed).
constexpr std::size_t kMaxDektakPreamble = 1000;

bool isScanDataLine(std::string_view line) {
    std::string_view text = trimmed(line);
    while (!text.empty() && (text.back() == ',' || text.back() == ';' || text.back() == '\t')) {
        text = trimmed(text.substr(0, text.size() - 1));
    }
    if (text.size() != 9) {
        return false;
    }
    return std::equal(text.begin(), text.end(), "scan data", [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// What the parameter block says of the grid: "Scan Length,30.000000,um" and
// "Sample Count,600," (the resolution, 30 / 600, is the step: the last x is
// a step short of the length).
struct StylusScan {
    std::optional<double> length;
    int lengthDigit = 0;
    std::optional<LengthUnit> unit;
    std::optional<long long> count;

    void take(const std::string& key, const std::vector<std::string_view>& fields) {
        const std::string_view value = trimmed(fields[1]);
        if (key.starts_with("scan length")) {
            const std::optional<double> number = fieldNumber(value, false, nullptr);
            const std::optional<int> digit = lastDigitExponent(value);
            length = number && digit ? number : std::nullopt;
            lengthDigit = digit.value_or(0);
            unit = fields.size() > 2 ? unitWord(trimmed(fields[2])) : std::nullopt;
        } else if (key.starts_with("sample count")) {
            long long n = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
            count =
                error == std::errc() && end == value.data() + value.size() ? std::optional(n) : std::nullopt;
        }
    }

    [[nodiscard]] std::optional<StatedGrid> grid() const {
        if (!length || !count || *count < 2 || !(*length > 0.0) || !std::isfinite(*length)) {
            return std::nullopt;
        }
        return StatedGrid{*length / static_cast<double>(*count), 0.5 * std::pow(10.0, lengthDigit), unit};
    }
};

// "Scan Length,2000,um" as ("scan length", "2000 um").
void addParameter(std::string_view line, ReadReport& report, StylusScan& scan) {
    const std::vector<std::string_view> fields = splitFields(line, Delimiter::Comma);
    if (fields.size() < 2) {
        return;
    }
    const std::string key = lowerAscii(fields[0]);
    scan.take(key, fields);
    if (key == "date") {  // "Date,,2024-03-01": the first field that holds something
        for (std::size_t i = 1; i < fields.size(); ++i) {
            if (const std::string_view date = trimmed(fields[i]); !date.empty()) {
                report.parameters.emplace_back("date", std::string(date));
                return;
            }
        }
    }
    for (const std::string_view wanted : {"scan length", "resolution"}) {
        if (key.starts_with(wanted)) {
            std::string value(fields[1]);
            for (std::size_t i = 2; i < fields.size(); ++i) {
                value.append(1, ' ').append(fields[i]);
            }
            report.parameters.emplace_back(std::string(wanted), value);
        }
    }
}

}  // namespace

LoadedProfile readTextStream(LineReader& reader, InputFormat format, const std::string& name,
                             const ReadOptions& options, const TablePool& pool) {
    ReadReport report;
    report.format = format == InputFormat::Dektak ? InputFormat::Dektak : InputFormat::Text;
    if (format == InputFormat::Text) {
        return readTable(reader, {}, 1, name, options, std::move(report), pool);
    }
    // The parameter block of a stylus export, or (for auto) the header of a
    // text: the lines up to the first row of numbers are kept for the table,
    // as many as a header may have.
    std::vector<KeptLine> kept;
    std::size_t keptFrom = 0;
    StylusScan scan;
    TextLine line;
    while (reader.next(line) && line.number <= kMaxDektakPreamble) {
        if (line.nul) {
            refuseNulLine(name, line.number);
        }
        if (line.tooLong) {
            refuseLongLine(name, line.number);
        }
        if (isScanDataLine(line.text)) {
            report.format = InputFormat::Dektak;
            return readTable(reader, {}, line.number + 1, name, options, std::move(report), pool,
                             scan.grid());
        }
        addParameter(line.text, report, scan);
        if (format != InputFormat::Auto) {
            continue;
        }
        const bool blank = isBlank(line.text);
        keptFrom = keptFrom == 0 && !blank ? line.number : keptFrom;
        if (keptFrom != 0 && line.number - keptFrom <= kMaxHeaderLines + 1) {
            kept.push_back(KeptLine{std::string(line.text), line.number});
        }
        if (!blank && rowDelimiter(line.text, std::nullopt)) {
            break;  // a text: a "Scan Data" line comes before the rows
        }
    }
    if (format == InputFormat::Dektak) {
        throw Error(ErrorCode::NoData,
                    "Profile file " + name + " has no \"Scan Data\" line in its first " +
                        std::to_string(kMaxDektakPreamble) + " lines",
                    name);
    }
    report.parameters.clear();
    if (line.number > kMaxDektakPreamble && line.number - keptFrom <= kMaxHeaderLines + 1) {
        kept.push_back(KeptLine{std::string(line.text), line.number});  // taken, not yet looked at
    }
    return readTable(reader, std::move(kept), 1, name, options, std::move(report), pool);
}

LoadedProfile readTextProfile(std::string_view bytes, const std::string& name, const ReadOptions& options) {
    LineReader reader(bytes);
    return readTextStream(reader, InputFormat::Text, name, options);
}

LoadedProfile readDektakProfile(std::string_view bytes, const std::string& name, const ReadOptions& options) {
    LineReader reader(bytes);
    return readTextStream(reader, InputFormat::Dektak, name, options);
}

}  // namespace nuvek::detail
