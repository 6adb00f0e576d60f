// loadProfileWithReport with ReadOptions: the choice of format and the hand-over
// to its reader. The xy reader gets the stream as it would have had it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "nuvek/Error.h"
#include "nuvek/ProfileReader.h"
#include "profile/ReaderSupport.h"
#include "profile/formats/FormatReaders.h"
#include "profile/pairs/ChunkedReader.h"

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

#if defined(__GLIBC__)
// The bytes already taken from a stream that cannot seek, followed by the rest of it.
struct Prefixed {
    std::string head;
    std::size_t used = 0;
    std::FILE* rest = nullptr;
};

extern "C" ssize_t readPrefixed(void* cookie, char* into, std::size_t size) {
    auto* stream = static_cast<Prefixed*>(cookie);
    if (stream->used < stream->head.size()) {
        const std::size_t n = std::min(size, stream->head.size() - stream->used);
        stream->head.copy(into, n, stream->used);
        stream->used += n;
        return static_cast<ssize_t>(n);
    }
    const std::size_t got = std::fread(into, 1, size, stream->rest);
    return got == 0 && std::ferror(stream->rest) ? -1 : static_cast<ssize_t>(got);
}

extern "C" int closePrefixed(void* cookie) {
    delete static_cast<Prefixed*>(cookie);
    return 0;
}

FileHandle prefixedStream(std::string head, std::FILE* rest, const std::string&) {
    auto cookie = std::make_unique<Prefixed>(Prefixed{std::move(head), 0, rest});
    const cookie_io_functions_t functions{readPrefixed, nullptr, nullptr, closePrefixed};
    FileHandle stream(fopencookie(cookie.get(), "r", functions));
    if (!stream) {
        throw std::bad_alloc();
    }
    (void)cookie.release();  // the stream's now
    return stream;
}
#else
FileHandle prefixedStream(std::string head, std::FILE* rest, const std::string& name) {
    FileHandle copy(std::tmpfile());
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

void refuseUnitsForXy(const ReadOptions& options, const std::string& name) {
    if (options.units) {
        throw Error(ErrorCode::UnitsUndeclared,
                    std::string("--units ") + unitName(*options.units) +
                        " needs a file that declares its units, and " + name +
                        ", read as xy pairs, declares none",
                    name);
    }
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

LoadedProfile readProfile(std::FILE* file, const std::string& name, const ReadOptions& options,
                          const ExecutionOptions& execution) {
    if (options.format == InputFormat::Xy) {
        refuseUnitsForXy(options, name);
        return readProfile(file, name, execution);
    }
    const long start = std::ftell(file);
    std::string bytes;
    readInto(file, bytes, detail::kSniffBytes, name);
    const bool whole = bytes.size() < detail::kSniffBytes;
    const InputFormat format =
        options.format == InputFormat::Auto ? detail::detectFormat(bytes, whole) : options.format;
    if (format == InputFormat::Xy) {
        refuseUnitsForXy(options, name);
        if (start >= 0 && std::fseek(file, start, SEEK_SET) == 0) {
            return readProfile(file, name, execution);
        }
        const FileHandle again = prefixedStream(std::move(bytes), file, name);
        return readProfile(again.get(), name, execution);
    }
    readInto(file, bytes, std::string::npos, name);
    switch (format) {
    case InputFormat::Dektak:
        return detail::readDektakProfile(bytes, name, options);
    case InputFormat::X3p:
        return detail::readX3pProfile(bytes, name, options);
    default:
        return detail::readTextProfile(bytes, name, options);
    }
}

LoadedProfile readProfileBytes(const std::string& bytes, const std::string& name, const ReadOptions& options,
                               const ExecutionOptions& execution) {
    // As readProfile above meets a stream of these bytes: the format chosen
    // by the same first bytes, then the reader of that format.
    InputFormat format = options.format;
    if (format == InputFormat::Auto) {
        const std::string_view head(bytes.data(), std::min(bytes.size(), detail::kSniffBytes));
        format = detail::detectFormat(head, bytes.size() < detail::kSniffBytes);
    }
    switch (format) {
    case InputFormat::Xy:
        refuseUnitsForXy(options, name);
        return detail::readProfileInMemory(bytes.data(), bytes.size(), name, execution.threads,
                                           detail::ChunkSizes{});
    case InputFormat::Dektak:
        return detail::readDektakProfile(bytes, name, options);
    case InputFormat::X3p:
        return detail::readX3pProfile(bytes, name, options);
    default:
        return detail::readTextProfile(bytes, name, options);
    }
}

}  // namespace nuvek
