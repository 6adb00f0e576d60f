// The formats read from lines of text: delimited rows, the stylus export,
// and the look at a file that chooses its format.
#include <algorithm>

#include "nuvek/Error.h"
#include "profile/NumberScanner.h"
#include "profile/ReaderSupport.h"
#include "profile/formats/FormatReaders.h"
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

// The first non-empty line is numbers that "%lf" reads, separated by white space.
bool startsWithNumbers(std::string_view head, bool whole) {
    std::size_t p = 0;
    while (p < head.size() && isCSpace(head[p])) {
        ++p;
    }
    if (p == head.size()) {
        return true;  // nothing but white space: xy reads no pair, as it always has
    }
    for (;;) {
        const ScanResult scan = scanNumber(head.data() + p, head.size() - p, whole);
        if (scan.status == ScanStatus::needMore || scan.status == ScanStatus::noStream) {
            return true;  // a line of numbers longer than the look: xy decides
        }
        if (scan.status != ScanStatus::number) {
            return false;
        }
        p += scan.length;
        while (p < head.size() && isCSpace(head[p]) && head[p] != '\n') {
            ++p;
        }
        if (p == head.size() || head[p] == '\n') {
            return true;
        }
    }
}

// "Scan Length,2000,um" as ("scan length", "2000 um").
void addParameter(std::string_view line, ReadReport& report) {
    const std::vector<std::string_view> fields = splitFields(line, Delimiter::Comma);
    if (fields.size() < 2) {
        return;
    }
    const std::string key = lowerAscii(fields[0]);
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

InputFormat detectFormat(std::string_view head, bool whole) {
    if (head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06")) {
        return InputFormat::X3p;
    }
    if (startsWithNumbers(head, whole)) {
        return InputFormat::Xy;
    }
    DecodedText decoded;
    decodeText(head, decoded);
    std::vector<std::string_view> lines = splitLines(decoded.text);
    if (!whole && !lines.empty()) {
        lines.pop_back();  // may be cut
    }
    for (const std::string_view line : lines) {
        if (isScanDataLine(line)) {
            return InputFormat::Dektak;
        }
        if (rowDelimiter(line, std::nullopt)) {
            break;
        }
    }
    return InputFormat::Text;
}

LoadedProfile readTextProfile(const std::string& bytes, const std::string& name, const ReadOptions& options) {
    DecodedText decoded;
    decodeText(bytes, decoded);
    ReadReport report;
    report.format = InputFormat::Text;
    report.encoding = decoded.encoding;
    return readTable(splitLines(decoded.text), 0, name, options, std::move(report));
}

LoadedProfile readDektakProfile(const std::string& bytes, const std::string& name,
                                const ReadOptions& options) {
    DecodedText decoded;
    decodeText(bytes, decoded);
    const std::vector<std::string_view> lines = splitLines(decoded.text);
    ReadReport report;
    report.format = InputFormat::Dektak;
    report.encoding = decoded.encoding;
    const std::size_t end = std::min(lines.size(), kMaxDektakPreamble);
    for (std::size_t i = 0; i < end; ++i) {
        if (isScanDataLine(lines[i])) {
            return readTable(lines, i + 1, name, options, std::move(report));
        }
        addParameter(lines[i], report);
    }
    throw Error(ErrorCode::NoData,
                "Profile file " + name + " has no \"Scan Data\" line in its first " +
                    std::to_string(kMaxDektakPreamble) + " lines",
                name);
}

}  // namespace nuvek::detail
