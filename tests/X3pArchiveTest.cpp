// The X3P archive underneath the reader: entries inflated in pieces, on one
// thread or with their pieces taken beside the inflation, and archives whose
// directory or CRC lies.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "nuvek/Error.h"
#include "nuvek/ProfileReader.h"
#include "profile/formats/FormatReaders.h"
#include "profile/formats/X3pArchive.h"
#include "tests/TestSupport.h"
#include "tests/X3pFixture.h"
#include "tests/X3pWriter.h"

namespace nuvek {
namespace {

using test::TempDir;
using test::X3pContent;
using x3p_test::incremental;
using x3p_test::inUnit;
using x3p_test::X3p;

// The archive's bytes with the sizes (and the CRC) of `entry` set, in its
// local header and in the central directory alike, as an archive that lies
// would give them.
std::string withEntrySizes(std::string zip, const std::string& entry, std::optional<std::uint32_t> stored,
                           std::optional<std::uint32_t> inflated,
                           std::optional<std::uint32_t> crc = std::nullopt) {
    auto put = [&](std::size_t at, std::uint32_t value) {
        for (int b = 0; b < 4; ++b) {
            zip[at + static_cast<std::size_t>(b)] = static_cast<char>((value >> (8 * b)) & 0xff);
        }
    };
    auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(zip[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(zip[at + 1])) << 8;
    };
    // Signature, offset of the sizes, of the name's length and of the name.
    struct Header {
        std::string signature;
        std::size_t sizes, nameLength, name;
    };
    int patched = 0;
    for (const Header& h : {Header{std::string("PK\x03\x04", 4), 18, 26, 30},
                            Header{std::string("PK\x01\x02", 4), 20, 28, 46}}) {
        for (std::size_t at = zip.find(h.signature); at != std::string::npos;
             at = zip.find(h.signature, at + 4)) {
            if (zip.compare(at + h.name, u16(at + h.nameLength), entry) != 0 ||
                u16(at + h.nameLength) != entry.size()) {
                continue;
            }
            if (stored) {
                put(at + h.sizes, *stored);
            }
            if (inflated) {
                put(at + h.sizes + 4, *inflated);
            }
            if (crc) {
                put(at + h.sizes - 4, *crc);  // the CRC comes just before the sizes
            }
            ++patched;
        }
    }
    EXPECT_EQ(patched, 2);
    return zip;
}

// A directory that says the point data are as long as the record needs,
// where they inflate to more, is found out after the bytes needed and one
// more ("more than", reading having stopped there); one whose data would
// inflate beyond the bound from what is stored is refused before inflating.
TEST_F(X3p, ADirectoryThatLiesAboutTheSizeOfThePointData) {
    X3pContent longer = incremental(4, 1.0);
    longer.points += std::string(8, '\0');
    const std::string lying = dir.write(
        "lying.x3p", withEntrySizes(test::readFile(write(longer)), "bindata/data.bin", std::nullopt, 32));
    Error error = refusal(lying, inUnit(LengthUnit::Metre));
    EXPECT_EQ(error.code(), ErrorCode::Malformed);
    EXPECT_EQ(
        std::string(error.what()),
        "X3P file " + lying +
            " has point data of more than 32 bytes in bindata/data.bin, where MatrixDimension and the data "
            "types need 32");

    const std::string bomb = dir.write(
        "bomb.x3p",
        withEntrySizes(test::readFile(write(incremental(400, 1.0))), "bindata/data.bin", 1, std::nullopt));
    error = refusal(bomb, inUnit(LengthUnit::Metre));
    EXPECT_EQ(error.code(), ErrorCode::Malformed);
    EXPECT_EQ(std::string(error.what()),
              "X3P file " + bomb +
                  " has point data of 3200 bytes in bindata/data.bin stored in 1, more "
                  "than 1100 times as many");
}

// Point data longer than the directory says, by a whole piece of the
// inflation: found out on one thread and beside it alike, whether or not the
// inflation ran ahead of the checksum.
TEST_F(X3p, PointDataLongerThanTheirDirectorySaysOnAnyThreads) {
    X3pContent longer = incremental(32768, 1.0);  // 256 KiB of doubles, one piece exactly
    const std::string declared = longer.points;
    longer.points += std::string(8, '\0');
    detail::Md5 ofDeclared;  // the checksum of the bytes the directory declares
    ofDeclared.add(declared);
    longer.dataChecksum = ofDeclared.hex();
    const std::string lying = dir.write(
        "lying.x3p", withEntrySizes(test::readFile(write(longer)), "bindata/data.bin", std::nullopt, 262144));
    for (const unsigned threads : {1u, 0u}) {
        try {
            (void)loadProfileWithReport(lying, inUnit(LengthUnit::Metre), ExecutionOptions{threads});
            ADD_FAILURE() << "read on " << threads << " threads";
        } catch (const Error& error) {
            EXPECT_EQ(
                std::string(error.what()),
                "X3P file " + lying +
                    " has point data of more than 262144 bytes in bindata/data.bin, where MatrixDimension "
                    "and the data types need 262144")
                << threads << " threads";
        }
    }
}

// main.xml is read to its end and held to the zip's CRC, as libzip holds an
// entry it inflates: a record whose deflated bytes still inflate but are not
// the ones written would otherwise give its axes and checksums unseen.
TEST_F(X3p, AMainXmlThatDoesNotMatchItsCrcIsDamaged) {
    const std::string path = write(incremental(4, 1.0));
    const std::string bad = dir.write(
        "crc.x3p", withEntrySizes(test::readFile(path), "main.xml", std::nullopt, std::nullopt, 0x12345678u));
    const Error error = refusal(bad, inUnit(LengthUnit::Metre));
    EXPECT_EQ(error.code(), ErrorCode::Malformed);
    EXPECT_EQ(std::string(error.what()), "X3P file " + bad + " has a damaged entry main.xml (CRC error)");
    EXPECT_EQ(loadProfileWithReport(path, inUnit(LengthUnit::Metre)).profile.values.size(), 4u);
}

// The point data deflated (inflated by the reader from their stored bytes)
// or stored as they are (libzip's to read), from a file or from bytes in
// memory, give the same profile; a deflated stream that cannot be inflated
// is refused with zlib's reason.
TEST_F(X3p, PointDataDeflatedOrStoredAndADamagedDeflation) {
    X3pContent content = incremental(400, 1.0);
    const std::string deflated = write(content, "deflated.x3p");
    content.storedPoints = true;
    const std::string stored = write(content, "stored.x3p");
    const LoadedProfile fromFile = loadProfileWithReport(deflated, inUnit(LengthUnit::Metre));
    ASSERT_EQ(fromFile.profile.values.size(), 400u);
    EXPECT_EQ(fromFile.profile.values[399], 399.5f);
    for (const std::string& path : {deflated, stored}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(loadProfileWithReport(path, inUnit(LengthUnit::Metre)).profile.values,
                  fromFile.profile.values);
        EXPECT_EQ(
            detail::readX3pProfile(test::readFile(path), path, inUnit(LengthUnit::Metre)).profile.values,
            fromFile.profile.values);
    }

    // The first byte of the deflated stream: a block of the reserved type.
    std::string bytes = test::readFile(deflated);
    const std::string entry = "bindata/data.bin";
    std::size_t at = bytes.find(std::string("PK\x03\x04", 4));
    auto u16 = [&](std::size_t i) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i])) |
               static_cast<std::size_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    };
    while (at != std::string::npos && bytes.compare(at + 30, entry.size(), entry) != 0) {
        at = bytes.find(std::string("PK\x03\x04", 4), at + 4);
    }
    ASSERT_NE(at, std::string::npos);
    bytes[at + 30 + u16(at + 26) + u16(at + 28)] = '\xFF';
    const std::string damaged = dir.write("damaged.x3p", bytes);
    const Error error = refusal(damaged, inUnit(LengthUnit::Metre));
    EXPECT_EQ(error.code(), ErrorCode::Malformed);
    EXPECT_EQ(std::string(error.what()),
              "X3P file " + damaged + " has a damaged entry bindata/data.bin (Zlib error: data error)");
}

// An entry streamed with its pieces taken on a thread of their own: the same
// bytes in the same order as on one thread, a stop honoured, and an exception
// of the taker's thrown to the caller.
TEST(X3pArchiveStream, PiecesTakenBesideTheInflation) {
    std::string bytes;
    for (std::uint32_t i = 0; i < (3u << 18); ++i) {
        bytes += static_cast<char>((i * 2654435761u) >> 24);
    }
    const TempDir dir;
    const std::string path = (dir.path() / "a.zip").string();
    test::writeZip(path, {{"entry", bytes}});
    const std::string archiveBytes = test::readFile(path);
    const detail::X3pArchive archive(archiveBytes, path);
    for (const auto where : {detail::X3pArchive::Take::Inline, detail::X3pArchive::Take::Beside}) {
        std::string taken;
        EXPECT_EQ(archive.stream(
                      "entry", bytes.size(),
                      [&](std::string_view piece) {
                          taken += piece;
                          return true;
                      },
                      where),
                  bytes.size());
        EXPECT_EQ(taken, bytes);
        std::size_t pieces = 0;
        archive.stream(
            "entry", bytes.size(), [&](std::string_view) { return ++pieces < 2; }, where);
        EXPECT_EQ(pieces, 2u);
        EXPECT_THROW(archive.stream(
                         "entry", bytes.size(),
                         [&](std::string_view) -> bool { throw std::runtime_error("taken badly"); }, where),
                     std::runtime_error);
        // More than the limit: stopped one byte past it, the last piece not taken.
        taken.clear();
        EXPECT_EQ(archive.stream(
                      "entry", 1000,
                      [&](std::string_view piece) {
                          taken += piece;
                          return true;
                      },
                      where),
                  1001u);
        EXPECT_EQ(taken, "");
    }
}

}  // namespace
}  // namespace nuvek
