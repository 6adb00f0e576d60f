#include "profile/formats/X3pArchive.h"

#include <openssl/evp.h>
#include <zip.h>

#include <algorithm>
#include <vector>

#include "nuvek/Error.h"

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

struct X3pArchive::Handle {
    zip_t* archive = nullptr;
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

bool leftAside(std::string_view entry) {
    if (entry.starts_with("__MACOSX/")) {
        return true;
    }
    const std::size_t slash = entry.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? entry : entry.substr(slash + 1);
    return last.starts_with('.');
}

}  // namespace

X3pArchive::X3pArchive(const std::string& bytes, const std::string& name)
    : handle_(std::make_unique<Handle>()), name_(name) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source != nullptr) {
        handle_->archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (handle_->archive == nullptr) {
            zip_source_free(source);
        }
    }
    if (handle_->archive == nullptr) {
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        refuse("is not a complete zip archive (" + why + ")");
    }
    zip_error_fini(&error);
}

X3pArchive::~X3pArchive() = default;

void X3pArchive::refuse(const std::string& what) const {
    throw Error(ErrorCode::Malformed, "X3P file " + name_ + " " + what, name_);
}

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

std::uint64_t X3pArchive::stream(const std::string& entry, std::uint64_t limit,
                                 const std::function<bool(std::string_view)>& take) const {
    const zip_int64_t index = zip_name_locate(handle_->archive, entry.c_str(), 0);
    if (index < 0) {
        refuse("has no entry " + entry);
    }
    const std::unique_ptr<zip_file_t, EntryCloser> file(
        zip_fopen_index(handle_->archive, static_cast<zip_uint64_t>(index), 0));
    if (!file) {
        refuse("cannot open its entry " + entry + " (" + zip_strerror(handle_->archive) + ")");
    }
    std::vector<char> piece(std::size_t{1} << 16);
    std::uint64_t total = 0;
    for (;;) {
        // Never more than one byte past the limit: enough to know it is passed.
        const std::uint64_t want = std::min<std::uint64_t>(piece.size(), limit - std::min(limit, total) + 1);
        const zip_int64_t got = zip_fread(file.get(), piece.data(), want);
        if (got < 0) {
            refuse("has a damaged entry " + entry + " (" + zip_file_strerror(file.get()) + ")");
        }
        if (got == 0) {
            return total;
        }
        total += static_cast<std::uint64_t>(got);
        if (total > limit) {
            return total;  // inflated beyond what the entry may hold: the caller refuses
        }
        if (!take(std::string_view(piece.data(), static_cast<std::size_t>(got)))) {
            return total;
        }
    }
}

std::string X3pArchive::read(const std::string& entry, std::size_t limit) const {
    std::string bytes;
    if (stream(entry, limit, [&](std::string_view piece) {
            bytes.append(piece);
            return true;
        }) > limit) {
        refuse("has an entry " + entry + " larger than " + std::to_string(limit) + " bytes");
    }
    return bytes;
}

}  // namespace nuvek::detail
