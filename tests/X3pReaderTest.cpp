// X3P archives written by the tests' own writer: what is read from them, and
// every damaged or unclear archive refused with its reason.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuvek/Error.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/Score.h"
#include "profile/formats/FormatReaders.h"
#include "profile/formats/X3pArchive.h"
#include "tests/ReadRefusal.h"
#include "tests/TestSupport.h"
#include "tests/X3pFixture.h"
#include "tests/X3pWriter.h"

namespace nuvek {
namespace {

using test::appendDouble;
using test::fixture;
using test::sameBits;
using test::TempDir;
using test::X3pContent;
using x3p_test::incremental;
using x3p_test::inUnit;
using x3p_test::X3p;

// small_surface.prof's pairs as doubles, read as xy reads them.
struct Pairs {
    // Parallel lists: x[i] and y[i] come from the same line, so both have the same length.
    std::vector<double> x, y;
};
Pairs surfacePairs() {
    Pairs pairs;
    std::FILE* file = std::fopen(fixture("small_surface.prof").c_str(), "r");
    double x = 0.0;
    double y = 0.0;
    // Ends at the end of the file or at the first thing that is not a pair of numbers, whichever
    // comes first.
    while (std::fscanf(file, "%lf %lf", &x, &y) == 2) {
        pairs.x.push_back(x);
        pairs.y.push_back(y);
    }
    std::fclose(file);
    return pairs;
}

// The surface as a profile with absolute x: each point x then z, in doubles.
X3pContent absoluteSurface() {
    const Pairs pairs = surfacePairs();
    X3pContent content;
    content.sizeX = pairs.x.size();
    // Axis type, data type, increment and offset, in that order. An absolute axis stores its
    // coordinates among the points, so x needs a data type of its own here, which the incremental
    // axes of the other tests leave at '\0'.
    content.cx = {'A', 'D', 1.0, 0.0};
    for (std::size_t i = 0; i < pairs.x.size(); ++i) {
        appendDouble(content.points, pairs.x[i]);
        appendDouble(content.points, pairs.y[i]);
    }
    return content;
}

// Metres are the unit X3P stores, so no conversion can disturb the last bit, and the archive can
// be held to the plain text file's samples, start, step and scores by their bits instead of within
// a tolerance.
TEST_F(X3p, TheSurfaceInMetresIsTheXyFileBitForBit) {
    const std::string path = write(absoluteSurface());
    const LoadedProfile x3p = loadProfileWithReport(path, inUnit(LengthUnit::Metre));
    const Profile xy = loadProfile(fixture("small_surface.prof"));
    EXPECT_TRUE(sameBits(x3p.profile.values, xy.values));
    EXPECT_TRUE(sameBits(x3p.profile.xStart, xy.xStart));
    EXPECT_TRUE(sameBits(x3p.profile.xStep, xy.xStep));
    EXPECT_EQ(x3p.report.format, InputFormat::X3p);
    EXPECT_TRUE(x3p.report.warnings().empty());
    // The instrument's date, for the record's measured time.
    const auto date = std::find(x3p.report.parameters.begin(), x3p.report.parameters.end(),
                                std::pair<std::string, std::string>("date", "2024-03-01T00:00:00"));
    EXPECT_NE(date, x3p.report.parameters.end());
    const ScoreResult a = score(x3p.profile, AnalysisOptions{});
    const ScoreResult b = score(xy, AnalysisOptions{});
    EXPECT_TRUE(sameBits(a.mean, b.mean));
    EXPECT_TRUE(sameBits(a.score, b.score));
    // The same from a DataList of "x;z" points.
    const Pairs pairs = surfacePairs();
    X3pContent listed = absoluteSurface();
    // The list is optional: emplace makes it present but empty, so that the points can be appended
    // to it.
    listed.dataList.emplace();
    for (std::size_t i = 0; i < pairs.x.size(); ++i) {
        char datum[80];
        // Seventeen significant digits bring any double back exactly, which the comparison of bits
        // below depends on. Such a number takes at most 24 characters, so two of them with the
        // semicolon and the final NUL need 50 of the 80 bytes.
        std::snprintf(datum, sizeof datum, "%.17g;%.17g", pairs.x[i], pairs.y[i]);
        listed.dataList->push_back(datum);
    }
    const Profile fromList = loadProfile(write(listed, "list.x3p"), inUnit(LengthUnit::Metre));
    EXPECT_TRUE(sameBits(fromList.values, xy.values));
    EXPECT_TRUE(sameBits(fromList.xStep, xy.xStep));
}

TEST_F(X3p, IncrementalXAndEachDataType) {
    struct TypeCase {
        char type;
        double increment, offset;
        std::string points;
        std::vector<float> heights;
    };
    // The points start out empty and are filled by the loops below, which pick the cases by index:
    // reordering this list means reordering those indices too.
    std::vector<TypeCase> cases{
        {'D', 1.0, 0.0, "", {0.5f, 1.5f, 2.5f}},
        {'F', 3.0, 7.0, "", {0.25f, -1.0f, 2.0f}},  // increment and offset leave floats alone
        {'L',
         1e-6,
         0.5,
         "",
         {static_cast<float>(-70000 * 1e-6 + 0.5), 0.5f, static_cast<float>(70000 * 1e-6 + 0.5)}},
        {'I', 0.5, -1.0, "", {-2.0f, -1.0f, 15.5f}},
    };
    for (const double v : {0.5, 1.5, 2.5}) {
        appendDouble(cases[0].points, v);
    }
    for (const float v : {0.25f, -1.0f, 2.0f}) {
        test::appendFloat(cases[1].points, v);
    }
    // 70000 does not fit in 16 bits, so a reader that took 'L' for a short integer could not give
    // these heights.
    for (const std::int32_t v : {-70000, 0, 70000}) {
        test::appendInt32(cases[2].points, v);
    }
    for (const std::int16_t v : {-2, 0, 33}) {
        test::appendInt16(cases[3].points, v);
    }
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(std::string(1, c.type));
        X3pContent content;
        content.sizeX = 3;
        content.cx = {'I', '\0', 0.25, -1.5};
        content.cz = {'A', c.type, c.increment, c.offset};
        content.points = c.points;
        // Metres keep the heights as computed from the archive, so the exact comparisons below see
        // only the effect of data type, increment and offset.
        const LoadedProfile loaded = loadProfileWithReport(write(content), inUnit(LengthUnit::Metre));
        EXPECT_EQ(loaded.profile.values, c.heights);
        EXPECT_EQ(loaded.profile.xStart, -1.5);
        EXPECT_EQ(loaded.profile.xStep, 0.25);
    }
}

TEST_F(X3p, MillimetresAreOneExactMultiplicationAway) {
    const LoadedProfile loaded =
        loadProfileWithReport(write(incremental(4, 1e-5)), inUnit(LengthUnit::Millimetre));
    EXPECT_EQ(loaded.profile.values, (std::vector<float>{500.0f, 1500.0f, 2500.0f, 3500.0f}));
    // Written as the product and not as 0.01, because the test is for the double this one
    // multiplication rounds to, which need not be the double nearest to 0.01.
    EXPECT_EQ(loaded.profile.xStep, 1e-5 * 1000.0);
    // The fixture's offset of 2 m, in millimetres.
    EXPECT_EQ(loaded.profile.xStart, 2000.0);
    EXPECT_EQ(loaded.report.unitsText(), "mm");
}

// Points are stored row by row with x running fastest: with SizeX 2 and SizeY 3 the rows are (1,
// 2), (3, 4) and (5, 6). Rows count from 0, so row 1 is the second one.
TEST_F(X3p, ARowOfASurface) {
    X3pContent content;
    content.feature = "SUR";
    content.sizeX = 2;
    content.sizeY = 3;
    for (const double v : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) {
        appendDouble(content.points, v);
    }
    const std::string path = write(content);
    ReadOptions options = inUnit(LengthUnit::Metre);
    options.row = 1;
    const LoadedProfile row = loadProfileWithReport(path, options);
    EXPECT_EQ(row.profile.values, (std::vector<float>{3.0f, 4.0f}));
    const Error none = refusal(path, inUnit(LengthUnit::Metre));
    EXPECT_EQ(none.code(), ErrorCode::RowRequired);
    EXPECT_EQ(std::string(none.what()),
              "Profile file " + path + " is an X3P surface of 3 rows: choose one with --row K (0 to 2)");
    // The options each refusal concerns, for a front end to phrase its own hint.
    EXPECT_EQ(none.options(), std::vector{ErrorOption::Row});
    // With neither a row nor a unit the refusal names both options, row first, so that a user need
    // not run into them one after the other.
    EXPECT_EQ(refusal(path, ReadOptions{}).options(), (std::vector{ErrorOption::Row, ErrorOption::Units}));
    // The first row past the end, since the last of three is row 2.
    options.row = 3;
    EXPECT_EQ(std::string(refusal(path, options).what()),
              "Profile file " + path + " has 3 rows (0 to 2), not row 3");
}

// The record may lie in one top folder instead of at the root. The __MACOSX entries must not count
// as a second folder, or the package would be refused as ambiguous.
TEST_F(X3p, APackageInsideAFolderBesideMacEntries) {
    X3pContent content = incremental(3, 1.0);
    content.folder = "measurement/";
    content.macosxEntries = true;
    EXPECT_EQ(loadProfile(write(content), inUnit(LengthUnit::Metre)).values,
              (std::vector<float>{0.5f, 1.5f, 2.5f}));
}

// Refused as any row with invalid points is without --fill: how many, and the first.
TEST_F(X3p, InvalidPointsAreHeightsThatAreNotFinite) {
    X3pContent valid = incremental(10, 1.0);
    // One bit per point, lowest bit first: 0xFB is 11111011 in binary, so bit 2 is clear, and 0x03
    // covers points 8 and 9. The message counts pairs from 1 and therefore reports pair 3.
    valid.validBits = std::string("\xFB\x03", 2);  // point 2 (from 0) not measured
    X3pContent nan = incremental(3, 1.0);
    nan.points.clear();
    for (const double v : {1.0, 2.0, std::numeric_limits<double>::quiet_NaN()}) {
        appendDouble(nan.points, v);
    }
    X3pContent empty = incremental(2, 1.0);
    // An empty datum stands for a point without a height; here it is the second of two, hence pair
    // 2.
    empty.dataList = std::vector<std::string>{"1.5", ""};
    for (const auto& [content, pair] : {std::pair{valid, 3}, std::pair{nan, 3}, std::pair{empty, 2}}) {
        const std::string path = write(content);
        const Error error = refusal(path, inUnit(LengthUnit::Metre));
        EXPECT_EQ(error.code(), ErrorCode::HeightNotFinite);
        // The expected text is exactly 85 characters long while the pair has a single digit. A
        // case with the pair at 10 or beyond needs a longer cut. What follows, the x itself, is
        // left unchecked.
        EXPECT_EQ(std::string(error.what()).substr(0, 85),
                  "Profile has 1 invalid point (not finite or marked invalid), the first at pair " +
                      std::to_string(pair) + " (x = ");
    }
}

// One way to spoil a good archive and the refusal it must give. The message is the beginning of
// the reason, not necessarily all of it, as the loop that reads the cases compares only a prefix.
struct Damage {
    const char* name;
    X3pContent content;
    ErrorCode code;
    std::string message;  // after "X3P file PATH " or "Profile file PATH "
};

TEST_F(X3p, DamagedArchivesAreRefusedWithTheirReason) {
    const X3pContent good = incremental(4, 1.0);
    std::vector<Damage> cases;
    // Starts each case from a fresh copy of the good archive, so the changes never add up and the
    // refusal can only come from the one made here. The change is a template parameter because
    // every lambda has its own type.
    auto add = [&](const char* name, auto change, ErrorCode code, std::string message) {
        X3pContent content = good;
        change(content);
        cases.push_back({name, content, code, std::move(message)});
    };
    add(
        "wrong data checksum", [](X3pContent& s) { s.dataChecksum = std::string(32, 'a'); },
        ErrorCode::ChecksumMismatch,
        "has a wrong MD5 checksum for bindata/data.bin: it says aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    // The good archive has 4 points of 8 bytes, so 32 are needed; 24 bytes are one point short.
    add(
        "short data", [](X3pContent& s) { s.points.resize(24); }, ErrorCode::Malformed,
        "has point data of 24 bytes in bindata/data.bin, where MatrixDimension and the data types need 32");
    add(
        "long data", [](X3pContent& s) { s.points += std::string(8, '\0'); }, ErrorCode::Malformed,
        "has point data of 40 bytes in bindata/data.bin, where MatrixDimension and the data types need 32");
    // 64 MiB of zeros deflate to very little. The size reported is 67108864 + 32 bytes, the zeros
    // together with the four real points.
    add(
        "bomb", [](X3pContent& s) { s.points += std::string(std::size_t{64} << 20, '\0'); },
        ErrorCode::Malformed,
        "has point data of 67108896 bytes in bindata/data.bin, where MatrixDimension and the data types "
        "need 32");
    add(
        "offset not a number", [](X3pContent& s) { s.cx.offset = std::nan(""); }, ErrorCode::Malformed,
        "has a CX Offset that is not a finite number");
    add(
        "overflow",
        [](X3pContent& s) {
            s.feature = "SUR";
            // 2^40 by 2^40 is 2^80, which in 64 bits would wrap to 0, so the product has to be
            // checked before it is used. The 64-bit literal matters as well: an int cannot be
            // shifted by 40.
            s.sizeX = std::uint64_t{1} << 40;
            s.sizeY = std::uint64_t{1} << 40;
        },
        ErrorCode::Malformed, "has sizes whose product overflows (SizeX by SizeY)");
    add(
        "no rows",
        [](X3pContent& s) {
            s.feature = "SUR";
            // SizeX stays at the 4 of the good archive, hence "4 by 0" in the message.
            s.sizeY = 0;
        },
        ErrorCode::Malformed, "has no points: its MatrixDimension is 4 by 0");
    add(
        "unknown type", [](X3pContent& s) { s.cz.dataType = 'Q'; }, ErrorCode::Malformed,
        "has an unknown data type \"Q\" for axis CZ (I, L, F or D is read)");
    // The record element is never closed. The opening tags take 13 and 9 bytes and "</" two more,
    // so the mismatched name begins at byte 24, counted from 0.
    add(
        "not xml", [](X3pContent& s) { s.xml = "<p:ISO5436_2><Record1></p:ISO5436_2>"; },
        ErrorCode::Malformed,
        "has a main.xml that is not well-formed XML (Start-end tags mismatch at byte 24)");
    // The feature type is left as a profile, for which a second row makes no sense; only a surface
    // may have several.
    add(
        "a profile of two rows", [](X3pContent& s) { s.sizeY = 2; }, ErrorCode::Malformed,
        "is a profile (PRF) of 2 rows (SizeY): one is read");
    add(
        "point cloud", [](X3pContent& s) { s.feature = "PCL"; }, ErrorCode::Malformed,
        "has feature type \"PCL\": PRF (a profile) and SUR (a surface) are read");
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case goes to the same default file name, so each must be read before the next is
        // written.
        const std::string path = write(c.content);
        const Error error = refusal(path, inUnit(LengthUnit::Metre));
        EXPECT_EQ(error.code(), c.code);
        // rfind from position 0 can match only at the very start, so this asks whether the message
        // begins with the expected text.
        EXPECT_EQ(std::string(error.what()).rfind("X3P file " + path + " " + c.message, 0), 0u)
            << error.what();
    }
}

// Real scans that their users read elsewhere: a checksum file that does not
// match main.xml (the point data's own checksum still holds), a root element
// named ISO5436. Both are read, with a warning.
TEST_F(X3p, RealScansWithAWrongRecordChecksumOrAnOlderRootAreReadWithAWarning) {
    const LoadedProfile reference =
        loadProfileWithReport(write(absoluteSurface()), inUnit(LengthUnit::Millimetre));
    X3pContent wrongSum = absoluteSurface();
    // 32 digits, the length of a real MD5 sum, so that the sum is wrong in value and not in form.
    wrongSum.xmlChecksum = std::string(32, '0');
    X3pContent olderRoot = absoluteSurface();
    olderRoot.rootName = "ISO5436";
    // The contents are copied into the cases, so changing wrongSum after the loop does not touch
    // them.
    const std::vector<std::pair<X3pContent, std::string>> cases{
        {wrongSum,
         "main.xml's checksum 00000000000000000000000000000000 in md5checksum.hex does not match; read "
         "anyway"},
        {olderRoot, "main.xml's root element is ISO5436, not ISO5436_2; read anyway"}};
    for (const auto& [content, warning] : cases) {
        SCOPED_TRACE(warning);
        const LoadedProfile loaded = loadProfileWithReport(write(content), inUnit(LengthUnit::Millimetre));
        EXPECT_TRUE(sameBits(loaded.profile.values, reference.profile.values));
        EXPECT_TRUE(sameBits(loaded.profile.xStep, reference.profile.xStep));
        // Compared as a whole list: the expected warning must be there and no other beside it.
        EXPECT_EQ(loaded.report.warnings(), std::vector<std::string>{warning});
    }
    // The data's own checksum is still enforced beside a wrong record checksum.
    wrongSum.dataChecksum = std::string(32, 'a');
    EXPECT_EQ(refusal(write(wrongSum), inUnit(LengthUnit::Millimetre)).code(), ErrorCode::ChecksumMismatch);
}

// Sizes that the record and the archive's directory declare are refused
// before anything is inflated; a start that no unit holds is refused.
TEST_F(X3p, DeclaredSizesAndStartsThatCannotBeScored) {
    X3pContent tooLong = incremental(4, 1.0);
    // Only four points are actually stored. The declared length must be refused first, as
    // otherwise the complaint would be about missing point data.
    tooLong.sizeX = 1'500'000'000;
    Error error = refusal(write(tooLong), inUnit(LengthUnit::Millimetre));
    EXPECT_EQ(error.code(), ErrorCode::TooLong);
    EXPECT_EQ(std::string(error.what()), "Profile is too long: 1500000000 samples");

    X3pContent farStart = incremental(400, 0.05);
    // In metres 1e308 is still a finite double. In millimetres it would be 1e311, beyond the
    // largest double of about 1.8e308, so the same file is read in one unit and refused in the
    // other.
    farStart.cx.offset = 1e308;
    const std::string far = write(farStart);
    EXPECT_EQ(loadProfileWithReport(far, inUnit(LengthUnit::Metre)).profile.xStart, 1e308);
    error = refusal(far, inUnit(LengthUnit::Millimetre));
    EXPECT_EQ(error.code(), ErrorCode::Malformed);
    EXPECT_EQ(std::string(error.what()),
              "X3P file " + far + " has a CX Offset of 1e+308 m, which is not a finite number in mm");

    // A row of a surface without a data checksum: reading ends with the row,
    // so data cut short after it go unnoticed, and before it do not.
    X3pContent surface = incremental(8, 1.0);
    surface.feature = "SUR";
    surface.sizeX = 4;
    surface.sizeY = 2;
    // Without a checksum for the points there is nothing that requires reading them to the end.
    surface.pointChecksum = false;
    const std::string whole = write(surface);
    ReadOptions firstRow = inUnit(LengthUnit::Metre);
    firstRow.row = 0;
    EXPECT_EQ(loadProfileWithReport(whole, firstRow).profile.values,
              (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f}));
    // Row 1 begins 4 points, or 32 bytes, into the data, so the reader has to pass over row 0 to
    // reach it.
    firstRow.row = 1;
    EXPECT_EQ(loadProfileWithReport(whole, firstRow).profile.values,
              (std::vector<float>{4.5f, 5.5f, 6.5f, 7.5f}));
}

TEST_F(X3p, WhatIsNotAnX3PArchiveAtAll) {
    const std::string good = write(incremental(4, 1.0));
    const std::string bytes = test::readFile(good);
    // A zip ends with a record of at least 22 bytes that locates its directory. Cutting 30 bytes
    // removes it, and the archive can no longer be opened.
    const std::string truncated = dir.write("cut.x3p", bytes.substr(0, bytes.size() - 30));
    Error error = refusal(truncated, inUnit(LengthUnit::Metre));
    EXPECT_EQ(error.code(), ErrorCode::Malformed);
    // Only the beginning is compared, because the bracketed reason after it is not fixed by this
    // test.
    EXPECT_EQ(
        std::string(error.what()).rfind("X3P file " + truncated + " is not a complete zip archive (", 0), 0u);

    const std::string noRecord = (dir.path() / "none.x3p").string();
    // A main.xml exists here, but under __MACOSX, where it does not count as the record.
    test::writeZip(noRecord, {{"bindata/data.bin", "12345678"}, {"__MACOSX/main.xml", "x"}});
    EXPECT_EQ(std::string(refusal(noRecord, inUnit(LengthUnit::Metre)).what()),
              "X3P file " + noRecord + " has no main.xml at its root or in one top folder");

    const std::string twoFolders = (dir.path() / "two.x3p").string();
    const std::string xml = test::x3pMainXml(incremental(4, 1.0));
    // Both records are valid and identical, so the ambiguity is the only possible reason to
    // refuse: neither folder is preferred.
    test::writeZip(twoFolders, {{"a/main.xml", xml}, {"b/main.xml", xml}});
    EXPECT_EQ(std::string(refusal(twoFolders, inUnit(LengthUnit::Metre)).what()),
              "X3P file " + twoFolders + " has main.xml in more than one folder (a/, b/)");

    // The metres of X3P are no unit to score in.
    error = refusal(good, ReadOptions{});
    EXPECT_EQ(error.code(), ErrorCode::UnitsRequired);
    EXPECT_EQ(std::string(error.what()),
              "Profile file " + good +
                  " is an X3P file, whose lengths are in metres: choose the unit to score in with --units "
                  "(--units mm, for example)");
    // A surface without a row or a unit: one refusal asks for both.
    X3pContent surface = incremental(8, 1.0);
    surface.feature = "SUR";
    surface.sizeX = 4;
    surface.sizeY = 2;
    const std::string sur = write(surface, "sur.x3p");
    error = refusal(sur, ReadOptions{});
    // One error carries one code: when both choices are missing it is the row's, though the
    // message asks for the unit too.
    EXPECT_EQ(error.code(), ErrorCode::RowRequired);
    EXPECT_EQ(
        std::string(error.what()),
        "Profile file " + sur +
            " is an X3P surface of 2 rows, whose lengths are in metres: choose a row with --row K (0 to 1) "
            "and the unit to score in with --units (--units mm, for example)");

    // Found by its first bytes, whatever its name.
    ReadOptions forced;
    // A format chosen explicitly switches off the detection by first bytes: the archive is then
    // read as text, in which no data are found.
    forced.format = InputFormat::Text;
    EXPECT_EQ(refusal(good, forced).code(), ErrorCode::NoData);
    const std::string renamed = dir.write("profile.txt", bytes);
    // The same bytes under a .txt name, with the format left at its default, are still recognised
    // as X3P.
    EXPECT_EQ(loadProfileWithReport(renamed, inUnit(LengthUnit::Metre)).report.format, InputFormat::X3p);
}

}  // namespace
}  // namespace nuvek
