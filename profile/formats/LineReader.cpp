/*
 * Cuts a file or a block of memory into numbered lines of UTF-8 text, reading it piece by piece.
 * Bytes go from the source into raw_, are decoded into buffer_ by fill, and are handed out by next
 * from begin_ on. The coding is decided from the first bytes before anything is decoded. A NUL or
 * an overlong line that is not blank stops the reader for good, and so does takeRest, which passes
 * the unread bytes on to the caller.
 */
#include "profile/formats/LineReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/Text.h"
#include "profile/ReaderSupport.h"

namespace nuvek::detail {
namespace {

constexpr std::size_t kPiece = std::size_t{1} << 16;

// Code 0xB5 falls in the two-byte range and becomes C2 B5. Surrogate values are not filtered here;
// decodeUtf16 replaces them before it calls.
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

bool isLineSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The first LF or NUL in [from, end), or end.
const char* lineBreak(const char* from, const char* end) {
    const auto size = static_cast<std::size_t>(end - from);
    const void* lf = std::memchr(from, '\n', size);
    const char* stop = lf != nullptr ? static_cast<const char*>(lf) : end;
    // The search for a NUL ends at the LF already found, so that each line costs its own length
    // and not that of the whole buffer.
    const void* nul = std::memchr(from, '\0', static_cast<std::size_t>(stop - from));
    return nul != nullptr ? static_cast<const char*>(nul) : stop;
}

}  // namespace

// Only the address of the name is kept, so the string must outlive the reader. The same goes for
// the bytes behind the view in the other constructor.
LineReader::LineReader(std::FILE* file, const std::string& name) : file_(file), name_(&name) {}

LineReader::LineReader(std::string_view bytes) : memory_(bytes) {}

const std::string& LineReader::encoding() {
    if (coding_ == Coding::Unknown) {
        decideCoding();
    }
    return encoding_;
}

void LineReader::decideCoding() {
    // Up to three bytes show the byte-order mark.
    while (raw_.size() < 3) {
        char piece[3];
        std::size_t got = 0;
        if (file_ != nullptr) {
            got = std::fread(piece, 1, 3 - raw_.size(), file_);
            if (got == 0 && std::ferror(file_)) {
                throwReadFailure(*name_);
            }
        } else {
            got = std::min(memory_.size(), 3 - raw_.size());
            std::memcpy(piece, memory_.data(), got);
            memory_.remove_prefix(got);
        }
        if (got == 0) {
            break;
        }
        raw_.append(piece, got);
    }
    const std::string_view head(raw_);
    if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
        coding_ = head[0] == '\xFF' ? Coding::Utf16Le : Coding::Utf16Be;
        encoding_ = coding_ == Coding::Utf16Le ? "UTF-16LE" : "UTF-16BE";
        raw_.erase(0, 2);
    } else if (head.starts_with("\xEF\xBB\xBF")) {
        coding_ = Coding::Bytes;
        encoding_ = "UTF-8 with BOM";
        raw_.erase(0, 3);
    } else {
        coding_ = Coding::Bytes;
        encoding_ = "UTF-8";
    }
}

// Decodes whole units and leaves in raw_ what cannot be decided yet: at most a high surrogate and
// an odd byte, three bytes in all. With `last` set nothing is left over.
void LineReader::decodeUtf16(std::string_view raw, bool last) {
    constexpr std::uint32_t kReplacement = 0xFFFD;
    const bool big = coding_ == Coding::Utf16Be;
    auto unit = [&](std::size_t i) {
        const auto a = static_cast<std::uint32_t>(static_cast<unsigned char>(raw[i]));
        const auto b = static_cast<std::uint32_t>(static_cast<unsigned char>(raw[i + 1]));
        return big ? (a << 8 | b) : (b << 8 | a);
    };
    std::size_t i = 0;
    for (; i + 1 < raw.size(); i += 2) {
        const std::uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate followed
            // by something else becomes one replacement character, and the unit after it is
            // decoded on its own.
            if (i + 3 < raw.size()) {
                const std::uint32_t low = unit(i + 2);
                if (low >= 0xDC00 && low < 0xE000) {
                    appendUtf8(buffer_, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    i += 2;
                    continue;
                }
            } else if (!last) {
                break;  // its pair may come with the next piece
            }
        }
        appendUtf8(buffer_, u >= 0xD800 && u < 0xE000 ? kReplacement : u);
    }
    if (last && i < raw.size()) {
        appendUtf8(buffer_, kReplacement);  // an odd last byte
        i = raw.size();
    }
    raw_.assign(raw.substr(i));
}

bool LineReader::fill() {
    if (coding_ == Coding::Unknown) {
        decideCoding();
    }
    if (atEnd_) {
        return false;
    }
    const std::size_t old = raw_.size();
    std::size_t got = 0;
    if (file_ != nullptr) {
        raw_.resize(old + kPiece);
        got = std::fread(raw_.data() + old, 1, kPiece, file_);
        raw_.resize(old + got);
        if (got < kPiece && std::ferror(file_)) {
            throwReadFailure(*name_);
        }
    } else {
        got = std::min(kPiece, memory_.size());
        raw_.append(memory_.substr(0, got));
        memory_.remove_prefix(got);
    }
    // Only a read of nothing marks the end. A three-byte file is used up by decideCoding, so its
    // first fill reads nothing, yet still puts those bytes into buffer_ and returns true.
    const bool last = got == 0;
    if (coding_ == Coding::Bytes) {
        buffer_ += raw_;
        raw_.clear();
    } else {
        // Moved to a local string because decodeUtf16 assigns to raw_ while it still reads from
        // its argument.
        const std::string raw = std::move(raw_);
        raw_.clear();
        decodeUtf16(raw, last);
    }
    atEnd_ = last;
    return !last || !buffer_.empty();
}

// The line so far is white space longer than a line may be: read on without
// keeping it, to its end.
bool LineReader::finishWhiteRun(TextLine& line) {
    ++number_;
    line = TextLine{{}, number_, false, false};
    for (;;) {
        buffer_.clear();
        begin_ = 0;
        // The end of the stream closes the run as an LF would, and the line comes out empty.
        if (!fill() && buffer_.empty()) {
            return true;
        }
        for (std::size_t k = 0; k < buffer_.size(); ++k) {
            const char c = buffer_[k];
            if (c == '\n') {
                begin_ = k + 1;
                return true;
            }
            // Something other than white space this far along makes the line too long, or ends it
            // at a NUL; the reader stops either way.
            if (!isLineSpace(c)) {
                stopped_ = true;
                line.nul = c == '\0';
                line.tooLong = !line.nul;
                return true;
            }
        }
    }
}

// The text handed out points into buffer_, which a later call may shift or refill, so it must be
// used or copied before then.
bool LineReader::next(TextLine& line) {
    if (stopped_) {
        return false;
    }
    std::size_t scan = begin_;
    for (;;) {
        const char* base = buffer_.data();
        const char* at = lineBreak(base + scan, base + buffer_.size());
        const auto k = static_cast<std::size_t>(at - base);
        // The second case is a last line without an LF. After a final LF begin_ equals the
        // buffer's size, so "a\n" gives one line and no empty one after it.
        if (k < buffer_.size() || (atEnd_ && begin_ < buffer_.size())) {
            std::string_view text(base + begin_, k - begin_);
            line = TextLine{{}, ++number_, false, false};
            if (k < buffer_.size() && *at == '\0') {
                line.nul = true;
                stopped_ = true;
            } else if (!text.empty() && text.back() == '\r') {
                text.remove_suffix(1);
            }
            if (text.size() > kMaxLineBytes) {
                // An overlong blank line counts as empty and reading goes on, the same result as
                // finishWhiteRun gives when the line's end is not in the buffer yet.
                if (isBlank(text)) {
                    text = {};
                } else {
                    text = text.substr(0, kMaxLineBytes);
                    line.tooLong = true;
                    stopped_ = true;
                }
            }
            line.text = text;
            // At the end of the stream k is the buffer's size, and k + 1 would lie beyond it.
            begin_ = std::min(k + 1, buffer_.size());
            return true;
        }
        if (atEnd_) {
            return false;
        }
        // One byte more than a line may hold: it may be the CR of a CR LF,
        // which the line does not count, so that whether a line is too long
        // does not depend on where a piece of the stream ended.
        if (buffer_.size() - begin_ > kMaxLineBytes + 1) {
            const std::string_view text(base + begin_, buffer_.size() - begin_);
            if (isBlank(text)) {
                return finishWhiteRun(line);
            }
            ++number_;
            line = TextLine{text.substr(0, kMaxLineBytes), number_, true, false};
            stopped_ = true;
            return true;
        }
        // Drops the lines already handed out. What remains has been searched, so scan starts at
        // the bytes that fill appends; it must be set after the erase and before the fill.
        buffer_.erase(0, begin_);
        scan = buffer_.size();
        begin_ = 0;
        fill();
    }
}

std::optional<LineReaderRest> LineReader::takeRest() {
    if (coding_ == Coding::Unknown) {
        decideCoding();
    }
    // Only byte text can be handed over as it stands, since UTF-16 would still need decoding. Each
    // nullopt is returned before any text is dropped, so the caller can go on with next.
    if (stopped_ || coding_ != Coding::Bytes) {
        return std::nullopt;
    }
    LineReaderRest rest;
    if (file_ != nullptr) {
#if defined(__unix__) || defined(__APPLE__)
        struct stat info {};
        const int descriptor = fileno(file_);
        const long long position = std::ftell(file_);
        // A pipe has no size or offset to read at, so only regular files pass. The descriptor
        // still belongs to the FILE, which must stay open while the rest is in use.
        if (descriptor < 0 || fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || position < 0 ||
            position > static_cast<long long>(info.st_size)) {
            return std::nullopt;
        }
        rest.descriptor = descriptor;
        rest.offset = position;
        rest.end = atEnd_ ? position : static_cast<long long>(info.st_size);
#else
        return std::nullopt;  // no reading at an offset here
#endif
    } else {
        rest.memory = memory_;
        memory_ = {};
    }
    // The unread text comes first and the file's bytes from offset on follow it. If 100 bytes were
    // read and 40 handed out as lines, taken holds 60 and offset is 100. raw_ holds something only
    // if no fill has run yet, and buffer_ is then empty.
    rest.taken.assign(buffer_, begin_, std::string::npos);
    rest.taken += raw_;
    rest.linesBefore = number_;
    buffer_.clear();
    raw_.clear();
    begin_ = 0;
    stopped_ = true;
    return rest;
}

}  // namespace nuvek::detail
