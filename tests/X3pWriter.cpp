/*
 * Builds small X3P packages for tests: an XML record, binary point data, an optional validity file
 * and a checksum file, zipped under one optional folder. writeX3p takes the record from
 * x3pMainXml, or the replacement text given, collects named entries in memory and hands them to
 * writeZip. Checksums are computed from the bytes being packed unless the content supplies its own
 * text, so a wrong checksum is a choice of the caller. The append functions build the binary
 * strings that go in as point data.
 */
#include "tests/X3pWriter.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "profile/formats/X3pArchive.h"

namespace nuvek::test {
namespace {

template <typename T>
void appendBytes(std::string& bytes, T value) {
    // memcpy takes the value's bytes in the machine's own order, with no swap. It also avoids
    // reading the value through a pointer of another type.
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.append(raw, sizeof(T));
}

std::string exact(double value) {
    // Seventeen significant digits bring a finite double back bit for bit. The longest such text,
    // as in -1.7976931348623157e+308, has 24 characters, so 40 are enough.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string md5(const std::string& bytes) {
    detail::Md5 sum;
    sum.add(bytes);
    return sum.hex();
}

std::string axisXml(const char* name, const X3pAxis& axis) {
    std::string xml = std::string("<") + name + "><AxisType>" + axis.axisType + "</AxisType>";
    if (axis.dataType != '\0') {
        xml += std::string("<DataType>") + axis.dataType + "</DataType>";
    }
    return xml + "<Increment>" + exact(axis.increment) + "</Increment><Offset>" + exact(axis.offset) +
           "</Offset></" + name + ">";
}

}  // namespace

void appendDouble(std::string& bytes, double value) {
    appendBytes(bytes, value);
}
void appendFloat(std::string& bytes, float value) {
    appendBytes(bytes, value);
}
void appendInt16(std::string& bytes, std::int16_t value) {
    appendBytes(bytes, value);
}
void appendInt32(std::string& bytes, std::int32_t value) {
    appendBytes(bytes, value);
}

// Texts from the content go in unescaped, so markup characters in them become part of the XML.
std::string x3pMainXml(const X3pContent& content) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<p:" +
        content.rootName +
        " xmlns:p=\"http://www.opengps.eu/2008/ISO5436_2\">\n"
        "<Record1><Revision>ISO5436 - 2000</Revision><FeatureType>" +
        content.feature + "</FeatureType><Axes>" + axisXml("CX", content.cx) + axisXml("CY", content.cy) +
        axisXml("CZ", content.cz) +
        "</Axes></Record1>\n"
        "<Record2><Date>2024-03-01T00:00:00</Date><Instrument><Manufacturer>test</Manufacturer>"
        "<Model>writer</Model></Instrument></Record2>\n"
        "<Record3><MatrixDimension><SizeX>" +
        std::to_string(content.sizeX) + "</SizeX><SizeY>" + std::to_string(content.sizeY) +
        "</SizeY><SizeZ>" + std::to_string(content.sizeZ) + "</SizeZ></MatrixDimension>";
    if (content.dataList) {
        xml += "<DataList>";
        for (const std::string& datum : *content.dataList) {
            xml += datum.empty() ? "<Datum/>" : "<Datum>" + datum + "</Datum>";
        }
        xml += "</DataList>";
    } else {
        xml += "<DataLink><PointDataLink>bindata/data.bin</PointDataLink>";
        // A checksum text from the content is written as it stands. An empty one means the digest
        // of the points, so leaving the element out takes pointChecksum = false.
        if (content.pointChecksum) {
            xml += "<MD5ChecksumPointData>" +
                   (content.dataChecksum.empty() ? md5(content.points) : content.dataChecksum) +
                   "</MD5ChecksumPointData>";
        }
        // Only the DataLink branch mentions the valid points. With a dataList, writeX3p still
        // packs valid.bin but the record has no link to it.
        if (content.validBits) {
            xml += "<ValidPointsLink>bindata/valid.bin</ValidPointsLink><MD5ChecksumValidPoints>" +
                   md5(*content.validBits) + "</MD5ChecksumValidPoints>";
        }
        xml += "</DataLink>";
    }
    return xml + "</Record3>\n<Record4><ChecksumFile>md5checksum.hex</ChecksumFile></Record4>\n</p:" +
           content.rootName + ">\n";
}

void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
              const std::vector<std::string>& stored) {
    int error = 0;
    // ZIP_TRUNCATE drops what an existing archive at this path held, so entries of an earlier run
    // do not linger.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("cannot create " + path);
    }
    for (const auto& [name, bytes] : entries) {
        // libzip reads the buffer when the archive is closed: keep a copy that lives until then.
        void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
        std::memcpy(copy, bytes.data(), bytes.size());
        // The last argument, 1, hands the buffer to libzip, which frees it with the source.
        zip_source_t* source = zip_source_buffer(archive, copy, bytes.size(), 1);
        const zip_int64_t index =
            source == nullptr ? -1 : zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
        const bool store = std::find(stored.begin(), stored.end(), name) != stored.end();
        if (index < 0 || (store && zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                                            ZIP_CM_STORE, 0) != 0)) {
            zip_discard(archive);
            throw std::runtime_error("cannot add " + name + " to " + path);
        }
    }
    // The archive is written here, not in the loop. A failed zip_close leaves the handle open, so
    // it has to be discarded before the throw.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path);
    }
}

void writeX3p(const std::string& path, const X3pContent& content) {
    // Chosen once, so that main.xml and its default checksum come from the same bytes, also when
    // the content replaces the XML.
    const std::string xml = content.xml.empty() ? x3pMainXml(content) : content.xml;
    std::vector<std::pair<std::string, std::string>> entries;
    // These come before the real record, so a reader that takes the first entry ending in main.xml
    // gets the wrong one.
    if (content.macosxEntries) {
        entries.emplace_back("__MACOSX/" + content.folder + "._main.xml", "a resource fork, not a record");
        entries.emplace_back("__MACOSX/main.xml", "not the record either");
        entries.emplace_back(content.folder + ".DS_Store", "finder");
    }
    entries.emplace_back(content.folder + "main.xml", xml);
    if (content.checksumFile) {
        // The digest, a space, an asterisk and the name, as md5sum writes a binary file. The name
        // stays without the folder even when the package has one.
        entries.emplace_back(content.folder + "md5checksum.hex",
                             (content.xmlChecksum.empty() ? md5(xml) : content.xmlChecksum) + " *main.xml\n");
    }
    if (!content.dataList) {
        entries.emplace_back(content.folder + "bindata/data.bin", content.points);
    }
    if (content.validBits) {
        entries.emplace_back(content.folder + "bindata/valid.bin", *content.validBits);
    }
    // writeZip compares whole entry names, so the folder has to be part of the stored name too.
    writeZip(
        path, entries,
        content.storedPoints ? std::vector{content.folder + "bindata/data.bin"} : std::vector<std::string>{});
}

}  // namespace nuvek::test
