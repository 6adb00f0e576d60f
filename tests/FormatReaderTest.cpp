// The readers behind ReadOptions: the choice of format, delimited text with
// its header, the stylus export and the units, on the fixtures in formats/
// (all of them small_surface.prof written another way).
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuvek/Error.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/ReadingOptions.h"
#include "nuvek/Score.h"
#include "profile/formats/FormatReaders.h"
#include "profile/formats/LengthUnits.h"
#include "tests/ReadRefusal.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

using test::fixture;
using test::sameBits;
using test::TempDir;

// Forces the reader and leaves every other option at its default.
ReadOptions with(InputFormat format) {
    ReadOptions options;
    options.format = format;
    return options;
}

// Options are passed on even when the caller gives none, which selects auto. The one-argument
// loadProfileWithReport(path) is a different call, used in these tests as the plain xy reader.
LoadedProfile formats(const std::string& name, const ReadOptions& options = {}) {
    return loadProfileWithReport(fixture("formats/" + name), options);
}

// Compares bits, so a height off by one unit in the last place fails. Only the profile is covered;
// callers check the report themselves.
void expectSameProfile(const Profile& got, const Profile& want) {
    EXPECT_TRUE(sameBits(got.values, want.values));
    EXPECT_TRUE(sameBits(got.xStart, want.xStart));
    EXPECT_TRUE(sameBits(got.xStep, want.xStep));
}

// Hands the Error back, so that a test can look at its code, path and message together.
Error refusal(const std::string& path, const ReadOptions& options) {
    return test::readRefusal(path, options);
}

// The bytes of one file and the format that auto should report for them. The name only labels a
// failure.
struct Detection {
    const char* name;
    std::string content;
    InputFormat format;
};

// `count` pairs on a 0.05 grid, one a line, from x = `from`.
std::string gridPairs(int count, double from = 0.0) {
    // The heights run through 0 to 6 over and over, and std::to_string writes six decimals, so i =
    // 3 gives "0.150000 3". 400 pairs reach x = 19.95.
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::to_string(from + 0.05 * i) + " " + std::to_string(i % 7) + "\n";
    }
    return text;
}

// Auto reads as xy every file whose bare pairs nuvek scores, and looks at the
// others as text: a zip is X3P whatever it holds.
TEST(FormatDetection, XyWhereNuvekScoresElseTheLinesDecide) {
    // The xy reader pairs numbers across line ends: "0 0.0 1" and "1 10 2" become (0, 0), (1, 1)
    // and (10, 2). What follows the pairs does not matter once they can be scored, but a single
    // count line before them turns the file into text. The UTF-16 string needs its length of 30
    // spelled out, because it holds NUL bytes: 2 for the byte-order mark, 20 for the first line
    // and 8 for the second.
    const std::vector<Detection> cases{
        {"pairs", "0 1\n10 2\n", InputFormat::Xy},
        {"blank lines first", "\n  \n\t0 1\n10 2\n", InputFormat::Xy},
        {"three columns, read as pairs", "0 0.0 1\n1 10 2\n", InputFormat::Xy},
        {"pairs, then a word on the first line", "0 0.5 10 -0.25 end of header\n" + gridPairs(400),
         InputFormat::Xy},
        {"one line of pairs ending in a word", gridPairs(400) + "END\n", InputFormat::Xy},
        {"one line of pairs ending in a comment", "0 1 10 2 20 3 # done\n", InputFormat::Xy},
        {"pairs, then a NUL", "0 1 10 2" + std::string(1, '\0') + "x", InputFormat::Xy},
        {"pairs too short to score", "0 1\n0.5 2\n", InputFormat::Text},
        {"a count line before the pairs", "400\n" + gridPairs(400), InputFormat::Text},
        {"one number, then commas", "23\n1.5,2\n", InputFormat::Text},
        {"comma", "1.3381669e+01,   1.7854970e+01\n", InputFormat::Text},
        {"numbers then a word", "0 1 end\n0,1\n10,2\n", InputFormat::Text},
        {"units line", "\xC2\xB5m \xC2\xB5m\n23\n1,2\n", InputFormat::Text},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "0 1\n10 2\n",
         InputFormat::Text},
        {"white space of any length before a CSV",
         [] {
             // 150 lines of 8001 bytes and then 300,000 tabs put about 1.5 million bytes of white
             // space before the header, so a look at a short stretch of the start would find no
             // text to judge by.
             std::string text;
             for (int i = 0; i < 150; ++i) {
                 text += std::string(8000, ' ') + "\n";
             }
             return text + std::string(300'000, '\t') + "\nx,y\n0,1\n10,2\n";
         }(),
         InputFormat::Text},
        {"scan data", "Scan Length,30,um\n\nScan Data\nLateral um,Raw Micrometer,\n0,1,\n",
         InputFormat::Dektak},
        {"scan data after the rows", "x,y\n0,1\nScan Data\n", InputFormat::Text},
        {"utf-16 scan data",
         std::string("\xFF\xFE"
                     "S\0c\0a\0n\0 \0D\0a\0t\0a\0\n\0"
                     "0\0,\0001\0\n\0",
                     30),
         InputFormat::Dektak},
    };
    TempDir dir;
    for (const Detection& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is written under the same file name, so only the content can lead to a
        // different format.
        const std::string path = dir.write("detect.txt", c.content);
        const LoadedProfile automatic = loadProfileWithReport(path, ReadOptions{});
        EXPECT_EQ(automatic.report.format, c.format);
        // Where auto settles on xy it must also give the plain xy reader's profile and warnings,
        // not just the right label.
        if (c.format == InputFormat::Xy) {
            const LoadedProfile xy = loadProfileWithReport(path);
            expectSameProfile(automatic.profile, xy.profile);
            EXPECT_EQ(automatic.report.warnings(), xy.report.warnings());
        }
    }
    // Neither string is a complete archive, so the read fails in every build: as Malformed where
    // X3P support is built in, as FormatNotBuilt where it is not. The test accepts both codes
    // because it is about the detection alone.
    for (const std::string& zip : {std::string("PK\x03\x04", 4) + "rest", std::string("PK\x05\x06", 4)}) {
        const Error error = refusal(dir.write("detect.x3p", zip), ReadOptions{});
        EXPECT_TRUE(error.code() == ErrorCode::Malformed || error.code() == ErrorCode::FormatNotBuilt);
    }
}

// Every fixture that nuvek scores scores the same bits under auto: the
// profile and the report's warnings are those of the xy reader.
TEST(FormatDetection, AutoReadsEveryScoredXyFixtureAsXy) {
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    // Folders and files with another extension are passed over, so notes or expected results next
    // to the profiles do no harm.
    auto take = [&](const fs::directory_entry& entry) {
        if (entry.is_regular_file() && entry.path().extension() == ".prof") {
            paths.push_back(entry.path().string());
        }
    };
    // The top folder is listed without going down into it, which leaves out formats/ and its
    // files. Only golden and batch are walked with their subfolders.
    for (const auto& entry : fs::directory_iterator(fixture(""))) {
        take(entry);
    }
    for (const char* folder : {"golden", "batch"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fixture(folder))) {
            take(entry);
        }
    }
    paths.push_back(fixture("../../examples/surface.prof"));
    // Without a lower bound, a moved folder or a wrong path could leave almost nothing to loop
    // over and the test would still pass.
    ASSERT_GE(paths.size(), 30u);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const LoadedProfile xy = loadProfileWithReport(path);
        if (!detail::xyIsScored(xy.profile)) {
            continue;  // auto may read it as text
        }
        const LoadedProfile automatic = loadProfileWithReport(path, ReadOptions{});
        EXPECT_EQ(automatic.report.format, InputFormat::Xy);
        expectSameProfile(automatic.profile, xy.profile);
        EXPECT_EQ(automatic.report.warnings(), xy.report.warnings());
        EXPECT_EQ(automatic.report.findings(), xy.report.findings());
    }
}

// A pipe cannot go back to its start: the bytes looked at are handed on.
TEST(FormatDetection, AutoReadsAPipeAsXy) {
    // The expected profile is the same file loaded by its path, so bytes lost or repeated at the
    // switch from detection to reading would show up in the comparison.
    const std::string path = fixture("golden/surf_dx0.01_5.prof");
#if defined(_WIN32)
    // cmd's type writes the file; the pipe's bytes as they are (a text-mode pipe would drop carriage
    // returns).
    std::string windowsPath = path;
    // cmd takes a forward slash as the start of a switch, so the path needs backslashes.
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    std::FILE* pipe = _popen(("type \"" + windowsPath + "\"").c_str(), "rb");
    ASSERT_NE(pipe, nullptr);
    const LoadedProfile piped = readProfile(pipe, path, ReadOptions{});
    _pclose(pipe);
#else
    // The single quotes keep spaces in the fixture path from splitting it into several arguments.
    std::FILE* pipe = popen(("cat '" + path + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    const LoadedProfile piped = readProfile(pipe, path, ReadOptions{});
    pclose(pipe);
#endif
    expectSameProfile(piped.profile, loadProfile(path));
}

// A fixture and what the report should say about how it was read. headerLines counts the lines
// before the rows, a units line and a count line included, which makes 2 for
// surface_units_count.csv.
struct SameProfileCase {
    const char* file;
    InputFormat format;  // as found under auto
    Delimiter delimiter;
    std::size_t headerLines;
    const char* encoding;
    bool decimalComma;
};

// Each fixture is small_surface.prof written another way, and reads to its bits.
TEST(TextFormats, EveryWayOfWritingTheSurfaceReadsToTheSameBits) {
    // The plain xy reader supplies the expected bits, so the text and stylus readers are held to
    // its way of turning digits into numbers. In the table, a decimal comma goes only with
    // semicolon or tab, never with comma as the delimiter.
    const Profile want = loadProfile(fixture("small_surface.prof"));
    const std::vector<SameProfileCase> cases{
        {"surface_header.csv", InputFormat::Text, Delimiter::Comma, 1, "UTF-8", false},
        {"surface_units_count.csv", InputFormat::Text, Delimiter::Comma, 2, "UTF-8", false},
        {"surface_semicolon.csv", InputFormat::Text, Delimiter::Semicolon, 1, "UTF-8", true},
        {"surface_tab.txt", InputFormat::Text, Delimiter::Tab, 1, "UTF-8", false},
        {"surface_whitespace.txt", InputFormat::Text, Delimiter::Whitespace, 1, "UTF-8", false},
        {"surface_trailing.csv", InputFormat::Text, Delimiter::Comma, 1, "UTF-8", false},
        {"surface_bom.csv", InputFormat::Text, Delimiter::Comma, 1, "UTF-8 with BOM", false},
        {"surface_utf16.csv", InputFormat::Text, Delimiter::Tab, 1, "UTF-16LE", true},
        {"surface_index.csv", InputFormat::Text, Delimiter::Comma, 1, "UTF-8", false},
        {"surface_no_units.csv", InputFormat::Text, Delimiter::Comma, 1, "UTF-8", false},
        {"stylus_export.csv", InputFormat::Dektak, Delimiter::Comma, 1, "UTF-8", false},
    };
    for (const SameProfileCase& c : cases) {
        SCOPED_TRACE(c.file);
        const LoadedProfile loaded = formats(c.file);
        expectSameProfile(loaded.profile, want);
        const ReadReport& r = loaded.report;
        EXPECT_EQ(r.format, c.format);
        EXPECT_EQ(r.delimiter, c.delimiter);
        EXPECT_EQ(r.headerLines, c.headerLines);
        EXPECT_EQ(r.encoding, c.encoding);
        EXPECT_EQ(r.decimalComma, c.decimalComma);
        // These files are all well formed, so any warning is a failure; its text is printed to
        // show which one it was.
        EXPECT_TRUE(r.warnings().empty()) << r.warningText();
        // The format named explicitly reads the same.
        expectSameProfile(formats(c.file, with(c.format)).profile, want);
    }
}

// Column numbers count from 1. In surface_index.csv the first of three columns is a row index, so
// x is column 2 and y is column 3.
TEST(TextFormats, ReportsColumnsCountAndUnits) {
    const ReadReport header = formats("surface_header.csv").report;
    EXPECT_EQ(header.columnCount, 2u);
    // Both columns are optional in the report, so the test stops here before it reads through an
    // empty one.
    ASSERT_TRUE(header.xColumn && header.yColumn);
    EXPECT_EQ(header.xColumn->name, "x (um)");
    EXPECT_EQ(header.yColumn->number, 2u);
    EXPECT_EQ(header.xUnit, LengthUnit::Micrometre);
    EXPECT_EQ(header.heightUnit, LengthUnit::Micrometre);
    EXPECT_EQ(header.unitsText(), "um");

    const ReadReport counted = formats("surface_units_count.csv").report;
    EXPECT_EQ(counted.countLine, 600);
    EXPECT_EQ(counted.heightUnit, LengthUnit::Micrometre);  // from the line "µm µm"

    const ReadReport index = formats("surface_index.csv").report;
    EXPECT_EQ(index.columnCount, 3u);
    EXPECT_EQ(index.xColumn->number, 2u);
    EXPECT_EQ(index.yColumn->number, 3u);

    const ReadReport none = formats("surface_no_units.csv").report;
    // A header that names no units leaves both empty; no default unit is filled in.
    EXPECT_FALSE(none.xUnit || none.heightUnit);
    EXPECT_EQ(none.unitsText(), "");

    const ReadReport stylus = formats("stylus_export.csv").report;
    EXPECT_EQ(stylus.xUnit, LengthUnit::Micrometre);
    EXPECT_EQ(stylus.heightUnit, LengthUnit::Micrometre);  // "Raw Micrometer"
    // The whole list is compared, so the order of the parameters counts as well as their text.
    // Values stay strings with the unit behind the number.
    const std::vector<std::pair<std::string, std::string>> parameters{
        {"date", "2024-03-01"}, {"scan length", "30.000000 um"}, {"resolution", "0.050000 um/sample"}};
    EXPECT_EQ(stylus.parameters, parameters);
}

// Neither problem refuses the file. A wrong count line costs no data, since all 600 rows are kept,
// and a bad row keeps everything before it.
TEST(TextFormats, ACountLineThatDisagreesAndARowThatStopsAreWarnings) {
    const LoadedProfile wrong = formats("surface_count_wrong.csv");
    EXPECT_EQ(wrong.profile.values.size(), 600u);
    EXPECT_EQ(wrong.report.warningText(), "the header's count line says 599 rows, but 600 were read");

    const LoadedProfile stops = formats("surface_stops.csv");
    EXPECT_EQ(stops.profile.values.size(), 285u);
    EXPECT_EQ(stops.report.warningText(),
              "profile reading stopped at line 287: kept 285 pairs, ignored the rest of the file");
}

// The same file read two ways. Its numbers also make pairs that can be scored, so auto stays with
// xy and only the uneven spacing hints at the mix-up. Asking for text makes the reader skip the
// index column and find the real profile.
TEST(TextFormats, ThreeWhiteSpaceColumnsAreXyUnderAutoAndColumnsAsText) {
    const LoadedProfile automatic = formats("surface_three_columns.txt");
    EXPECT_EQ(automatic.report.format, InputFormat::Xy);
    EXPECT_TRUE(automatic.report.unevenSpacing);  // the index read as x, the x as y, ...
    const LoadedProfile text = formats("surface_three_columns.txt", with(InputFormat::Text));
    expectSameProfile(text.profile, loadProfile(fixture("small_surface.prof")));
    EXPECT_EQ(text.report.xColumn->number, 2u);
}

// Without a choice surface_unclear.csv is refused, as RefusalsNameWhatIsWrong shows. A choice
// settles it, and may give one column by name and the other by number.
TEST(TextFormats, ColumnsChosenByNumberOrName) {
    ReadOptions options;
    options.columns = ColumnChoice{"b", "3"};
    const LoadedProfile chosen = formats("surface_unclear.csv", options);
    EXPECT_EQ(chosen.report.xColumn->name, "b");
    EXPECT_EQ(chosen.report.yColumn->number, 3u);
    // x is column b (the heights of small_surface), y column c (the same).
    EXPECT_EQ(chosen.profile.values, loadProfile(fixture("small_surface.prof")).values);

    options.columns = ColumnChoice{"x", "height"};  // names without their units
    expectSameProfile(formats("surface_header.csv", options).profile,
                      loadProfile(fixture("small_surface.prof")));
}

// The message is compared after "Profile file " and the path. It is left empty for
// UnitsUndeclared, whose text has the path in the middle and is put together in the loop.
struct RefusalCase {
    const char* file;
    ReadOptions options;
    ErrorCode code;
    std::string message;  // after the path
};

// Several faults share one code: ColumnsUnclear covers both an open choice and a column that does
// not exist, and NoData covers four different ways of finding no rows. The exact message is
// therefore checked as well, because it alone tells them apart.
TEST(TextFormats, RefusalsNameWhatIsWrong) {
    ReadOptions nine;
    // Column 1 exists and 9 does not, so the refusal has to name the 9 and list the columns there
    // are.
    nine.columns = ColumnChoice{"1", "9"};
    ReadOptions mm;
    mm.units = LengthUnit::Millimetre;
    ReadOptions semicolon;
    // The file is comma-separated. A delimiter that is asked for is not replaced by one that would
    // work, so no row is found.
    semicolon.delimiter = Delimiter::Semicolon;
    const std::vector<RefusalCase> cases{
        {"surface_unclear.csv",
         {},
         ErrorCode::ColumnsUnclear,
         " has 3 columns (1 \"a\", 2 \"b\", 3 \"c\") and which are x and y is not clear: choose them with "
         "--columns X,Y"},
        {"surface_header.csv", nine, ErrorCode::ColumnsUnclear,
         " has no column \"9\": its columns are 1 \"x (um)\", 2 \"height (um)\""},
        {"header_only.txt",
         {},
         ErrorCode::NoData,
         " has no row of numbers after a header of at most 200 lines"},
        {"garbage.bin", {}, ErrorCode::NoData, " is not a text of rows: line 2 holds a NUL byte"},
        {"surface_header.csv", semicolon, ErrorCode::NoData,
         " has no row of numbers separated by semicolon after a header of at most 200 lines"},
        {"surface_no_units.csv", mm, ErrorCode::UnitsUndeclared, ""},
        {"surface_tab.txt", with(InputFormat::Dektak), ErrorCode::NoData,
         " has no \"Scan Data\" line in its first 1000 lines"},
    };
    for (const RefusalCase& c : cases) {
        const std::string path = fixture(std::string("formats/") + c.file);
        SCOPED_TRACE(path);
        const Error error = refusal(path, c.options);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.path(), path);
        // The units refusal is worded around the option, not the file, so it cannot be built from
        // the common prefix.
        if (c.code == ErrorCode::UnitsUndeclared) {
            EXPECT_EQ(std::string(error.what()), "--units mm needs a file that declares its units, and " +
                                                     path + " declares none for its x or its heights");
        } else {
            EXPECT_EQ(std::string(error.what()), "Profile file " + path + c.message);
        }
    }
    // An xy file declares no units either.
    const std::string xy = fixture("small_surface.prof");
    EXPECT_EQ(std::string(refusal(xy, mm).what()), "--units mm needs a file that declares its units, and " +
                                                       xy + ", read as xy pairs, declares none");
}

// Lengths in the file's own unit unless a unit is asked for; then one exact
// step of a power of ten.
TEST(Units, AMicrometreFileInMillimetresIsTheFileWrittenInMillimetres) {
    ReadOptions mm;
    mm.units = LengthUnit::Millimetre;
    const LoadedProfile converted = formats("surface_um.csv", mm);
    // Read with default options, so its millimetres stay as they were written, while the
    // micrometre file goes through the conversion.
    const LoadedProfile written = formats("surface_mm.csv");
    expectSameProfile(converted.profile, written.profile);
    expectSameProfile(converted.profile, loadProfile(fixture("small_surface.prof")));
    EXPECT_EQ(converted.report.convertedTo, LengthUnit::Millimetre);
    EXPECT_EQ(converted.report.unitsText(), "mm");
    EXPECT_EQ(written.report.unitsText(), "mm");
    const ScoreResult a = score(converted.profile, AnalysisOptions{});
    const ScoreResult b = score(written.profile, AnalysisOptions{});
    // Equal profiles should score alike; comparing bits here would also catch a score that
    // depended on the unit noted in the report, which differs in how it came about.
    EXPECT_TRUE(sameBits(a.mean, b.mean));
    EXPECT_TRUE(sameBits(a.score, b.score));
    // The unit changes the score: the widths and the threshold are in it.
    EXPECT_NE(a.score, score(formats("surface_um.csv").profile, AnalysisOptions{}).score);

    // A unit the file is already in converts nothing.
    expectSameProfile(formats("surface_mm.csv", mm).profile, written.profile);
    ReadOptions nm;
    nm.units = LengthUnit::Nanometre;
    // A height of 0.008169 mm becomes 8169 nm. The expected value is multiplied in double and
    // rounded to float once, at the end, so a conversion done on the float could miss it.
    EXPECT_EQ(formats("surface_mm.csv", nm).profile.values[1], static_cast<float>(0.008169 * 1e6));
}

TEST(Units, HeaderWordsAndTheirNames) {
    // A unit is recognised as the whole name, in round or square brackets, after an underscore or
    // as the last word. A lone m is the exception: "(m)" is metres, but "x m" gives no unit. An
    // unknown unit such as "in" gives none either, without an error.
    const std::vector<std::pair<std::string, std::optional<LengthUnit>>> names{
        {"um", LengthUnit::Micrometre},
        {"\xC2\xB5m", LengthUnit::Micrometre},
        {"microns", LengthUnit::Micrometre},
        {"Raw Micrometer", LengthUnit::Micrometre},
        {"x (mm)", LengthUnit::Millimetre},
        {"height [nm]", LengthUnit::Nanometre},
        {"(m)", LengthUnit::Metre},
        {"x_um", LengthUnit::Micrometre},
        {"Lateral um", LengthUnit::Micrometre},
        {"x m", std::nullopt},
        {"height", std::nullopt},
        {"x (in)", std::nullopt},
    };
    for (const auto& [name, unit] : names) {
        EXPECT_EQ(detail::unitOfName(name), unit) << name;
    }
}

// Each small table tries one rule, with the whole file visible in the test. A file name is used
// once, so no table depends on another.
TEST(TextFormats, ShortTablesInATemporaryFolder) {
    TempDir dir;
    // A decimal comma is read only where the comma is not the delimiter.
    const LoadedProfile tab =
        loadProfileWithReport(dir.write("t.txt", "x\ty\n0,5\t1,25\n1,5\t2\n"), ReadOptions{});
    // The tab separates the fields, so "0,5" and "1,25" are read as 0.5 and 1.25.
    EXPECT_EQ(tab.profile.values, (std::vector<float>{1.25f, 2.0f}));
    EXPECT_EQ(tab.profile.xStart, 0.5);
    // Blank lines between rows are skipped; a row with other fields stops.
    const LoadedProfile gaps =
        loadProfileWithReport(dir.write("g.csv", "x,y\n0,1\n\n1,2\n2,3,4\n3,4\n"), ReadOptions{});
    EXPECT_EQ(gaps.profile.values, (std::vector<float>{1, 2}));
    EXPECT_EQ(gaps.report.stopLine, 5);
    // Names settle x and y among three columns.
    const LoadedProfile named =
        loadProfileWithReport(dir.write("n.csv", "height (um),x (um),t\n1,0,9\n2,1,9\n"), ReadOptions{});
    // The header puts the heights before x, so the order of the columns must not decide; the third
    // column, t, is ignored.
    EXPECT_EQ(named.profile.values, (std::vector<float>{1, 2}));
    EXPECT_EQ(named.report.xColumn->number, 2u);
    // An index column counted from 1 is skipped like one counted from 0.
    const LoadedProfile counted =
        loadProfileWithReport(dir.write("i.csv", "1,0,5\n2,1,6\n3,2,7\n"), ReadOptions{});
    // The heights come from the third column. If 1, 2, 3 were taken for x, the second column would
    // give 0, 1, 2 in their place.
    EXPECT_EQ(counted.profile.values, (std::vector<float>{5, 6, 7}));
    // A delimiter given is the only one tried.
    ReadOptions whitespace;
    whitespace.delimiter = Delimiter::Whitespace;
    // With the format named as well, detection plays no part and only the choice of delimiter is
    // tested.
    whitespace.format = InputFormat::Text;
    const LoadedProfile spaced = loadProfileWithReport(dir.write("s.txt", "x y\n0 1\n1 2\n"), whitespace);
    EXPECT_EQ(spaced.report.delimiter, Delimiter::Whitespace);
}

}  // namespace
}  // namespace nuvek

namespace nuvek {
namespace {

// A build without X3P's libraries says so; one with them looks into the file.
TEST(FormatDetection, X3pAskedForIsReadOnlyWhereItWasBuilt) {
    // The fixture holds plain pairs, so asking for X3P fails in either build, and the code tells
    // which one this is. Units are set as well: read as xy, this file would be refused with
    // UnitsUndeclared, so the X3P refusal has to win over that one.
    ReadOptions x3p;
    x3p.format = InputFormat::X3p;
    x3p.units = LengthUnit::Millimetre;
    const std::string path = fixture("small_surface.prof");
    const Error error = refusal(path, x3p);
    EXPECT_EQ(error.code(), x3pSupported() ? ErrorCode::Malformed : ErrorCode::FormatNotBuilt);
    // The wording is fixed only for a build without the libraries; where they are present, the
    // code alone is checked.
    if (!x3pSupported()) {
        EXPECT_EQ(std::string(error.what()),
                  "X3P files are not read by this build of nuvek (it was built without libzip, pugixml and "
                  "OpenSSL)");
    }
}

// The one table of the reading options: each named once in each front end,
// each refusal in its front end's words for it, and each value a front end
// sets written by the record in a text it reads back to the same options.
TEST(ReadingOptions, OneEntryAnOptionForEveryFrontEnd) {
    std::vector<std::string_view> flags, keywords, keys;
    for (const ReadingOption* option : readingOptions()) {
        SCOPED_TRACE(std::string(option->flag));
        flags.push_back(option->flag);
        keywords.push_back(option->keyword);
        keys.push_back(option->recordKey);
        EXPECT_FALSE(option->help.empty());
        // Compares pointers: the lookup by record key must lead back to this very entry, so two
        // entries sharing a key would fail here for one of them.
        EXPECT_EQ(readingOptionOfRecordKey(option->recordKey), option);
        // An entry may have no parser, and then there is no refusal to test. The others must all
        // turn down "?".
        if (option->parse != nullptr) {
            // rfind with position 0 can match only at the start, so this asks whether the refusal
            // begins with the flag; the next line asks the same of the keyword.
            EXPECT_EQ(option->flagRefusal("?").rfind(std::string(option->flag), 0), 0u);
            EXPECT_EQ(option->keywordRefusal("?").rfind(std::string(option->keyword), 0), 0u);
            ReadOptions read;
            EXPECT_FALSE(option->parse("?", read));
        }
    }
    // Sorting brings equal names next to each other, so finding no equal neighbours means that no
    // name occurs twice.
    for (std::vector<std::string_view>* names : {&flags, &keywords, &keys}) {
        std::sort(names->begin(), names->end());
        EXPECT_EQ(std::adjacent_find(names->begin(), names->end()), names->end());
    }
    // One accepted value for each of nine options. The columns value holds spaces and a percent
    // sign, which the record has to carry through unchanged.
    const std::vector<std::pair<const ReadingOption*, const char*>> given{
        {&reading::format, "dektak"},   {&reading::columns, "x %,y 2"}, {&reading::units, "nm"},
        {&reading::fileUnits, "mm,um"}, {&reading::row, "7"},           {&reading::rows, "0-3,9"},
        {&reading::fill, "2"},          {&reading::delimiter, ";"},     {&reading::uneven, "resample"},
    };
    for (const auto& [option, value] : given) {
        SCOPED_TRACE(std::string(option->flag));
        // Fresh options for every entry, so the record text can come only from the value just
        // parsed.
        ReadOptions read;
        ASSERT_TRUE(option->parse(value, read));
        const std::optional<std::string> text = option->recordText(read);
        ASSERT_TRUE(text);
        ReadOptions back;
        ASSERT_TRUE(option->fromRecord(*text, back));
        // Compares the record texts, not the given value: the record may word a value in its own
        // way, but writing it, reading it and writing it again must give the same text.
        EXPECT_EQ(option->recordText(back), text);
    }
}

}  // namespace
}  // namespace nuvek
