#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A small writer of ISO 5436-2 (X3P) archives for the tests: main.xml, the
// point data, the valid points and the checksums, each part of it open to
// being written wrong on purpose.
namespace nuvek::test {

struct X3pAxis {
    char axisType = 'I';  // I incremental, A absolute
    char dataType = 'D';  // I, L, F, D; '\0' writes no DataType
    double increment = 1.0;
    double offset = 0.0;
};

struct X3pContent {
    std::string feature = "PRF";
    std::uint64_t sizeX = 0, sizeY = 1, sizeZ = 1;
    X3pAxis cx{'I', 'D', 1e-6, 0.0};
    X3pAxis cy{'I', 'D', 1e-6, 0.0};
    X3pAxis cz{'A', 'D', 1.0, 0.0};
    std::string points;  // little-endian point data, for a DataLink
    bool storedPoints =
        false;  // the point data stored as they are, not deflated: a large entry written at once
    std::optional<std::vector<std::string>> dataList;  // Datum texts instead of a DataLink
    std::optional<std::string> validBits;              // bindata/valid.bin
    std::string folder;                                // "" or "name/": the package inside one top folder
    bool macosxEntries = false;                        // __MACOSX/ and .DS_Store beside the package
    bool checksumFile = true;                          // md5checksum.hex
    std::string xmlChecksum;                           // written instead of main.xml's own, if not empty
    std::string dataChecksum;            // written instead of the point data's own, if not empty
    bool pointChecksum = true;           // MD5ChecksumPointData
    std::string rootName = "ISO5436_2";  // the record's root element
    std::string xml;                     // written instead of main.xml, if not empty
};

// Appends one value in its little-endian bytes.
void appendDouble(std::string& bytes, double value);
void appendFloat(std::string& bytes, float value);
void appendInt16(std::string& bytes, std::int16_t value);
void appendInt32(std::string& bytes, std::int32_t value);

// The record as written, for contents that change it.
[[nodiscard]] std::string x3pMainXml(const X3pContent& content);

// Writes the archive to `path`.
void writeX3p(const std::string& path, const X3pContent& content);

// A zip archive of these entries (name, bytes), deflated but for those named in `stored`.
void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
              const std::vector<std::string>& stored = {});

}  // namespace nuvek::test
