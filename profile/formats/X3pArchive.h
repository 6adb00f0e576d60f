#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The zip archive of an X3P file and the MD5 sums that guard its entries.
namespace nuvek::detail {

// The lower-case hexadecimal MD5 sum of bytes fed piece by piece.
class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void add(std::string_view bytes);
    [[nodiscard]] std::string hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// An archive, read only: in memory, or read from a file that can seek, from
// where the file stands to its end (only what an entry needs is read then).
// Every failure is a nuvek::Error(Malformed) naming the file.
class X3pArchive {
public:
    X3pArchive(const std::string& bytes, const std::string& name);
    X3pArchive(std::FILE* file, const std::string& name);
    ~X3pArchive();
    X3pArchive(const X3pArchive&) = delete;
    X3pArchive& operator=(const X3pArchive&) = delete;

    // Where main.xml lies: "" at the root, or "folder/" for one top folder.
    // Entries of __MACOSX/ and names starting with a dot are left aside.
    [[nodiscard]] std::string packageRoot() const;

    [[nodiscard]] bool has(const std::string& entry) const;

    // An entry's size as the archive's directory gives it, inflated and as stored.
    struct Sizes {
        std::uint64_t inflated = 0;
        std::uint64_t stored = 0;
    };
    [[nodiscard]] Sizes sizes(const std::string& entry) const;

    // The whole entry; more than `limit` bytes inflated is a refusal, and so
    // is a deflated entry whose bytes do not match the zip's CRC.
    [[nodiscard]] std::string read(const std::string& entry, std::size_t limit) const;
    // The entry in pieces, handed to `take` until it returns false; returns
    // the number of bytes inflated, stopping once more than `limit` have come.
    // Where `take` stops at exactly `limit` bytes, one more is looked for, so
    // that an entry longer than its directory says is found however the
    // pieces fell. The zip's CRC is left to the caller's own checksum.
    // `beside`: `take` runs on a thread of its own while the next pieces
    // inflate, for work that costs as much as the inflation (a checksum); its
    // exceptions come back here.
    enum class Take { Inline, Beside };
    std::uint64_t stream(const std::string& entry, std::uint64_t limit,
                         const std::function<bool(std::string_view)>& take, Take where = Take::Inline) const;

    [[noreturn]] void refuse(const std::string& what) const;

private:
    std::uint64_t streamEntry(const std::string& entry, std::uint64_t limit,
                              const std::function<bool(std::string_view)>& take, Take where,
                              bool checkCrc) const;

    struct Handle;
    std::unique_ptr<Handle> handle_;
    const std::string& name_;
};

}  // namespace nuvek::detail
