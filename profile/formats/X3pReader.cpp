// ISO 5436-2 (X3P): main.xml describes the axes and the matrix of points,
// whose data lie in a binary entry or in the XML itself. One profile is read:
// the whole of a PRF, one row of a SUR.
#include "nuvek/Error.h"
#include "profile/formats/FormatReaders.h"

#if NUVEK_HAVE_X3P
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <pugixml.hpp>
#include <vector>

#include "profile/LoadedRows.h"
#include "profile/NumberScanner.h"
#include "profile/formats/ProfileBuilder.h"
#include "profile/formats/TextLines.h"
#include "profile/formats/X3pArchive.h"
#include "profile/formats/X3pMainXml.h"

namespace nuvek::detail {
using namespace x3p;

namespace {

// Reads main.xml, checks what it declares, settles the rows and the units, and then feeds the
// points into one decoder per distinct row. Row numbers and units are checked before point data
// are inflated, so a wrong request costs little, and the row length is bounded before memory is
// reserved for it. The result follows the order of `rows`, while the data are read once, in file
// order.
LoadedRows rowsOf(const X3pArchive& archive, const std::string& name, const ReadOptions& options,
                  const ExecutionOptions& execution) {
    const Record record(archive);
    const std::string root = archive.packageRoot();
    const std::string xml = archive.read(root + "main.xml", kMaxRecordBytes);
    ReadReport report;
    report.format = InputFormat::X3p;

    auto wrongSum = [&](const std::string& entry, const std::string& said, const std::string& computed) {
        throw Error(ErrorCode::ChecksumMismatch,
                    "X3P file " + name + " has a wrong MD5 checksum for " + entry + ": it says " + said +
                        ", the data give " + computed,
                    name);
    };

    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
    if (!parsed) {
        record.refuse("has a main.xml that is not well-formed XML (" + std::string(parsed.description()) +
                      " at byte " + std::to_string(parsed.offset) + ")");
    }
    const pugi::xml_node top = document.document_element();
    // child returns an empty node when nothing matches, and looking inside an empty node gives
    // another, so lookups can be chained and tested once at the end.
    const pugi::xml_node record1 = child(top, "Record1");
    const pugi::xml_node record3 = child(top, "Record3");
    const std::string_view rootName = localName(top);
    if ((rootName != "ISO5436_2" && rootName != "ISO5436") || !record1 || !record3) {
        record.refuse("has a main.xml without ISO5436_2/Record1 and Record3");
    }
    if (rootName == "ISO5436") {
        // Some writers name the root so; the records inside are the same.
        report.readerWarnings.push_back("main.xml's root element is ISO5436, not ISO5436_2; read anyway");
    }

    // main.xml against the checksum file that Record4 names. Writers have
    // hashed something else there; the point data carry their own checksum,
    // which is enforced, so a wrong one here is only a warning.
    const pugi::xml_node checksumFile = child(child(top, "Record4"), "ChecksumFile");
    const std::string sumName = checksumFile ? textOf(checksumFile) : std::string("md5checksum.hex");
    const std::string sumEntry = root + sumName;
    if (archive.has(sumEntry)) {
        // The first 32 characters are taken as the sum, so a line that goes on with a file name
        // still matches. A checksum entry over 4096 bytes is refused by read, although a mere
        // mismatch is a warning.
        const std::string listed = lowerAscii(trimmed(archive.read(sumEntry, 4096))).substr(0, 32);
        Md5 md5;
        md5.add(xml);
        const std::string computed = md5.hex();
        if (listed != computed) {
            report.readerWarnings.push_back("main.xml's checksum " + listed + " in " + sumName +
                                            " does not match; read anyway");
            report.parameters.emplace_back("main.xml checksum", "MD5 does not match");
        } else {
            report.parameters.emplace_back("main.xml checksum", "MD5 matches");
        }
    } else {
        report.parameters.emplace_back("main.xml checksum", "none given");
    }

    const std::string feature = textOf(child(record1, "FeatureType"));
    if (feature != "PRF" && feature != "SUR") {
        record.refuse("has feature type \"" + feature + "\": PRF (a profile) and SUR (a surface) are read");
    }
    report.parameters.emplace_back("feature type", feature);
    // The instrument's time of the measurement, where the file has one.
    if (const std::string date = textOf(child(child(top, "Record2"), "Date")); !date.empty()) {
        report.parameters.emplace_back("date", date);
    }
    const pugi::xml_node axes = child(record1, "Axes");
    const Axis cx = record.axis(axes, 'X');
    // CY is parsed although a profile does not use its values: if it is absolute, its bytes lie
    // between those of X and Z in each point and must be stepped over.
    const Axis cy = record.axis(axes, 'Y');
    const Axis cz = record.axis(axes, 'Z');
    // This also guarantees that a point has at least one stored value, so its size in bytes is not
    // 0 when the data are divided into rows below.
    if (!cz.absolute) {
        record.refuse("has an incremental axis CZ: the heights must be stored");
    }
    if (!std::isfinite(cx.offset)) {
        record.refuse("has a CX Offset that is not a finite number");
    }

    const pugi::xml_node matrix = child(record3, "MatrixDimension");
    const std::uint64_t sizeX = record.count(matrix, "SizeX");
    const std::uint64_t sizeY = record.count(matrix, "SizeY");
    const std::uint64_t sizeZ = record.count(matrix, "SizeZ");
    if (sizeZ != 1) {
        record.refuse("has " + std::to_string(sizeZ) + " layers (SizeZ): one is read");
    }
    // Later code divides by sizeX and takes sizeY - 1, so neither may be 0.
    if (sizeX == 0 || sizeY == 0) {
        record.refuse("has no points: its MatrixDimension is " + std::to_string(sizeX) + " by " +
                      std::to_string(sizeY));
    }
    if (feature == "PRF" && sizeY != 1) {
        record.refuse("is a profile (PRF) of " + std::to_string(sizeY) + " rows (SizeY): one is read");
    }
    const std::uint64_t points = product(sizeX, sizeY, record, "SizeX by SizeY");
    // The limit is on one row, not on the whole surface: 766958445 points pass, since 1.4 times
    // that is just under 1073741824, and one more is refused.
    refuseTooLong(sizeX, name);
    const std::string range = "(0 to " + std::to_string(sizeY - 1) + ")";
    const std::string unitsHint = "the unit to score in with --units (--units mm, for example)";
    if (feature == "SUR") {
        // Asked for before the units. When both are absent the error names both, so the caller can
        // supply them in one go.
        if (!options.row && !options.rows) {
            throw Error(ErrorCode::RowRequired,
                        "Profile file " + name + " is an X3P surface of " + std::to_string(sizeY) + " rows" +
                            (options.units ? ": choose one with --row K " + range
                                           : ", whose lengths are in metres: choose a row with --row K " +
                                                 range + " and " + unitsHint),
                        name,
                        options.units ? std::vector{ErrorOption::Row}
                                      : std::vector{ErrorOption::Row, ErrorOption::Units});
        }
        report.parameters.emplace_back("rows", std::to_string(sizeY));
    }
    auto noSuchRow = [&](std::uint64_t row) {
        throw Error(ErrorCode::RowRequired,
                    "Profile file " + name + " has " + std::to_string(sizeY) + " row" +
                        (sizeY == 1 ? " " : "s ") + range + ", not row " + std::to_string(row),
                    name, {ErrorOption::Row});
    };
    // The rows to return, in the order asked for.
    std::vector<std::size_t> rows{0};
    // For a surface `rows` wins over `row`. A PRF ignores `rows`, but a given `row` is still
    // checked and must be 0; with neither, row 0 is read.
    const bool numbered = (options.rows && feature == "SUR") || options.row;
    if (options.rows && feature == "SUR") {
        std::size_t missing = 0;
        std::optional<std::vector<std::size_t>> chosen = chosenRows(*options.rows, sizeY, &missing);
        if (!chosen) {
            noSuchRow(missing);
        }
        rows = std::move(*chosen);
    } else if (options.row) {
        if (*options.row >= sizeY) {
            noSuchRow(*options.row);
        }
        rows = {*options.row};
    }
    const std::size_t rowParameterAt = report.parameters.size();
    // The distinct rows read, in file order; a row asked for twice is read once.
    std::vector<std::uint64_t> slotRow(rows.begin(), rows.end());
    // Asked for rows 5, 2, 5, the slots become 2 and 5, `uses` becomes 1 and 2, and slotOf(5) is
    // 1. slotOf searches by halves, so the sorted order must hold.
    std::sort(slotRow.begin(), slotRow.end());
    slotRow.erase(std::unique(slotRow.begin(), slotRow.end()), slotRow.end());
    constexpr std::size_t kNotRead = std::numeric_limits<std::size_t>::max();
    auto slotOf = [&slotRow](std::uint64_t r) {
        const auto found = std::lower_bound(slotRow.begin(), slotRow.end(), r);
        return found != slotRow.end() && *found == r ? static_cast<std::size_t>(found - slotRow.begin())
                                                     : kNotRead;
    };
    std::vector<std::size_t> uses(slotRow.size(), 0);  // by slot: the rows returned from it
    for (const std::size_t r : rows) {
        ++uses[slotOf(r)];
    }
    report.xUnit = LengthUnit::Metre;
    report.heightUnit = LengthUnit::Metre;
    // Checked after the rows and before point data are touched. The report already carries metres
    // at this point because scalesFor is given it.
    if (!options.units) {
        throw Error(
            ErrorCode::UnitsRequired,
            "Profile file " + name + " is an X3P file, whose lengths are in metres: choose " + unitsHint,
            name, {ErrorOption::Units});
    }
    const AxisScales scales = scalesFor(options, report, name);

    // Each point holds the values of the absolute axes, x first.
    std::vector<const Axis*> stored;
    // The pointers go to these very axes: RowDecoder finds the x and z values by comparing
    // addresses, so copies of the axes would not be recognised.
    for (const Axis* a : {&cx, &cy, &cz}) {
        if (a->absolute) {
            stored.push_back(a);
        }
    }
    // A builder and a decoder a row read; a NaN height is kept as read, for
    // the fill rule, and so are the points the validity map marks.
    // Reserved first: each decoder holds its builder by reference.
    std::vector<ProfileBuilder> builders;
    builders.reserve(slotRow.size());
    std::vector<RowDecoder> decoders;
    decoders.reserve(slotRow.size());
    for (std::size_t slot = 0; slot < slotRow.size(); ++slot) {
        ProfileBuilder& builder = builders.emplace_back(scales);
        builder.reserve(static_cast<std::size_t>(sizeX));
        decoders.emplace_back(stored, &cx, &cz, builder);
    }
    std::vector<std::vector<std::uint8_t>> marked(slotRow.size());
    auto mark = [&](std::size_t slot, std::uint64_t i) {
        // A row's marks are allocated at its first mark; an empty vector means that no point of
        // the row is marked.
        if (marked[slot].empty()) {
            marked[slot].assign(static_cast<std::size_t>(sizeX), 0);
        }
        marked[slot][static_cast<std::size_t>(i)] = 1;
    };
    const std::uint64_t pointBytes = decoders.front().pointBytes();
    const std::uint64_t dataBytes = product(points, pointBytes, record, "points by their bytes");
    // For rows 0 and 2 of 1000 points each it is 3000: row 1 is not decoded, but its bytes still
    // have to be inflated.
    const std::uint64_t lastPoint = (slotRow.back() + 1) * sizeX;  // the end of the last row read

    const pugi::xml_node link = child(record3, "DataLink");
    const pugi::xml_node list = child(record3, "DataList");
    if (link) {
        const std::string entry = root + textOf(child(link, "PointDataLink"));
        const std::string need =
            ", where MatrixDimension and the data types need " + std::to_string(dataBytes);
        const X3pArchive::Sizes sizes = archive.sizes(entry);
        // Compared before inflating: the directory's size must be exactly what the matrix asks
        // for. The bytes that really come are counted again below, since the directory can be
        // wrong.
        if (sizes.inflated != dataBytes) {
            record.refuse("has point data of " + std::to_string(sizes.inflated) + " bytes in " + entry +
                          need);
        }
        // Dividing avoids the overflow that multiplying the stored size could give. For 1100000
        // bytes the quotient is 1000, so 1000 stored bytes pass and 999 are refused.
        if (dataBytes / kMaxInflation > sizes.stored) {
            record.refuse("has point data of " + std::to_string(dataBytes) + " bytes in " + entry +
                          " stored in " + std::to_string(sizes.stored) + ", more than " +
                          std::to_string(kMaxInflation) + " times as many");
        }
        // With a checksum every byte is read, and hashed beside the inflation
        // where a second thread is there; without one, reading ends with the row.
        const pugi::xml_node sum = child(link, "MD5ChecksumPointData");
        const bool beside = sum && execution.threads != 1 && usableProcessors() > 1;
        // With Take::Beside the callback below runs on another thread. The sum, `at` and the
        // decoders are left to it until stream returns, which joins that thread first.
        Md5 md5;
        const std::uint64_t rowLength = sizeX * pointBytes;
        const std::uint64_t stopAt = sum ? dataBytes : lastPoint * pointBytes;
        std::uint64_t at = 0;
        const std::uint64_t got = archive.stream(
            entry, dataBytes,
            [&](std::string_view piece) {
                if (sum) {
                    md5.add(piece);
                }
                const std::uint64_t end = at + piece.size();
                // Cuts the piece where rows end. With rows of 4000 bytes, a piece covering 3000 to
                // 9000 becomes 3000 to 4000 for row 0, 4000 to 8000 for row 1 and 8000 to 9000 for
                // row 2. A piece may also end inside a point, since the decoder keeps the part
                // until the rest comes.
                for (std::uint64_t from = at; from < end;) {
                    const std::uint64_t r = from / rowLength;
                    const std::uint64_t to = std::min(end, (r + 1) * rowLength);
                    if (const std::size_t slot = slotOf(r); slot != kNotRead) {
                        decoders[slot].addBytes(piece.substr(static_cast<std::size_t>(from - at),
                                                             static_cast<std::size_t>(to - from)));
                    }
                    from = to;
                }
                at = end;
                // False ends the stream. The last piece may run past stopAt, and its further bytes
                // fall in rows without a slot.
                return at < stopAt;
            },
            beside ? X3pArchive::Take::Beside : X3pArchive::Take::Inline);
        // The length is judged before the checksum, so a short or overlong entry is reported as
        // such and not as a wrong sum.
        if (got > dataBytes) {
            record.refuse("has point data of more than " + std::to_string(dataBytes) + " bytes in " + entry +
                          need);
        }
        if (got < stopAt) {
            record.refuse("has point data of " + std::to_string(got) + " bytes in " + entry + need);
        }
        if (sum) {
            const std::string computed = md5.hex();
            // By now the heights are already in the builders; throwing here is what keeps them
            // from being returned.
            if (lowerAscii(textOf(sum)) != computed) {
                wrongSum(entry, lowerAscii(textOf(sum)), computed);
            }
        }
        report.parameters.emplace_back("point data", textOf(child(link, "PointDataLink")) +
                                                         (sum ? ", MD5 matches" : ", no checksum given"));
        // One bit a point, least significant first; 0 marks a point not measured.
        const pugi::xml_node validLink = child(link, "ValidPointsLink");
        if (validLink) {
            const std::string validEntry = root + textOf(validLink);
            // Rounded up to whole bytes: 10 points need 2 bytes, and the last 6 bits are padding.
            const std::uint64_t validBytes = (points + 7) / 8;
            const pugi::xml_node validSum = child(link, "MD5ChecksumValidPoints");
            Md5 validMd5;
            std::uint64_t bit = 0;  // of the byte at the piece's start
            const std::uint64_t validTo = validSum ? validBytes : (lastPoint + 7) / 8;
            // No row has this number, so the first unmeasured point triggers a lookup. After that
            // slotOf is called again just when the row changes, not for each bit.
            std::uint64_t bitRow = std::numeric_limits<std::uint64_t>::max();
            std::size_t bitSlot = kNotRead;
            const std::uint64_t validGot =
                archive.stream(validEntry, validBytes, [&](std::string_view piece) {
                    if (validSum) {
                        validMd5.add(piece);
                    }
                    for (std::size_t k = 0; k < piece.size(); ++k) {
                        for (unsigned b = 0; b < 8; ++b, ++bit) {
                            // A set bit is a measured point and needs no mark; bits from `points`
                            // on are padding. For a first byte of 5, bits 0 and 2 are set, so
                            // points 1 and 3 to 7 are marked. The continue still advances `bit`,
                            // which the loop header counts.
                            if ((static_cast<unsigned char>(piece[k]) >> b & 1) != 0 || bit >= points) {
                                continue;
                            }
                            if (bit / sizeX != bitRow) {
                                bitRow = bit / sizeX;
                                bitSlot = slotOf(bitRow);
                            }
                            if (bitSlot != kNotRead) {
                                mark(bitSlot, bit % sizeX);
                            }
                        }
                    }
                    // `bit` has moved to the first bit after the piece, a multiple of 8, so bit /
                    // 8 is the number of bytes seen.
                    return bit / 8 < validTo;
                });
            if (validGot > validBytes) {
                record.refuse("has an entry " + validEntry + " larger than " + std::to_string(validBytes) +
                              " bytes");
            }
            if (validGot < validTo) {
                record.refuse("has " + std::to_string(validGot) + " bytes of valid points in " + validEntry +
                              ", where " + std::to_string(validBytes) + " are needed");
            }
            if (validSum) {
                const std::string computed = validMd5.hex();
                if (lowerAscii(textOf(validSum)) != computed) {
                    wrongSum(validEntry, lowerAscii(textOf(validSum)), computed);
                }
            }
        }
    } else if (list) {
        std::uint64_t index = 0;
        std::vector<double> values;
        for (const pugi::xml_node& datum : list.children()) {
            // Comments, text and other elements are not points and must not advance `index`, or
            // the points after them would land in the wrong place.
            if (datum.type() != pugi::node_element || localName(datum) != "Datum") {
                continue;
            }
            // Points of rows not asked for are counted but not parsed, so their text is not
            // checked. An index past the matrix finds no slot and is caught by the count after the
            // loop.
            if (const std::size_t slot = slotOf(index / sizeX); slot != kNotRead) {
                const std::string text = textOf(datum);
                values.clear();
                if (text.empty()) {
                    // A point not measured: no x, no height.
                    values.assign(stored.size(), std::numeric_limits<double>::quiet_NaN());
                    mark(slot, index % sizeX);
                }
                // Fields come in the order of `stored`: with X and Z absolute, 0.001;0.0002 is x
                // and then the height; with X and Y both incremental, the height stands alone.
                for (const std::string_view field : splitFields(text, Delimiter::Semicolon)) {
                    const std::optional<double> value = fieldNumber(field, false, nullptr);
                    if (!value) {
                        record.refuse("has a DataList point " + std::to_string(index) + " \"" + text +
                                      "\" that is not " + std::to_string(stored.size()) + " numbers");
                    }
                    values.push_back(*value);
                }
                // addPoint reads one value for each stored axis without a bound of its own, so the
                // count must match here.
                if (values.size() != stored.size()) {
                    record.refuse("has a DataList point " + std::to_string(index) + " \"" + text +
                                  "\" that is not " + std::to_string(stored.size()) + " numbers");
                }
                decoders[slot].addPoint(values);
            }
            ++index;
        }
        if (index != points) {
            record.refuse("has " + std::to_string(index) +
                          " points in its DataList, where MatrixDimension says " + std::to_string(points));
        }
        report.parameters.emplace_back("point data", "DataList in main.xml");
    } else {
        record.refuse("has neither a DataLink nor a DataList in Record3");
    }

    report.parameters.emplace_back(
        "x axis", cx.absolute ? std::string("absolute, from the data")
                              : "incremental, step " + textOf(child(child(axes, "CX"), "Increment")));
    report.parameters.emplace_back("data type", std::string(1, cz.typeLetter));
    // Each row read once; a row asked for again is a copy.
    std::vector<LoadedProfile> read(slotRow.size());
    for (std::size_t slot = 0; slot < slotRow.size(); ++slot) {
        ReadReport rowReport = report;
        if (numbered) {
            // Put where the shared report stood when the rows were settled, so the row number
            // comes ahead of the parameters added later. The copy of the report keeps one row's
            // number out of the next.
            rowReport.parameters.insert(
                rowReport.parameters.begin() + static_cast<std::ptrdiff_t>(rowParameterAt),
                {"row", std::to_string(slotRow[slot])});
        }
        // With an incremental X the points came in as heights alone, and their places follow from
        // the offset and the step; with an absolute X they were added as pairs.
        read[slot] = cx.absolute ? builders[slot].finish(std::move(rowReport))
                                 : builders[slot].finishOnGrid(cx.offset, cx.increment, std::move(rowReport));
        // An offset that is finite in metres can still overflow when scaled: 1e306 times a million
        // is past the largest double and gives infinity.
        if (!std::isfinite(read[slot].profile.xStart)) {
            record.refuse("has a CX Offset of " + textOf(child(child(axes, "CX"), "Offset")) +
                          " m, which is not a finite number in " + unitName(*options.units));
        }
    }
    LoadedRows out;
    out.surfaceRows = feature == "SUR" ? static_cast<std::size_t>(sizeY) : 0;
    out.rows.reserve(rows.size());
    for (const std::size_t r : rows) {
        const std::size_t slot = slotOf(r);
        LoadedRow row;
        row.row = out.surfaceRows > 0 && numbered ? std::optional<std::size_t>(r) : std::nullopt;
        // Counts down the slot's uses: for rows 5, 2, 5 the first 5 is copied and the last one
        // moved. Moving it earlier would leave nothing for the later row.
        const bool last = --uses[slot] == 0;
        row.loaded = last ? std::move(read[slot]) : read[slot];
        row.marked = last ? std::move(marked[slot]) : marked[slot];
        out.rows.push_back(std::move(row));
    }
    return out;
}

}  // namespace

LoadedRows readX3pRows(const std::string& bytes, const std::string& name, const ReadOptions& options,
                       const ExecutionOptions& execution) {
    // The temporary archive lives until rowsOf returns, and it refers to `bytes` and `name`
    // without copying them.
    return rowsOf(X3pArchive(bytes, name), name, options, execution);
}

LoadedRows readX3pRows(std::FILE* file, const std::string& name, const ReadOptions& options,
                       const ExecutionOptions& execution) {
    return rowsOf(X3pArchive(file, name), name, options, execution);
}

LoadedProfile readX3pProfile(const std::string& bytes, const std::string& name, const ReadOptions& options) {
    ReadOptions one = options;
    // Clearing `rows` leaves the choice to options.row, so one row comes back and front() is
    // valid; a surface without a chosen row ends in RowRequired. The fill rule is applied here,
    // while readX3pRows returns the heights as read, with their marks.
    one.rows.reset();
    LoadedRows rows = readX3pRows(bytes, name, one);
    return filledProfile(std::move(rows.rows.front()), options.fill, name);
}

}  // namespace nuvek::detail

#else

namespace nuvek::detail {

// The build without X3P support keeps the same functions, so callers need no condition of their
// own. The other two lead here, and this one throws.
LoadedRows readX3pRows(std::FILE*, const std::string& name, const ReadOptions&, const ExecutionOptions&) {
    throw Error(ErrorCode::FormatNotBuilt,
                "X3P files are not read by this build of nuvek (it was built without libzip, pugixml and "
                "OpenSSL)",
                name);
}

LoadedRows readX3pRows(const std::string&, const std::string& name, const ReadOptions& options,
                       const ExecutionOptions& execution) {
    // The cast picks the FILE overload, which does not use the pointer.
    return readX3pRows(static_cast<std::FILE*>(nullptr), name, options, execution);
}

LoadedProfile readX3pProfile(const std::string& bytes, const std::string& name, const ReadOptions& options) {
    return readX3pRows(bytes, name, options).rows.front().loaded;
}

}  // namespace nuvek::detail

#endif
