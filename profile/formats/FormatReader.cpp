// loadProfileWithReport with ReadOptions: the choice of format and the hand-over
// to its reader. The xy reader gets the stream as it would have had it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "nuvek/Error.h"
#include "nuvek/NumberText.h"
#include "nuvek/ProfileReader.h"
#include "profile/ReaderSupport.h"
#include "profile/XGridCheck.h"
#include "profile/formats/FormatReaders.h"
#include "profile/formats/LengthUnits.h"

namespace nuvek {
namespace {

using detail::FileHandle;

// Appends what is left of the stream, up to `limit` bytes in all.
void readInto(std::FILE* file, std::string& bytes, std::size_t limit, const std::string& name) {
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    while (bytes.size() < limit) {
        const std::size_t old = bytes.size();
        const std::size_t want = std::min(kPiece, limit - old);
        bytes.resize(old + want);
        const std::size_t got = std::fread(bytes.data() + old, 1, want, file);
        bytes.resize(old + got);
        if (got < want) {
            if (std::ferror(file)) {
                detail::throwReadFailure(name);
            }
            return;
        }
    }
}

// What a first pass over a stream that cannot seek took from it, kept for a
// second pass: in memory, and in a temporary file beyond a few megabytes.
struct Recording {
    static constexpr std::size_t kInMemory = std::size_t{8} << 20;
    std::string memory;
    FileHandle file;

    bool add(const char* bytes, std::size_t size) {
        if (!file && memory.size() + size > kInMemory) {
            file.reset(std::tmpfile());
        }
        if (!file) {
            memory.append(bytes, size);
            return true;
        }
        return std::fwrite(bytes, 1, size, file.get()) == size;
    }
};

#if defined(__GLIBC__)
// The bytes already taken from a stream that cannot seek (`head`, then what a
// recording holds), followed by the rest of it, which is recorded in turn
// where `record` is given.
struct Replay {
    std::string head;
    std::size_t used = 0;
    const Recording* replayed = nullptr;
    std::size_t replayedUsed = 0;
    std::FILE* rest = nullptr;
    Recording* record = nullptr;
};

extern "C" ssize_t readReplay(void* cookie, char* into, std::size_t size) {
    auto* stream = static_cast<Replay*>(cookie);
    if (stream->used < stream->head.size()) {
        const std::size_t n = std::min(size, stream->head.size() - stream->used);
        stream->head.copy(into, n, stream->used);
        stream->used += n;
        return static_cast<ssize_t>(n);
    }
    if (const Recording* replayed = stream->replayed) {
        if (stream->replayedUsed < replayed->memory.size()) {
            const std::size_t n = std::min(size, replayed->memory.size() - stream->replayedUsed);
            replayed->memory.copy(into, n, stream->replayedUsed);
            stream->replayedUsed += n;
            return static_cast<ssize_t>(n);
        }
        if (replayed->file) {
            const std::size_t got = std::fread(into, 1, size, replayed->file.get());
            if (got > 0 || std::ferror(replayed->file.get())) {
                return got == 0 ? -1 : static_cast<ssize_t>(got);
            }
        }
    }
    const std::size_t got = std::fread(into, 1, size, stream->rest);
    if (got == 0 && std::ferror(stream->rest)) {
        return -1;
    }
    if (stream->record != nullptr && !stream->record->add(into, got)) {
        return -1;
    }
    return static_cast<ssize_t>(got);
}

extern "C" int closeReplay(void* cookie) {
    delete static_cast<Replay*>(cookie);
    return 0;
}

FileHandle replayStream(Replay replay) {
    auto cookie = std::make_unique<Replay>(std::move(replay));
    const cookie_io_functions_t functions{readReplay, nullptr, nullptr, closeReplay};
    FileHandle stream(fopencookie(cookie.get(), "r", functions));
    if (!stream) {
        throw std::bad_alloc();
    }
    (void)cookie.release();  // the stream's now
    return stream;
}

// A stream of `head` and then `rest`, where `rest` cannot seek; a pass over it
// with `record` keeps what it takes from `rest` for a pass with `replayed`.
FileHandle prefixedStream(const std::string& head, std::FILE* rest, Recording* record,
                          const Recording* replayed) {
    if (replayed != nullptr && replayed->file) {
        std::rewind(replayed->file.get());
    }
    return replayStream(Replay{head, 0, replayed, 0, rest, record});
}
#else
// A copy in a temporary file, which can seek, of `head` and the rest of the stream.
FileHandle spoolToTemporary(const std::string& head, std::FILE* rest, const std::string& name) {
    FileHandle copy(detail::openScratchFile());
    if (!copy || std::fwrite(head.data(), 1, head.size(), copy.get()) != head.size()) {
        detail::throwReadFailure(name);
    }
    std::string piece;
    do {
        piece.clear();
        readInto(rest, piece, std::size_t{1} << 20, name);
        if (std::fwrite(piece.data(), 1, piece.size(), copy.get()) != piece.size()) {
            detail::throwReadFailure(name);
        }
    } while (!piece.empty());
    std::rewind(copy.get());
    return copy;
}
#endif

// The xy reader keeps no digits to convert: a unit to score in is only for
// pairs whose unit is given as that unit.
void refuseUnitsForXy(const ReadOptions& options, const std::string& name) {
    if (!options.units) {
        return;
    }
    if (!options.fileUnits) {
        throw Error(ErrorCode::UnitsUndeclared,
                    std::string("--units ") + unitName(*options.units) +
                        " needs a file that declares its units, and " + name +
                        ", read as xy pairs, declares none",
                    name, {ErrorOption::Units});
    }
    if (options.fileUnits->x != *options.units || options.fileUnits->height != *options.units) {
        throw Error(ErrorCode::UnitsUndeclared,
                    std::string("--units ") + unitName(*options.units) + " would convert the lengths of " +
                        name + ", and the xy reader does not convert: read it with --format text",
                    name, {ErrorOption::Units, ErrorOption::Format});
    }
}

LoadedProfile withUnitsForXy(LoadedProfile loaded, const ReadOptions& options, const std::string& name) {
    detail::applyFileUnits(options, loaded.report, name);
    loaded.report.convertedTo = options.units;
    return loaded;
}

}  // namespace

LoadedProfile loadProfileWithReport(const std::string& path, const ReadOptions& options,
                                    const ExecutionOptions& execution) {
    const FileHandle file = detail::openProfileFile(path);
    return readProfile(file.get(), path, options, execution);
}

Profile loadProfile(const std::string& path, const ReadOptions& options) {
    return loadProfileWithReport(path, options).profile;
}

bool detail::xyIsScored(const Profile& profile) {
    constexpr double kEdgeMargin = 5.0;  // the analysis's margin at each end, in x units
    const std::size_t n = profile.values.size();
    const double step = profile.xStep;
    if (n < 2 || !(step > 0.0 && std::isfinite(step))) {
        return false;
    }
    const double last = static_cast<double>(n - 1);
    return last * step > kEdgeMargin && kEdgeMargin / step < last;
}

namespace {

// The profile as asked for; an X3P file's rows into `rows` instead, where
// the caller takes them (its result is then empty).
LoadedProfile readAsAsked(std::FILE* file, const std::string& name, const ReadOptions& options,
                          const ExecutionOptions& execution, detail::LoadedRows* rows = nullptr) {
    if (options.format == InputFormat::Xy) {
        refuseUnitsForXy(options, name);
        return withUnitsForXy(readProfile(file, name, execution), options, name);
    }
    long start = std::ftell(file);
    bool seekable = start >= 0 && std::fseek(file, start, SEEK_SET) == 0;
    std::string head;
    readInto(file, head, 4, name);
#if !defined(__GLIBC__)
    FileHandle spooled;
    if (!seekable) {
        spooled = spoolToTemporary(head, file, name);
        file = spooled.get();
        start = 0;
        seekable = true;
    }
#endif
    const bool zip = head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06");
    if (options.format == InputFormat::X3p || (options.format == InputFormat::Auto && zip)) {
        // A file that can seek is read where the archive needs it; a stream
        // that cannot is held whole.
        ReadOptions asked = options;
        if (rows == nullptr) {
            asked.rows.reset();  // the one profile
        }
        detail::LoadedRows read;
        if (seekable && std::fseek(file, start, SEEK_SET) == 0) {
            read = detail::readX3pRows(file, name, asked, execution);
        } else {
            readInto(file, head, std::string::npos, name);
            read = detail::readX3pRows(head, name, asked, execution);
        }
        if (rows != nullptr) {
            *rows = std::move(read);
            return {};
        }
        return detail::filledProfile(std::move(read.rows.front()), options.fill, name);
    }
    // Each pass reads the stream from its start: seeking back where it can,
    // else from what the earlier pass took and kept.
    Recording recording;
#if defined(__GLIBC__)
    bool recorded = false;
#endif
    auto fromStart = [&](bool record) {
        if (seekable) {
            if (std::fseek(file, start, SEEK_SET) != 0) {
                detail::throwReadFailure(name);
            }
            return FileHandle();
        }
#if defined(__GLIBC__)
        FileHandle stream =
            prefixedStream(head, file, record ? &recording : nullptr, recorded ? &recording : nullptr);
        recorded = recorded || record;
        return stream;
#else
        (void)record;
        return FileHandle();  // spooled above
#endif
    };
    if (options.format == InputFormat::Auto) {
        LoadedProfile xy;
        {
            const FileHandle stream = fromStart(true);
            xy = readProfile(stream ? stream.get() : file, name, execution);
        }
        const bool blank = xy.report.pairsKept == 0 && !xy.report.stoppedEarly;  // white space at most
        if (blank || detail::xyIsScored(xy.profile)) {
            refuseUnitsForXy(options, name);
            return withUnitsForXy(std::move(xy), options, name);
        }
    }
    const FileHandle stream = fromStart(false);
    detail::LineReader reader(stream ? stream.get() : file, name);
    return detail::readTextStream(reader, options.format, name, options);
}

// Uneven x first: a file refused for them names the pair, not a strict reading.
void refuseWarnings(const ReadOptions& options, const ReadReport& report, const std::string& name) {
    if (report.unevenSpacing && !report.resampled && options.uneven != UnevenX::Score) {
        throw Error(
            ErrorCode::XNotEven,
            "Profile file " + name + " has x values that are not evenly spaced: pair " +
                std::to_string(report.unevenPair) + " has x = " + shortestDecimal(report.unevenX) +
                ", the grid's x is " + shortestDecimal(report.expectedX) +
                (options.uneven == UnevenX::Resample ? "; the x do not increase, so cannot be resampled"
                                                     : ""),
            name, {ErrorOption::Uneven});
    }
    if (options.strict && !report.warnings().empty()) {
        throw Error(ErrorCode::WarningRefused,
                    "Profile file " + name + " is refused in strict reading: " + report.warningText(), name,
                    {ErrorOption::Strict});
    }
}

}  // namespace

LoadedProfile readProfile(std::FILE* file, const std::string& name, const ReadOptions& options,
                          const ExecutionOptions& execution) {
    const detail::ResampleScope resample(options.uneven == UnevenX::Resample);
    LoadedProfile loaded = readAsAsked(file, name, options, execution);
    refuseWarnings(options, loaded.report, name);
    if (loaded.report.format == InputFormat::X3p) {
        return loaded;  // through the fill rule already
    }
    return detail::filledProfile({std::move(loaded), std::nullopt, {}}, options.fill, name);
}

namespace detail {

LoadedRows readProfileRows(std::FILE* file, const std::string& name, const ReadOptions& options,
                           const ExecutionOptions& execution) {
    LoadedRows rows;
    const detail::ResampleScope resample(options.uneven == UnevenX::Resample);
    LoadedProfile loaded = readAsAsked(file, name, options, execution, &rows);
    if (rows.rows.empty()) {
        rows.rows.push_back({std::move(loaded), std::nullopt, {}});
    }
    for (const LoadedRow& row : rows.rows) {
        refuseWarnings(options, row.loaded.report, name);
    }
    return rows;
}

LoadedRows loadProfileRows(const std::string& path, const ReadOptions& options,
                           const ExecutionOptions& execution) {
    const FileHandle file = openProfileFile(path);
    return readProfileRows(file.get(), path, options, execution);
}

}  // namespace detail

}  // namespace nuvek
