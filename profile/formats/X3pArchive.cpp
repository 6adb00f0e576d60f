/*
 * Opens a zip archive from memory or a seekable file, finds the folder that holds main.xml, and
 * inflates entries in bounded pieces; it also computes MD5 sums as text. Both constructors end in
 * openArchive, which gives libzip either the caller's buffer or a FileSource that answers libzip's
 * read and seek commands. Reading goes from read or stream to streamEntry, which pulls bytes out
 * of an EntryBytes and hands them to a callback on the same thread or on a second one. The buffer,
 * the file and the name are borrowed, so they must outlive the archive.
 */
#include "profile/formats/X3pArchive.h"

#include <openssl/evp.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/FileSystem.h"
#include "nuvek/Error.h"
#include "profile/formats/PieceHandOver.h"

namespace nuvek::detail {

struct Md5::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Md5::Md5() : state_(std::make_unique<State>()) {
    if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("MD5 is not available from the cryptography library");
    }
}

Md5::~Md5() = default;

void Md5::add(std::string_view bytes) {
    EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

// Ends the digest, so it is called once, after the last add: nothing here initialises the context
// again. Each byte gives two digits, high half first: 0xA7 becomes a7, and the 16 bytes of an MD5
// become 32 characters.
std::string Md5::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(state_->context, digest, &size);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 15];
    }
    return text;
}

namespace {

// A file that can seek, from where it stood when opened to its end, as
// libzip reads an archive: only the directory and the entries asked for are
// read, so the archive never needs to be in memory whole.
struct FileSource {
    std::FILE* file = nullptr;
    long long start = 0;
    zip_uint64_t size = 0;
    zip_uint64_t offset = 0;  // from `start`
    bool placed = false;      // whether the file stands at `offset`
    zip_error_t error{};

    FileSource() { zip_error_init(&error); }
    ~FileSource() { zip_error_fini(&error); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    zip_int64_t read(void* into, zip_uint64_t length) {
        // The inner min keeps the subtraction from wrapping when `offset` is past the end. With
        // size 100 and offset 90, a request for 50 bytes becomes 10.
        length = std::min(length, size - std::min(size, offset));
        if (!placed && !seekStream(file, start + static_cast<long long>(offset), SEEK_SET)) {
            zip_error_set(&error, ZIP_ER_SEEK, 0);
            return -1;
        }
        placed = true;
        const std::size_t got = std::fread(into, 1, static_cast<std::size_t>(length), file);
        if (got < length && std::ferror(file)) {
            // After a failed read the file's position is not known, so the next read has to seek
            // again.
            placed = false;
            zip_error_set(&error, ZIP_ER_READ, 0);
            return -1;
        }
        offset += got;
        return static_cast<zip_int64_t>(got);
    }

    static zip_int64_t command(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        FileSource& source = *static_cast<FileSource*>(state);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            // Opening leaves the file untouched. Clearing `placed` makes the first read seek,
            // which is needed because the archive's constructor left the file at its end.
            source.offset = 0;
            source.placed = false;
            return 0;
        case ZIP_SOURCE_READ:
            return source.read(data, length);
        // Nothing is released here: the Handle owns this object, and the caller owns the FILE.
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source.error);
            if (stat == nullptr) {
                return -1;
            }
            zip_stat_init(stat);
            stat->size = source.size;
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&source.error, data, length);
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t to =
                zip_source_seek_compute_offset(source.offset, source.size, data, length, &source.error);
            if (to < 0) {
                return -1;
            }
            // Seeking just records the target. The file's own position stays good only if the
            // target equals the present offset; otherwise the next read does the real seek.
            source.placed = source.placed && static_cast<zip_uint64_t>(to) == source.offset;
            source.offset = static_cast<zip_uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(source.offset);
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_SEEKABLE;
        default:
            zip_error_set(&source.error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

}  // namespace

struct X3pArchive::Handle {
    std::unique_ptr<FileSource> file;  // outlives the archive that reads it
    zip_t* archive = nullptr;
    // The body runs before the members are destroyed, so libzip can still call into `file` while
    // it lets the archive go. `archive` is null when a constructor threw before the opening
    // succeeded.
    ~Handle() {
        if (archive != nullptr) {
            zip_discard(archive);
        }
    }
};

namespace {

struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The dot is looked for in the last part of the path alone, so scan/._main.xml is left aside while
// .scan/main.xml is not. A folder entry such as scan/ has an empty last part and is kept.
bool leftAside(std::string_view entry) {
    if (entry.starts_with("__MACOSX/")) {
        return true;
    }
    const std::size_t slash = entry.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? entry : entry.substr(slash + 1);
    return last.starts_with('.');
}

}  // namespace

namespace {

// The archive of `source` (taken over), or a refusal naming why not.
zip_t* openArchive(zip_source_t* source, zip_error_t& error, const X3pArchive& archive) {
    zip_t* opened = nullptr;
    if (source != nullptr) {
        opened = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (opened == nullptr) {
            // A source is taken over only by a successful open; after a failure it is still ours
            // to free.
            zip_source_free(source);
        }
    }
    if (opened == nullptr) {
        // Copied into a string before zip_error_fini, which may release the text.
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        archive.refuse("is not a complete zip archive (" + why + ")");
    }
    zip_error_fini(&error);
    return opened;
}

}  // namespace

// The buffer is not copied: the 0 leaves it owned by the caller, who must keep it unchanged while
// the archive lives. openArchive may call refuse on this half-built object because refuse uses
// just name_, which is set by then.
X3pArchive::X3pArchive(const std::string& bytes, const std::string& name)
    : handle_(std::make_unique<Handle>()), name_(name) {
    zip_error_t error;
    zip_error_init(&error);
    handle_->archive =
        openArchive(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error), error, *this);
}

// Measures from the file's present position to its end and leaves the file at the end. The caller
// must neither close nor move the file while the archive is in use.
X3pArchive::X3pArchive(std::FILE* file, const std::string& name)
    : handle_(std::make_unique<Handle>()), name_(name) {
    auto source = std::make_unique<FileSource>();
    source->file = file;
    source->start = tellStream(file);
    if (source->start < 0 || !seekStream(file, 0, SEEK_END)) {
        refuse("cannot be read as a zip archive (it cannot seek)");
    }
    const long long end = tellStream(file);
    if (end < source->start) {
        refuse("cannot be read as a zip archive (it cannot seek)");
    }
    source->size = static_cast<zip_uint64_t>(end - source->start);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* zipSource = zip_source_function_create(&FileSource::command, source.get(), &error);
    handle_->file = std::move(source);
    handle_->archive = openArchive(zipSource, error, *this);
}

X3pArchive::~X3pArchive() = default;

void X3pArchive::refuse(const std::string& what) const {
    throw Error(ErrorCode::Malformed, "X3P file " + name_ + " " + what, name_);
}

// A main.xml at the root ends the search at once and wins over those in folders. Two folders with
// one are refused, since nothing tells which is meant.
std::string X3pArchive::packageRoot() const {
    const zip_int64_t count = zip_get_num_entries(handle_->archive, 0);
    std::vector<std::string> roots;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* entry = zip_get_name(handle_->archive, static_cast<zip_uint64_t>(i), 0);
        if (entry == nullptr || leftAside(entry)) {
            continue;
        }
        const std::string_view path(entry);
        if (path == "main.xml") {
            return {};
        }
        const std::size_t slash = path.find('/');
        // The text /main.xml has 9 characters, so this holds only when the first slash is also the
        // last. For scan/main.xml it gives 4 + 9 = 13, the full length, and scan/ is kept; for
        // a/b/main.xml it gives 10 of 12, and the entry is passed over.
        if (path.ends_with("/main.xml") && slash + 9 == path.size()) {
            roots.emplace_back(path.substr(0, slash + 1));
        }
    }
    if (roots.empty()) {
        refuse("has no main.xml at its root or in one top folder");
    }
    if (roots.size() > 1) {
        refuse("has main.xml in more than one folder (" + roots[0] + ", " + roots[1] + ")");
    }
    return roots[0];
}

bool X3pArchive::has(const std::string& entry) const {
    return zip_name_locate(handle_->archive, entry.c_str(), 0) >= 0;
}

X3pArchive::Sizes X3pArchive::sizes(const std::string& entry) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(handle_->archive, entry.c_str(), 0, &stat) != 0) {
        refuse("has no entry " + entry);
    }
    if ((stat.valid & ZIP_STAT_SIZE) == 0 || (stat.valid & ZIP_STAT_COMP_SIZE) == 0) {
        refuse("gives no size for its entry " + entry);
    }
    return {stat.size, stat.comp_size};
}

namespace {

// The inflated bytes of one entry. A deflated entry is inflated here from its
// stored bytes, in large pieces and without the copies between libzip's
// layers; where `checkCrc`, its bytes are held to the zip's CRC at the end of
// the deflated stream, as libzip does for an entry read to its end (the point
// data, read in pieces and often only in part, carry an MD5 of their own).
// Any other method is libzip's.
class EntryBytes {
public:
    EntryBytes(zip_t* archive, zip_uint64_t index, const std::string& entry, const X3pArchive& owner,
               bool checkCrc)
        : entry_(entry), owner_(owner) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // Inflation happens here just for unencrypted deflate. An entry that has to be decrypted,
        // or whose method is not known, goes through libzip's own decoding.
        raw_ = zip_stat_index(archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_COMP_METHOD) != 0 &&
               stat.comp_method == ZIP_CM_DEFLATE &&
               ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) == 0 || stat.encryption_method == ZIP_EM_NONE);
        if (raw_ && checkCrc && (stat.valid & ZIP_STAT_CRC) != 0) {
            expectedCrc_ = stat.crc;
        }
        file_.reset(zip_fopen_index(archive, index, raw_ ? ZIP_FL_COMPRESSED : 0));
        if (!file_) {
            owner_.refuse("cannot open its entry " + entry + " (" + zip_strerror(archive) + ")");
        }
        if (raw_) {
            // Negative window bits ask zlib for bare deflate data, as zip stores it, without a
            // zlib header or trailer.
            if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) {
                throw std::bad_alloc();
            }
            stored_.resize(std::size_t{1} << 17);
        }
    }
    ~EntryBytes() {
        if (raw_) {
            inflateEnd(&stream_);
        }
    }
    EntryBytes(const EntryBytes&) = delete;
    EntryBytes& operator=(const EntryBytes&) = delete;

    // Up to `size` bytes into `into`; fewer only at the end of the entry.
    std::size_t read(char* into, std::size_t size) {
        if (!raw_) {
            const zip_int64_t got = zip_fread(file_.get(), into, size);
            if (got < 0) {
                damaged(zip_file_strerror(file_.get()));
            }
            return static_cast<std::size_t>(got);
        }
        stream_.next_out = reinterpret_cast<Bytef*>(into);
        stream_.avail_out = static_cast<uInt>(size);
        while (stream_.avail_out > 0 && !ended_) {
            // Refilled once zlib has used up the last batch, since next_in points into stored_ and
            // a refill overwrites it.
            if (stream_.avail_in == 0) {
                const zip_int64_t got = zip_fread(file_.get(), stored_.data(), stored_.size());
                if (got < 0) {
                    damaged(zip_file_strerror(file_.get()));
                }
                if (got == 0) {
                    damaged("Premature end of file");  // the stored bytes end inside the deflated stream
                }
                stream_.next_in = stored_.data();
                stream_.avail_in = static_cast<uInt>(got);
            }
            const int status = ::inflate(&stream_, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                ended_ = true;
            } else if (status != Z_OK) {
                // There is both input and room for output here, so zlib can make progress and Z_OK
                // is the one status to go on with. Z_NEED_DICT is positive, not an error code, and
                // is reported as a data error.
                damaged(std::string("Zlib error: ") + zError(status == Z_NEED_DICT ? Z_DATA_ERROR : status));
            }
        }
        const std::size_t produced = size - stream_.avail_out;
        if (expectedCrc_) {
            // Runs over the bytes in the order they are produced and is compared once the stream
            // has ended. A reader that stops earlier gets no verdict.
            crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(into), static_cast<uInt>(produced));
            if (ended_ && crc_ != *expectedCrc_) {
                damaged("CRC error");
            }
        }
        return produced;
    }

private:
    [[noreturn]] void damaged(const std::string& why) const {
        owner_.refuse("has a damaged entry " + entry_ + " (" + why + ")");
    }

    const std::string& entry_;
    const X3pArchive& owner_;
    std::unique_ptr<zip_file_t, EntryCloser> file_;
    bool raw_ = false;
    // Zeroed so that zlib uses its default allocators and begins with no input. zlib's state is
    // tied to this object's address, so an EntryBytes must not be copied or moved.
    z_stream stream_{};
    std::vector<unsigned char> stored_;
    bool ended_ = false;
    std::optional<zip_uint32_t> expectedCrc_;
    uLong crc_ = crc32(0L, Z_NULL, 0);
};

}  // namespace

std::uint64_t X3pArchive::stream(const std::string& entry, std::uint64_t limit,
                                 const std::function<bool(std::string_view)>& take, Take where) const {
    return streamEntry(entry, limit, take, where, false);
}

// The count returned may exceed what `take` saw: a piece that crosses the limit is not handed on,
// and with Take::Beside pieces may be inflated ahead of a taker that has stopped.
std::uint64_t X3pArchive::streamEntry(const std::string& entry, std::uint64_t limit,
                                      const std::function<bool(std::string_view)>& take, Take where,
                                      bool checkCrc) const {
    const zip_int64_t index = zip_name_locate(handle_->archive, entry.c_str(), 0);
    if (index < 0) {
        refuse("has no entry " + entry);
    }
    EntryBytes bytes(handle_->archive, static_cast<zip_uint64_t>(index), entry, *this, checkCrc);
    std::uint64_t total = 0;
    // Taken to exactly the limit: one byte more says whether the entry goes on,
    // whether or not a piece inflated ahead of the taker found it already.
    auto lookPastTheLimit = [&] {
        // With a limit of 262144, one full piece reaches it exactly and `take` may stop there. The
        // extra byte brings the total to 262145 if the entry goes on and leaves it at 262144 if
        // not.
        if (total == limit) {
            char extra = 0;
            total += bytes.read(&extra, 1);
        }
        return total;
    };
    // Inflates into `piece`: its bytes, or 0 at the end of the entry or once
    // more than `limit` have come (never more than one byte past the limit:
    // enough to know it is passed; the caller refuses).
    auto inflate = [&](std::vector<char>& piece) -> std::size_t {
        if (total > limit) {
            return 0;
        }
        // `total` is at most `limit` here, so the subtraction does not wrap. With limit 1000 and
        // nothing read yet, 1001 bytes are asked for: an entry of 1000 gives 1000, and a longer
        // one gives 1001 and so passes the limit.
        const std::uint64_t want = std::min<std::uint64_t>(piece.size(), limit - total + 1);
        const std::size_t got = bytes.read(piece.data(), static_cast<std::size_t>(want));
        total += got;
        return total > limit ? 0 : got;
    };
    auto onOneThread = [&] {
        std::vector<char> piece(std::size_t{1} << 18);
        for (std::size_t got = inflate(piece); got > 0; got = inflate(piece)) {
            if (!take(std::string_view(piece.data(), got))) {
                break;
            }
        }
        return lookPastTheLimit();
    };
    if (where == Take::Inline) {
        return onOneThread();
    }
    PieceHandOver handOver(std::size_t{1} << 18);
    std::thread taker;
    try {
        taker = std::thread([&] { handOver.takeAll(take); });
    } catch (const std::system_error&) {
        return onOneThread();  // no thread to be had (a limit on threads or on memory): one does both
    }
    try {
        for (std::vector<char>* piece = handOver.freePiece(); piece != nullptr;
             piece = handOver.freePiece()) {
            const std::size_t got = inflate(*piece);
            if (got == 0) {
                break;
            }
            handOver.fill(piece, got);
        }
    } catch (...) {
        // Inflation failed while the taker may still be at work on pieces that live in this
        // function. It is ended and joined before the throw, because destroying a joinable thread
        // would end the program.
        handOver.stop();
        handOver.finish();
        taker.join();
        throw;
    }
    // The failure is looked at after the join, when the taker can no longer be setting it, and is
    // rethrown on this thread.
    handOver.finish();
    taker.join();
    if (handOver.failure()) {
        std::rethrow_exception(handOver.failure());
    }
    return lookPastTheLimit();
}

std::string X3pArchive::read(const std::string& entry, std::size_t limit) const {
    std::string bytes;
    // The callback never asks to stop, so an entry within the limit is read to its end, which is
    // where the CRC is compared. An entry of exactly `limit` bytes passes.
    if (streamEntry(
            entry, limit,
            [&](std::string_view piece) {
                bytes.append(piece);
                return true;
            },
            Take::Inline, true) > limit) {
        refuse("has an entry " + entry + " larger than " + std::to_string(limit) + " bytes");
    }
    return bytes;
}

}  // namespace nuvek::detail
