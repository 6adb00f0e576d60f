#include "profile/formats/TextLines.h"

#include <array>
#include <cstdint>

#include "profile/NumberScanner.h"

namespace nuvek::detail {
namespace {

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string fromUtf16(std::string_view bytes, bool bigEndian) {
    constexpr std::uint32_t kReplacement = 0xFFFD;
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](std::size_t i) {
        const auto a = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
        const auto b = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1]));
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const std::uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            const std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, u >= 0xD800 && u < 0xE000 ? kReplacement : u);
    }
    if (i < bytes.size()) {
        appendUtf8(out, kReplacement);  // an odd last byte
    }
    return out;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

void decodeText(std::string_view bytes, DecodedText& decoded) {
    const bool little = bytes.starts_with("\xFF\xFE");
    if (little || bytes.starts_with("\xFE\xFF")) {
        decoded.converted = fromUtf16(bytes.substr(2), !little);
        decoded.text = decoded.converted;
        decoded.encoding = little ? "UTF-16LE" : "UTF-16BE";
    } else if (bytes.starts_with("\xEF\xBB\xBF")) {
        decoded.text = bytes.substr(3);
        decoded.encoding = "UTF-8 with BOM";
    } else {
        decoded.text = bytes;
        decoded.encoding = "UTF-8";
    }
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        end = end == std::string_view::npos ? text.size() : end;
        if (end > start && text[end - 1] == '\r') {
            --end;
        }
        lines.push_back(text.substr(start, end - start));
        start = next;
    }
    return lines;
}

std::vector<std::string_view> splitFields(std::string_view line, Delimiter delimiter) {
    std::vector<std::string_view> fields;
    if (delimiter == Delimiter::Whitespace) {
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && isSpace(line[i])) {
                ++i;
            }
            const std::size_t start = i;
            while (i < line.size() && !isSpace(line[i])) {
                ++i;
            }
            if (i > start) {
                fields.push_back(line.substr(start, i - start));
            }
        }
        return fields;
    }
    const char separator = delimiter == Delimiter::Comma       ? ','
                           : delimiter == Delimiter::Semicolon ? ';'
                                                               : '\t';
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(separator, start);
        fields.push_back(trimmed(line.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    while (!fields.empty() && fields.back().empty()) {
        fields.pop_back();
    }
    return fields;
}

std::optional<double> fieldNumber(std::string_view field, bool decimalComma, bool* usedComma) {
    if (field.empty()) {
        return std::nullopt;
    }
    std::string withPoint;
    const std::size_t comma = field.find(',');
    if (comma != std::string_view::npos) {
        if (!decimalComma || field.find(',', comma + 1) != std::string_view::npos ||
            field.find('.') != std::string_view::npos) {
            return std::nullopt;
        }
        withPoint = std::string(field);
        withPoint[comma] = '.';
        field = withPoint;
    }
    const ScanResult scan = scanNumber(field.data(), field.size(), true);
    if (scan.status != ScanStatus::number || scan.length != field.size()) {
        return std::nullopt;
    }
    if (comma != std::string_view::npos && usedComma != nullptr) {
        *usedComma = true;
    }
    return scan.value;
}

std::optional<std::vector<double>> rowNumbers(std::string_view line, Delimiter delimiter, bool* usedComma) {
    const std::vector<std::string_view> fields = splitFields(line, delimiter);
    if (fields.size() < 2) {
        return std::nullopt;
    }
    std::vector<double> numbers;
    numbers.reserve(fields.size());
    bool comma = false;
    for (const std::string_view field : fields) {
        const std::optional<double> value = fieldNumber(field, allowsDecimalComma(delimiter), &comma);
        if (!value) {
            return std::nullopt;
        }
        numbers.push_back(*value);
    }
    if (comma && usedComma != nullptr) {
        *usedComma = true;
    }
    return numbers;
}

std::optional<Delimiter> rowDelimiter(std::string_view line, std::optional<Delimiter> given) {
    if (given) {
        return rowNumbers(line, *given) ? given : std::nullopt;
    }
    static constexpr std::array<Delimiter, 4> kOrder{Delimiter::Tab, Delimiter::Semicolon, Delimiter::Comma,
                                                     Delimiter::Whitespace};
    for (const Delimiter delimiter : kOrder) {
        if (rowNumbers(line, delimiter)) {
            return delimiter;
        }
    }
    return std::nullopt;
}

}  // namespace nuvek::detail
