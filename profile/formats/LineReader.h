#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// The lines of a text export, read from a stream in pieces: memory stays
// bounded by the longest line taken, whatever the stream holds.
namespace nuvek::detail {

// No export writes lines this long; a longer line that is not all white space
// ends the reading where it lies.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 16;

struct TextLine {
    std::string_view text;   // without its line end (LF, or CR LF); valid until the next line
    std::size_t number = 0;  // from 1
    // The line is longer than kMaxLineBytes and not all white space: `text`
    // holds its first bytes, and nothing after it is read.
    bool tooLong = false;
    // The line holds a NUL, which no text export does: `text` ends before it,
    // and nothing after it is read.
    bool nul = false;
};

// What is left of a text that is read byte for byte, for a reader that goes on
// in pieces of its own: the bytes taken but not yet given as lines, then the
// rest of a regular file (read at offsets) or of the bytes given.
struct LineReaderRest {
    std::string taken;
    int descriptor = -1;  // a regular file, from `offset` to `end`
    long long offset = 0;
    long long end = 0;
    std::string_view memory;      // the bytes given, where there is no file
    std::size_t linesBefore = 0;  // the lines given so far
};

// UTF-16 with a byte-order mark becomes UTF-8 (an unpaired surrogate becomes
// U+FFFD); anything else is kept byte for byte, less a UTF-8 byte-order mark.
// A line of white space of any length is read as an empty line.
class LineReader {
public:
    // Reads `file` from where it stands; throws Error(CannotRead) naming `name`.
    LineReader(std::FILE* file, const std::string& name);
    // Reads the bytes given, which must outlive the reader.
    explicit LineReader(std::string_view bytes);

    // The next line, or false at the end (and after a line too long or with a NUL).
    bool next(TextLine& line);
    // "UTF-8", "UTF-8 with BOM", "UTF-16LE" or "UTF-16BE", known once a line was asked for.
    [[nodiscard]] const std::string& encoding();
    // Hands what is left over, where the text is read byte for byte from a
    // regular file or from memory; the reader then gives no more lines.
    // nullopt, and the reader goes on, for UTF-16, a stream that cannot be
    // read at an offset, or a reader that has stopped.
    [[nodiscard]] std::optional<LineReaderRest> takeRest();

private:
    enum class Coding { Unknown, Bytes, Utf16Le, Utf16Be };

    // Adds decoded text after what is left of the buffer; false at the end.
    bool fill();
    void decideCoding();
    void decodeUtf16(std::string_view raw, bool last);
    bool finishWhiteRun(TextLine& line);

    std::FILE* file_ = nullptr;
    const std::string* name_ = nullptr;
    std::string_view memory_;  // the bytes given, for a reader without a file
    std::string raw_;          // bytes read but not yet decoded
    std::string buffer_;       // decoded text; the current line starts at begin_
    std::size_t begin_ = 0;
    std::size_t number_ = 0;
    bool atEnd_ = false;  // nothing more to read into the buffer
    bool stopped_ = false;
    Coding coding_ = Coding::Unknown;
    std::string encoding_;
};

}  // namespace nuvek::detail
