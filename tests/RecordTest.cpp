// nuvek-batch's record end to end: the built program run on profile files
// into a fresh record, which the tests then read through a connection of
// their own. Built twice: on SQLite files, and on a PostgreSQL server that
// tests/postgres.sh starts (ctest -L postgres).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "batch/record/FileDigest.h"
#include "batch/record/RecordOptions.h"
#include "nuvek/Maths.h"
#include "tests/BatchSupport.h"
#include "tests/RecordSupport.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

namespace fs = std::filesystem;
using batch::integerOf;
using batch::realOf;
using batch::textOf;
using batch::Value;
using test::fixture;
using test::runBatchTool;

// The batch table's columns, then source.
constexpr std::size_t kMeanExact = 4, kScoreExact = 5, kSamples = 6, kXStep = 7, kWarning = 8, kMessage = 9,
                      kThresholded = 10, kFormat = 11, kUnits = 12, kSource = 16;

// The options of a run given none, as the runs table keeps them: the
// library's defaults, and nuvek-batch's refusal of uneven x.
const std::string kMath = std::string(" math=") + mathName();
// The options are kept as one text, and the tests look runs up by comparing it whole, so the order
// and spelling of the words count.
const std::string kLibraryDefaultOptions =
    "threshold=no format=auto units=file row=none columns=auto delimiter=auto" + kMath;
const std::string kDefaultOptions = kLibraryDefaultOptions + " uneven=refuse";

// A profile of `pairs` pairs whose heights depend on `k`: a file of bytes of its own.
std::string profileText(int k, int pairs = 400) {
    // k shifts the phase of the sine, so another k gives other heights and another digest. The x
    // values rise by an even 0.05 (i = 3 is written 0.1500), which the default refusal of uneven x
    // lets through.
    std::string text;
    char line[64];
    for (int i = 0; i < pairs; ++i) {
        std::snprintf(line, sizeof line, "%.4f %.6f\n", i * 0.05,
                      0.3 * std::sin(i * 0.02 + k) + 0.01 * (i % 7));
        text += line;
    }
    return text;
}

// The fixture folder of the batch tests, copied so that a test may change it:
// six files scored, two refused.
std::string copyOfBatchFixtures(const test::TempDir& dir) {
    // Changes to the copy leave the fixtures alone. Once notes.txt is gone the folder gives the
    // eight inputs that the tests below count on.
    const fs::path folder = dir.path() / "profiles";
    fs::copy(fixture("batch"), folder, fs::copy_options::recursive);
    fs::remove(folder / "notes.txt");
    return folder.string();
}

std::vector<std::vector<std::string>> tableOf(const test::BatchRun& run) {
    return test::parseTsv(run.out);
}

// The record's rows of one run, in input order.
std::vector<batch::Row> rowsOfRun(test::TestRecord& record, std::int64_t run) {
    // The order of these columns is a contract with expectRowsAsTable and other callers, which
    // read them by number; 13, 14 and 15 are sha256, size and mtime. The run_rows view, unlike
    // scores, gives a row taken from the record the values of the row it refers to.
    return record.query(
        "SELECT position, path, status, mean_exact, score_exact, samples, x_step, warning, message, "
        "thresholded, format, units, source, sha256, size, mtime FROM run_rows WHERE run_id = ? ORDER BY "
        "position",
        {Value(run)});
}

std::int64_t count(test::TestRecord& record, const std::string& sql, const std::vector<Value>& values = {}) {
    return record.count(sql, values);
}

// The first line of standard error.
std::string firstLine(const std::string& err) {
    return err.substr(0, err.find('\n'));
}

// The table's text is read back to a double and compared by its bits, so a number printed with too
// few digits fails. A NULL in the record gives false, even against an empty cell, which strtod
// reads as 0.
bool sameBits(const std::string& text, const std::optional<double>& recorded) {
    return recorded && test::sameBits(std::strtod(text.c_str(), nullptr), *recorded);
}

// Every recorded column as the table has it, numbers bit for bit.
void expectRowsAsTable(const std::vector<batch::Row>& rows,
                       const std::vector<std::vector<std::string>>& table) {
    // The table has a header line, so row r stands at line r + 1. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(rows.size() + 1, table.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const batch::Row& row = rows[r];
        const std::vector<std::string>& line = table[r + 1];
        const std::string& path = line[0];
        EXPECT_EQ(*integerOf(row[0]), static_cast<std::int64_t>(r)) << path;
        EXPECT_EQ(textOf(row[1]), path);
        EXPECT_EQ(textOf(row[2]), line[1]) << path;
        if (line[1] == "scored") {
            EXPECT_TRUE(sameBits(line[kMeanExact], realOf(row[3]))) << path;
            EXPECT_TRUE(sameBits(line[kScoreExact], realOf(row[4]))) << path;
        } else {
            // An input that was not scored has NULL for both numbers, not 0, which could be taken
            // for a score.
            EXPECT_TRUE(batch::isNull(row[3]) && batch::isNull(row[4])) << path;
        }
        // NULL stands for an empty cell. It is tested first, because the result of integerOf is
        // dereferenced here without a check.
        EXPECT_EQ(row[5] == Value() ? "" : std::to_string(*integerOf(row[5])), line[kSamples]) << path;
        if (!line[kXStep].empty()) {
            EXPECT_TRUE(sameBits(line[kXStep], realOf(row[6]))) << path;
        }
        EXPECT_EQ(textOf(row[7]), line[kWarning]) << path;
        EXPECT_EQ(textOf(row[8]), line[kMessage]) << path;
        EXPECT_EQ(textOf(row[9]), line[kThresholded]) << path;
        EXPECT_EQ(textOf(row[10]), line[kFormat]) << path;
        EXPECT_EQ(textOf(row[11]), line[kUnits]) << path;
        EXPECT_EQ(textOf(row[12]), line[kSource]) << path;
    }
}

TEST(RecordOptions, EveryOptionIsWrittenAndReadBackAsItWas) {
    batch::RecordedOptions converted;
    converted.analysis.thresholded = true;
    converted.read.format = InputFormat::X3p;
    converted.read.units = LengthUnit::Millimetre;
    converted.read.row = 7;
    converted.read.strict = true;
    converted.read.fileUnits = FileUnits{LengthUnit::Millimetre, LengthUnit::Micrometre};
    converted.read.uneven = UnevenX::Resample;
    batch::RecordedOptions named;
    // Names that hold what separates the words and the pair, and the escape itself.
    named.read.columns = ColumnChoice{"Lateral um", "50%,z\t"};
    named.read.delimiter = Delimiter::Semicolon;
    const std::vector<std::pair<batch::RecordedOptions, std::string>> cases = {
        {{}, kDefaultOptions},
        {converted, "threshold=yes format=x3p units=mm row=7 columns=auto delimiter=auto" + kMath +
                        " file_units=mm,um strict=yes uneven=resample"},
        {named,
         "threshold=no format=auto units=file row=none columns=Lateral%20um,50%25%2Cz%09 "
         "delimiter=semicolon" +
             kMath + " uneven=refuse"},
    };
    // The options are compared through their text: written, read and written again, they must give
    // the same words.
    for (const auto& [options, text] : cases) {
        EXPECT_EQ(batch::optionsText(options), text);
        const std::optional<batch::RecordedOptions> read = batch::optionsFromText(text);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(batch::optionsText(*read), text);
    }
    // Equal text alone would miss an escape that is wrong in the same way in both directions, so
    // the decoded names are compared too.
    const std::optional<batch::RecordedOptions> read = batch::optionsFromText(cases[2].second);
    ASSERT_TRUE(read && read->read.columns);
    EXPECT_EQ(read->read.columns->x, "Lateral um");
    EXPECT_EQ(read->read.columns->y, "50%,z\t");

    // A reading option left out has its default; threshold cannot be. A run
    // recorded before math= was kept reads back as it was written.
    EXPECT_EQ(batch::optionsText(*batch::optionsFromText("threshold=yes")),
              "threshold=yes format=auto units=file row=none columns=auto delimiter=auto");
    // The word is kept as the run wrote it, whichever maths this build uses. A text without it
    // reads as an empty string and not as a default.
    EXPECT_EQ(batch::optionsFromText("threshold=no math=platform")->math, "platform");
    EXPECT_EQ(batch::optionsFromText("threshold=no")->math, "");
    // Nothing is read in part: one bad word refuses the whole text. Among these are a word given
    // twice, a value in capitals, a negative row, an escape cut off after %2 and an empty column
    // name. strict=no is refused too, as the writer leaves the word out when strict is off.
    for (const char* unknown : {"",
                                "format=xy",
                                "threshold=maybe",
                                "threshold=no threshold=no",
                                "threshold=no colour=red",
                                "threshold=no format=XY",
                                "threshold=no units=microns",
                                "threshold=no row=-1",
                                "threshold=no row=",
                                "threshold=no columns=x",
                                "threshold=no columns=%2,y",
                                "threshold=no columns=,y",
                                "threshold=no delimiter=;",
                                "threshold=no format",
                                "threshold=no math=fast",
                                "threshold=no math=portable math=portable",
                                "threshold=no strict=no",
                                "threshold=no file_units=um,um",
                                "threshold=no file_units=inch",
                                "threshold=no uneven=score",
                                "threshold=no uneven=resampled"}) {
        EXPECT_FALSE(batch::optionsFromText(unknown)) << unknown;
    }
}

TEST(Record, FirstRunRecordsEveryRowWithItsBytesAndItsRun) {
    const test::TempDir dir;
    const std::string folder = copyOfBatchFixtures(dir);
    // Named but not created, so the run has an input that can't be read beside the files that can.
    const std::string missing = folder + "/absent.prof";
    test::TestRecord record;
    const test::BatchRun run = runBatchTool({"--quiet", "--db", record.target(), folder, missing});
    // Status 1 says that some inputs were not scored; --quiet keeps standard error empty even
    // then.
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");
    const auto table = tableOf(run);
    ASSERT_EQ(table.size(), 10u) << run.out;
    EXPECT_EQ(table[0].back(), "source");

    const std::vector<batch::Row> runs = record.query(
        "SELECT run_id, started, finished, state, nuvek_version, host, options, target, inputs, "
        "scored, not_scored, from_record FROM runs");
    ASSERT_EQ(runs.size(), 1u);
    const batch::Row& r = runs[0];
    EXPECT_EQ(textOf(r[3]), "completed");
    EXPECT_EQ(textOf(r[4]), "1.0.4");
    EXPECT_FALSE(textOf(r[5]).empty());
    EXPECT_EQ(textOf(r[6]), kDefaultOptions);
    // Nine inputs are the folder's eight and the missing one. Five are scored and four are not,
    // the missing file among them, and none is taken from the record, which was empty.
    EXPECT_EQ(*integerOf(r[8]), 9);
    EXPECT_EQ(*integerOf(r[9]), 5);  // uneven_cut.prof's x leave the grid: refused
    EXPECT_EQ(*integerOf(r[10]), 4);
    EXPECT_EQ(*integerOf(r[11]), 0);
    // UTC, ISO 8601, and the end after the start.
    for (const Value& time : {r[1], r[2]}) {
        // A time such as 2024-03-01T08:20:30.500000Z has 27 characters, with the T at position 10.
        // The fixed width makes the order of the texts the order in time, which the comparison of
        // start and end relies on.
        EXPECT_EQ(textOf(time).size(), 27u) << textOf(time);
        EXPECT_EQ(textOf(time).back(), 'Z');
        EXPECT_EQ(textOf(time)[10], 'T');
    }
    EXPECT_LE(textOf(r[1]), textOf(r[2]));

    const std::vector<batch::Row> rows = rowsOfRun(record, *integerOf(r[0]));
    expectRowsAsTable(rows, table);
    for (const batch::Row& row : rows) {
        const std::string path = textOf(row[1]);
        // No bytes could be read, so digest, size and time are NULL; the row itself is still
        // recorded.
        if (path == missing) {
            EXPECT_TRUE(batch::isNull(row[13]) && batch::isNull(row[14]) && batch::isNull(row[15]));
            continue;
        }
        // This digest comes from the sha256sum program, so the tool's own hashing is checked
        // against another implementation.
        EXPECT_EQ(textOf(row[13]), test::sha256Of(path)) << path;
        EXPECT_EQ(*integerOf(row[14]), static_cast<std::int64_t>(fs::file_size(path))) << path;
        // Nine digits after the second, instead of the six in started and finished, make 30
        // characters instead of 27.
        EXPECT_EQ(textOf(row[15]).size(), 30u) << textOf(row[15]);  // nanoseconds
    }
    EXPECT_EQ(record.integrityProblems(), "");
}

TEST(Record, SkipKnownAnalysesNoneAndWritesTheSameTable) {
    const test::TempDir dir;
    const std::string folder = copyOfBatchFixtures(dir);
    test::TestRecord record;
    const test::BatchRun first = runBatchTool({"--db", record.target(), folder});
    ASSERT_EQ(first.status, 1) << first.err;
    const test::BatchRun again = runBatchTool({"--db", record.target(), "--skip-known", folder});
    EXPECT_EQ(again.status, 1);
    // Refusals are taken from the record like scores, so all 8 inputs are known, and the 3 not
    // scored give status 1 as in the first run.
    EXPECT_EQ(again.err,
              "nuvek-batch: 0 of 8 inputs analysed, 8 taken from the record\n"
              "nuvek-batch: 3 of 8 inputs not scored\n");
    auto before = tableOf(first);
    auto after = tableOf(again);
    ASSERT_EQ(before.size(), 9u);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t r = 1; r < after.size(); ++r) {
        EXPECT_EQ(before[r][kSource], "scored");
        EXPECT_EQ(after[r][kSource], "record");
        // Without tags source is the last column. Once it is dropped the lines must be equal as
        // text, exact numbers included.
        before[r].pop_back();
        after[r].pop_back();
        EXPECT_EQ(after[r], before[r]);
    }
    EXPECT_EQ(count(record, "SELECT from_record FROM runs WHERE run_id = 2"), 8);
    expectRowsAsTable(rowsOfRun(record, 2), tableOf(again));

    // Other options, other rows: nothing is taken across them.
    const test::BatchRun thresholded =
        runBatchTool({"--db", record.target(), "--skip-known", "--threshold", folder});
    EXPECT_EQ(firstLine(thresholded.err), "nuvek-batch: 8 of 8 inputs analysed, 0 taken from the record");
    // Here --format csv leaves the options text as it was, so the rows of the run before are found
    // although the table is asked for in another form.
    const test::BatchRun thresholdedAgain =
        runBatchTool({"--db", record.target(), "--skip-known", "--threshold", "--format", "csv", folder});
    EXPECT_EQ(firstLine(thresholdedAgain.err),
              "nuvek-batch: 0 of 8 inputs analysed, 8 taken from the record");
    // substr(12) cuts threshold=no, 12 characters, off the default options; the remainder is
    // common to both texts.
    EXPECT_EQ(count(record, "SELECT count(*) FROM runs WHERE options = ?",
                    {Value("threshold=yes" + kDefaultOptions.substr(12))}),
              2);
}

TEST(Record, AFileChangedOnDiskIsScoredAgainAndACopyIsNot) {
    const test::TempDir dir;
    const std::string folder = copyOfBatchFixtures(dir);
    test::TestRecord record;
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), folder}).status, 1);
    // good.prof gets other heights; its bytes, copied under a new name, are known.
    const std::string good = folder + "/good.prof";
    // The copy is made before good.prof is rewritten, so it holds the bytes the first run
    // recorded. Of the nine inputs only the rewritten one is new to the record.
    fs::copy_file(good, folder + "/good copy.prof");
    dir.write("profiles/good.prof", profileText(3, 600));
    const test::BatchRun again = runBatchTool({"--db", record.target(), "--skip-known", folder});
    EXPECT_EQ(firstLine(again.err), "nuvek-batch: 1 of 9 inputs analysed, 8 taken from the record");
    const auto table = tableOf(again);
    ASSERT_EQ(table.size(), 10u);
    for (std::size_t r = 1; r < table.size(); ++r) {
        EXPECT_EQ(table[r][kSource], table[r][0] == good ? "scored" : "record") << table[r][0];
    }
    // The row of the first run is kept beside the new one, and the newer digest is that of the
    // bytes now on disk.
    const std::vector<batch::Row> rows =
        record.query("SELECT score_exact, sha256 FROM scores WHERE path = ? ORDER BY run_id", {Value(good)});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(*realOf(rows[0][0]), *realOf(rows[1][0]));
    EXPECT_EQ(textOf(rows[1][1]), test::sha256Of(good));
}

TEST(Record, VerifyFindsNothingInAnUntouchedRecordAndNamesAnAlteredScore) {
    const test::TempDir dir;
    const std::string folder = copyOfBatchFixtures(dir);
    test::TestRecord record;
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), folder}).status, 1);
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), "--threshold", folder}).status, 1);
    const std::string header =
        "path\tsha256\toptions\trecorded_version\trecorded_mean_exact\trecorded_score_"
        "exact\tversion\tstatus\t"
        "mean_exact\tscore_exact\trow\n";
    const test::BatchRun clean = runBatchTool({"--db", record.target(), "--verify"});
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.out, header);
    // Two runs with five scored rows each make 10 checked; inputs that were refused have no score
    // to check.
    EXPECT_EQ(clean.err, "nuvek-batch: verified the record " + batch::shownTarget(record.target()) +
                             ": 10 checked, 0 missing, 0 changed on disk, 0 different\n");

    // One score_exact one step off, by hand; one file gone, one rewritten.
    const std::string altered = folder + "/nested/deeper.prof";
    const double recorded = *realOf(
        record.value("SELECT score_exact FROM scores WHERE path = ? AND run_id = 1", {Value(altered)}));
    // nextafter gives the neighbouring double, the smallest change there is, so finding it shows
    // that verify compares bits and allows no tolerance.
    const double off = std::nextafter(recorded, 10.0);
    // Only the row of run 1 is altered. The same file's row from the --threshold run stays as it
    // was, so a single line is expected.
    record.execute("UPDATE scores SET score_exact = ? WHERE path = ? AND run_id = 1",
                   {Value(off), Value(altered)});
    // Each file has a row in both runs, so the removed one counts 2 missing and the rewritten one
    // 2 changed on disk. That leaves 6 of the 10 rows to check, of which 1 differs.
    fs::remove(folder + "/with space.prof");
    dir.write("profiles/cut_short.prof", profileText(5));
    const test::BatchRun found = runBatchTool({"--db", record.target(), "--verify"});
    EXPECT_EQ(found.status, 1) << found.err;
    const auto table = test::parseTsv(found.out);
    // Missing and changed files appear only in the counts on standard error; the table lists the
    // rows whose score differs.
    ASSERT_EQ(table.size(), 2u) << found.out;
    const std::vector<std::string>& line = table[1];
    EXPECT_EQ(line[0], altered);
    EXPECT_EQ(line[1], test::sha256Of(altered));
    EXPECT_EQ(line[2], kDefaultOptions);
    EXPECT_EQ(line[3], "1.0.4");
    EXPECT_TRUE(
        sameBits(line[4], *realOf(record.value("SELECT mean_exact FROM scores WHERE path = ? AND run_id = 1",
                                               {Value(altered)}))));
    EXPECT_TRUE(sameBits(line[5], off));
    EXPECT_EQ(line[6], "1.0.4");
    EXPECT_EQ(line[7], "scored");
    // The fresh score is the one recorded before the update, while column 5 shows the altered
    // value.
    EXPECT_TRUE(sameBits(line[9], recorded));
    EXPECT_NE(found.err.find(": 6 checked, 2 missing, 2 changed on disk, 1 different\n"), std::string::npos)
        << found.err;
}

// A copy of these fixture files in `sub`, a folder of the test's own.
std::vector<std::string> copiesOf(const test::TempDir& dir, const std::string& sub,
                                  const std::vector<std::string>& fixtures) {
    // Only the file name of a fixture is kept: formats/header_only.txt becomes header_only.txt in
    // sub. Two fixtures of one name in a call would therefore share a path.
    fs::create_directories(dir.path() / sub);
    std::vector<std::string> copies;
    for (const std::string& name : fixtures) {
        copies.push_back(
            dir.write(sub + "/" + fs::path(name).filename().string(), test::readFile(fixture(name))));
    }
    return copies;
}

// Rows of two runs of the same inputs: the same but for source.
void expectSameRowsButSource(std::vector<std::vector<std::string>> got,
                             std::vector<std::vector<std::string>> want) {
    // Cutting each line to 16 cells drops source and anything behind it, so a table with a source
    // column and one without compare alike. The parameters are copies because they are cut here.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t r = 0; r < got.size(); ++r) {
        got[r].resize(kSource);
        want[r].resize(kSource);
        EXPECT_EQ(got[r], want[r]);
    }
}

TEST(Record, SkipKnownTakesARowOnlyForTheSameReadingOptions) {
    const test::TempDir dir;
    const std::vector<std::string> files = copiesOf(
        dir, "exports", {"formats/surface_um.csv", "formats/surface_no_units.csv", "batch/good.prof"});
    test::TestRecord record;
    // Each of these reads some of the files otherwise (or refuses them): none takes another's rows.
    const std::vector<std::vector<std::string>> cases = {{},
                                                         {"--units", "mm"},
                                                         {"--units", "um"},
                                                         {"--format", "text"},
                                                         {"--format", "text", "--units", "mm"},
                                                         {"--columns", "1,2"},
                                                         {"--delimiter", ","},
                                                         {"--row", "0"}};
    // The eight cases share one record and one set of files, so each case after the first meets
    // bytes already recorded under other options. All 3 inputs must still be analysed the first
    // time, and none the second.
    for (const std::vector<std::string>& options : cases) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--db", record.target(), "--skip-known"});
        args.insert(args.end(), files.begin(), files.end());
        const std::string what = options.empty() ? "no options" : options[0] + " " + options[1];
        const test::BatchRun first = runBatchTool(args);
        EXPECT_EQ(firstLine(first.err), "nuvek-batch: 3 of 3 inputs analysed, 0 taken from the record")
            << what;
        const test::BatchRun again = runBatchTool(args);
        EXPECT_EQ(firstLine(again.err), "nuvek-batch: 0 of 3 inputs analysed, 3 taken from the record")
            << what;
        EXPECT_EQ(again.status, first.status) << what;
        const auto table = tableOf(again);
        expectSameRowsButSource(table, tableOf(first));
        // The micrometre export's row from the record keeps its format and its unit.
        ASSERT_EQ(table.size(), 4u) << again.out;
        // True when the options end in --units and a value: for --format text --units mm the last
        // but one is --units and back() is mm. The size is tested first, since size() - 2 would
        // wrap round for the empty case.
        const bool converted = options.size() >= 2 && options[options.size() - 2] == "--units";
        EXPECT_EQ(table[1][kFormat], "text") << what;
        EXPECT_EQ(table[1][kUnits], converted ? options.back() : "um") << what;
        EXPECT_EQ(table[1][kSource], "record") << what;
    }
    // Sixteen runs, two for each case with the same text, leave eight distinct texts.
    EXPECT_EQ(count(record, "SELECT count(DISTINCT options) FROM runs"),
              static_cast<std::int64_t>(cases.size()));
    EXPECT_EQ(count(record, "SELECT count(*) FROM runs WHERE options = ?",
                    {Value("threshold=no format=text units=mm row=none columns=auto delimiter=auto" + kMath +
                           " uneven=refuse")}),
              2);
}

TEST(Record, VerifyScoresEachFileAgainWithTheReadingOptionsItWasScoredWith) {
    const test::TempDir dir;
    const std::string um = copiesOf(dir, "exports", {"formats/surface_um.csv"})[0];
    test::TestRecord record;
    // The same bytes in their own micrometres, converted to millimetres, and
    // with columns named (names with spaces) and the delimiter given.
    const std::vector<std::vector<std::string>> runs = {
        {},
        {"--format", "text", "--units", "mm"},
        {"--columns", "x (um),height (um)", "--delimiter", "comma"}};
    std::vector<std::string> scores;
    // One run for each set of options, so the run ids 1, 2 and 3 follow the order of the list; the
    // update below relies on it.
    for (const std::vector<std::string>& options : runs) {
        std::vector<std::string> args = {"--quiet", "--db", record.target(), um};
        args.insert(args.end(), options.begin(), options.end());
        const test::BatchRun run = runBatchTool(args);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        scores.push_back(tableOf(run).at(1).at(kScoreExact));
    }
    EXPECT_NE(scores[0], scores[1]);  // the unit changes the score
    // Spaces in the column names are escaped as %20, so the text still splits into words at its
    // spaces, while the brackets stay as they are.
    EXPECT_EQ(count(record, "SELECT count(*) FROM runs WHERE options = ?",
                    {Value("threshold=no format=auto units=file row=none columns=x%20(um),height%20(um) "
                           "delimiter=comma" +
                           kMath + " uneven=refuse")}),
              1);
    const std::string shown = batch::shownTarget(record.target());
    const test::BatchRun clean = runBatchTool({"--db", record.target(), "--verify"});
    EXPECT_EQ(clean.status, 0) << clean.out;
    EXPECT_EQ(clean.err, "nuvek-batch: verified the record " + shown +
                             ": 3 checked, 0 missing, 0 changed on disk, 0 different\n");

    // The millimetre score one step off: listed with its options, and scored
    // again in millimetres, to the recorded bits.
    const double recorded = std::strtod(scores[1].c_str(), nullptr);
    // Run 2 is the millimetre run. Verify gets back the old bits only if it reads the file in
    // millimetres again; with the default options it would arrive at scores[0].
    record.execute("UPDATE scores SET score_exact = ? WHERE run_id = 2",
                   {Value(std::nextafter(recorded, 10.0))});
    const test::BatchRun found = runBatchTool({"--db", record.target(), "--verify"});
    EXPECT_EQ(found.status, 1) << found.err;
    const auto table = test::parseTsv(found.out);
    ASSERT_EQ(table.size(), 2u) << found.out;
    EXPECT_EQ(table[1][0], um);
    EXPECT_EQ(table[1][2], "threshold=no format=text units=mm row=none columns=auto delimiter=auto" + kMath +
                               " uneven=refuse");
    EXPECT_TRUE(sameBits(table[1][9], recorded)) << table[1][9];
    EXPECT_EQ(found.err, "nuvek-batch: verified the record " + shown +
                             ": 3 checked, 0 missing, 0 changed on disk, 1 different\n");
}

TEST(Record, ARefusalThatNamesItsFileIsTakenFromTheRecordOnlyAtItsPath) {
    const test::TempDir dir;
    // The text reader's refusal names the file; the xy reader's does not.
    const std::vector<std::string> names = {"formats/header_only.txt", "batch/refused_nan.prof"};
    std::vector<std::string> inputs = copiesOf(dir, "exports", names);
    test::TestRecord record;
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), inputs[0], inputs[1]}).status, 1);
    // The same bytes in another folder, made after the first run, so they can be known by their
    // digest but not by their path.
    const std::vector<std::string> copies = copiesOf(dir, "copies", names);
    inputs.insert(inputs.end(), copies.begin(), copies.end());

    std::vector<std::string> args = {"--db", record.target(), "--skip-known"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const test::BatchRun again = runBatchTool(args);
    // Of the four only the copy of header_only.txt is analysed: the recorded message holds the
    // other file's path and would be wrong in this row. The refusal of refused_nan.prof names no
    // file and fits its copy as it stands.
    EXPECT_EQ(firstLine(again.err), "nuvek-batch: 1 of 4 inputs analysed, 3 taken from the record");
    const auto table = tableOf(again);
    ASSERT_EQ(table.size(), 5u) << again.out;
    const std::vector<std::string> sources = {"record", "record", "scored", "record"};
    for (std::size_t r = 0; r < sources.size(); ++r) {
        EXPECT_EQ(table[r + 1][kSource], sources[r]) << table[r + 1][0];
    }
    EXPECT_NE(table[3][kMessage].find(copies[0]), std::string::npos) << table[3][kMessage];
    // Every row as a run without the record writes it.
    expectSameRowsButSource(table, tableOf(runBatchTool(inputs)));
}

// Standard input among files taken from the record is read once, as
// itself, and recorded without facts; a file of the name "-" plays no part.
TEST(Record, StandardInputBesideKnownFilesIsScoredAsItself) {
    const test::TempDir dir;
    const std::string a = dir.write("a.prof", profileText(1));
    const std::string b = dir.write("b.prof", profileText(2));
    const std::string piped = profileText(3);
    test::TestRecord record;
    // Only a is recorded beforehand, so the next run has one known input and two to analyse,
    // standard input and b.
    ASSERT_EQ(runBatchTool({"--db", record.target(), a}).status, 0);

    const test::BatchRun run = runBatchTool({"--db", record.target(), "--skip-known", a, "-", b}, piped);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(firstLine(run.err), "nuvek-batch: 2 of 3 inputs analysed, 1 taken from the record");
    const auto table = tableOf(run);
    ASSERT_EQ(table.size(), 4u) << run.out;
    // The same inputs without a record show what the table has to be. The text is piped in again,
    // as each run reads its own standard input.
    auto want = tableOf(runBatchTool({a, "-", b}, piped));
    expectSameRowsButSource(table, want);
    EXPECT_EQ(table[1][kSource], "record");
    EXPECT_EQ(table[2][kSource], "scored");
    const std::vector<batch::Row> rows = rowsOfRun(record, 2);
    ASSERT_EQ(rows.size(), 3u);
    // Standard input has no file behind it, so its digest is NULL. The next row has the digest of
    // b, which shows that the facts did not slip by one row.
    EXPECT_TRUE(batch::isNull(rows[1][13]));
    EXPECT_EQ(textOf(rows[2][13]), test::sha256Of(b));
    expectRowsAsTable(rows, table);
}

// A FIFO whose writer already waits: hashing the inputs leaves it alone, so
// the writer is not cut off and the analysis reads what it writes.
TEST(Record, AFifoInputWithAWaitingWriterIsScored) {
    const test::TempDir dir;
    // 40000 lines of at least 16 bytes are 640000 bytes, more than the 65536 a pipe holds by
    // default on Linux, so the writer can't finish until the tool reads. A reader that opened the
    // FIFO and left would make cat fail.
    const std::string profile = dir.write("p.prof", profileText(4, 40000));
    const fs::path fifo = dir.path() / "in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path status = dir.path() / "writer.status";
    // The subshell runs in the background, so system returns at once. The exit status of cat goes
    // to a file, as the test has no handle on that process to wait for.
    const std::string writer =
        "(cat '" + profile + "' > '" + fifo.string() + "'; echo $? > '" + status.string() + "') &";
    ASSERT_EQ(std::system(writer.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the writer waits in open
    test::TestRecord record;
    const test::BatchRun run = runBatchTool({"--db", record.target(), fifo.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    auto want = tableOf(runBatchTool({profile}));
    // The path is the one cell besides source that differs between the profile and the FIFO.
    want[1][0] = fifo.string();
    expectSameRowsButSource(tableOf(run), want);
    // The status is written after cat ends, which may be later than the end of the tool; up to 100
    // x 50 ms are allowed for it.
    for (int i = 0; i < 100 && !fs::exists(status); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(test::readFile(status.string()), "0\n");
}

// The hashing opens no FIFO: a writer waiting in open stays there, for the
// analysis to meet, instead of being let through to a reader that leaves.
TEST(FileDigest, LeavesAFifoAndItsWaitingWriterAlone) {
    const test::TempDir dir;
    const fs::path fifo = dir.path() / "in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Set only when open returns, and an open for writing blocks until a reader opens the FIFO.
    // While it is false, nothing has opened the other end.
    std::atomic<bool> writerOpened{false};
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        writerOpened.store(true);
        close(fd);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the writer waits in open
    // The result has an entry for each path, in order: empty for the FIFO and filled for the plain
    // file, so a path passed over doesn't stop the others.
    const auto facts = batch::digestFiles({fifo.string(), dir.write("a.prof", profileText(6))}, 2);
    EXPECT_FALSE(facts[0]);
    EXPECT_TRUE(facts[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(writerOpened.load());
    // Needed whatever came before: without a reader the writer stays blocked and join would wait
    // for ever. The checks above are EXPECT and not ASSERT, so a failure still gets here; leaving
    // the test with the thread unjoined would end the whole process.
    const int reader = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);  // lets the writer go
    writer.join();
    close(reader);
}

// Ctrl-C while the inputs are hashed stops the run there: a sparse file of
// a terabyte would take many minutes to hash.
TEST(Record, AStopWhileHashingEndsTheRun) {
    const test::TempDir dir;
    const std::string small = dir.write("a.prof", profileText(5));
    const fs::path huge = dir.path() / "huge.prof";
    { std::ofstream(huge.string()).put('0'); }
    // 2^40 bytes, nearly all of them a hole that takes no disk space where the file system
    // supports sparse files.
    fs::resize_file(huge, std::uintmax_t{1} << 40);
    test::TestRecord record;
    // Decides when the signal is sent. The output is no guide here, since no row is written while
    // the inputs are hashed, so it waits half a second and agrees.
    const auto started = [](const std::string&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return true;
    };
    const test::BatchRun run =
        test::interruptBatchTool({"--db", record.target(), small, huge.string()}, started, SIGINT);
    EXPECT_EQ(run.signal, SIGINT) << run.err;
    // Even the small file counts as not finished, as no analysis had begun, and the output is the
    // header alone. The run itself is in the record all the same, marked interrupted.
    EXPECT_EQ(run.err, "nuvek-batch: interrupted by SIGINT: 2 of 2 inputs not finished\n");
    EXPECT_EQ(test::lines(run.out), 1u) << run.out;
    EXPECT_EQ(textOf(record.query("SELECT state FROM runs")[0][0]), "interrupted");
}

// Distinct profiles in a folder, and four lists that share them out.
struct Slices {
    std::vector<std::string> files;
    std::vector<std::string> lists;
};

// Deals the files out in turn: file k goes to list k % slices, so with four lists file 5 is in
// list 1. 120 files make 30 for each list, and no file is in two.
Slices slicedFolder(const test::TempDir& dir, int files, int slices) {
    Slices s;
    fs::create_directory(dir.path() / "many");
    std::vector<std::string> listed(static_cast<std::size_t>(slices));
    for (int k = 0; k < files; ++k) {
        const std::string name = "many/p" + std::to_string(k) + ".prof";
        s.files.push_back(dir.write(name, profileText(k)));
        listed[static_cast<std::size_t>(k % slices)] += s.files.back() + "\n";
    }
    for (int i = 0; i < slices; ++i) {
        s.lists.push_back(dir.write("list" + std::to_string(i), listed[static_cast<std::size_t>(i)]));
    }
    return s;
}

TEST(Record, FourRunsAtOnceIntoANewRecordLeaveEveryRowOnce) {
    const test::TempDir dir;
    const Slices slices = slicedFolder(dir, 120, 4);
    test::TestRecord record;
    std::vector<test::BatchRun> runs(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 4; ++i) {
        // i is captured by value because the loop moves on while the threads run. Each thread
        // writes its own element of runs, which already has its full size, so no lock is needed as
        // long as the results are read after the joins.
        threads.emplace_back([&, i] {
            runs[i] = runBatchTool(
                {"--quiet", "--jobs", "2", "--db", record.target(), "--files-from", slices.lists[i]});
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const test::BatchRun& run : runs) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(test::lines(run.out), 31u);
    }
    // The four processes start on a new record, so they also meet while its tables are made.
    // Counting rows, paths and digests apart tells a lost row from a doubled one: 120 rows with
    // fewer paths would mean a repeat.
    EXPECT_EQ(count(record, "SELECT count(*) FROM runs WHERE state = 'completed' AND scored = 30"), 4);
    EXPECT_EQ(count(record, "SELECT count(*) FROM scores"), 120);
    EXPECT_EQ(count(record, "SELECT count(DISTINCT path) FROM scores"), 120);
    EXPECT_EQ(count(record, "SELECT count(DISTINCT sha256) FROM scores WHERE status = 'scored'"), 120);
    for (const std::string& file : slices.files) {
        EXPECT_EQ(count(record, "SELECT count(*) FROM scores WHERE path = ?", {Value(file)}), 1) << file;
    }
    EXPECT_EQ(record.integrityProblems(), "");
}

// A run stopped halfway: killed, it loses at most its batch not yet
// committed; stopped by SIGINT or SIGTERM, it commits every row it wrote.
class RecordStopped : public ::testing::TestWithParam<int> {};

TEST_P(RecordStopped, LeavesWholeRowsAndARunMarkedNotCompleted) {
    const int signal = GetParam();
    const test::TempDir dir;
    constexpr std::size_t kInputs = 3000;
    std::string list;
    // One file listed 3000 times is enough, since without --skip-known each mention is scored
    // anew. The 4000 pairs make the run long enough to be caught midway.
    const std::string profile = dir.write("p.prof", profileText(1, 4000));
    for (std::size_t i = 0; i < kInputs; ++i) {
        list += profile + "\n";
    }
    const std::string listFile = dir.write("list", list);
    test::TestRecord record;
    // Well under way, with a batch of rows committed (a second's worth).
    const auto underWay = [&record](const std::string& out) {
        // The lines are counted first, and && puts off the query until more than 300 are out, so
        // the record isn't asked before the tool has set it up. The committed row is what the
        // SIGKILL case needs for its minimum of one.
        return test::lines(out) > 300 && count(record, "SELECT count(*) FROM scores") > 0;
    };
    const test::BatchRun run = test::interruptBatchTool(
        {"--jobs", "2", "--db", record.target(), "--files-from", listFile}, underWay, signal);
    EXPECT_EQ(run.signal, signal) << run.err;
    const auto table = test::parseTsv(run.out);
    ASSERT_GT(table.size(), 300u);
    // Fewer lines than inputs show that the signal arrived before the end; a run that had finished
    // would prove nothing here.
    ASSERT_LT(table.size(), kInputs);

    EXPECT_EQ(record.integrityProblems(), "");
    const std::vector<batch::Row> runs = record.query("SELECT state, finished, scored FROM runs");
    ASSERT_EQ(runs.size(), 1u);
    const std::vector<batch::Row> rows = rowsOfRun(record, 1);
    // SIGKILL can't be caught, so the process has no chance to close its run: the state stays
    // running and finished stays NULL.
    if (signal == SIGKILL) {
        EXPECT_EQ(textOf(runs[0][0]), "running");
        EXPECT_TRUE(batch::isNull(runs[0][1]));
        EXPECT_GE(rows.size(), 1u);
        // The record may lag behind the output by the rows not yet committed, but holds none that
        // was not printed. The 1 taken off is the header.
        EXPECT_LE(rows.size(), table.size() - 1);
        // The committed rows must be the first ones of the output, without a gap: 250 rows are
        // compared with the header and the 250 lines after it.
        const auto whole = std::vector<std::vector<std::string>>(
            table.begin(), table.begin() + static_cast<long>(rows.size() + 1));
        expectRowsAsTable(rows, whole);
    } else {
        // SIGTERM and SIGINT leave the tool time to commit and to close its run, so the record
        // matches the output to its last line and has an end time.
        EXPECT_EQ(textOf(runs[0][0]), "interrupted");
        EXPECT_FALSE(batch::isNull(runs[0][1]));
        expectRowsAsTable(rows, table);
    }
    // The run's count is that of its committed rows.
    EXPECT_EQ(*integerOf(runs[0][2]), static_cast<std::int64_t>(rows.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Record, RecordStopped, ::testing::Values(SIGKILL, SIGTERM, SIGINT), [](const auto& info) {
        // Gives each case the name of its signal in place of GoogleTest's running number. Such
        // names have to be unique and made of letters and digits, as these are.
        return std::string(info.param == SIGKILL ? "Sigkill" : info.param == SIGTERM ? "Sigterm" : "Sigint");
    });

TEST(Record, HistoryShowsAFilesRowsAndThoseOfItsBytesOldestFirst) {
    const test::TempDir dir;
    const std::string folder = copyOfBatchFixtures(dir);
    const std::string good = folder + "/good.prof";
    test::TestRecord record;
    // Run 1 scores good.prof and run 2 takes it from the record while it scores the rest of the
    // folder, so the file has one row of each source.
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), good}).status, 0);
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), "--skip-known", folder}).status, 1);
    // This path has no row, so the history can only be found through the digest of the bytes. The
    // rows keep the path they were recorded under.
    const std::string copy = dir.write("moved.prof", test::readFile(good));
    const test::BatchRun history =
        runBatchTool({"--db", record.target(), "--history", copy, "--format", "jsonl"});
    EXPECT_EQ(history.status, 0) << history.err;
    const std::vector<nlohmann::ordered_json> rows = test::parseJsonLines(history.out);
    ASSERT_EQ(rows.size(), 2u) << history.out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]["path"], good);
        EXPECT_EQ(rows[i]["run_id"], i + 1);
        EXPECT_EQ(rows[i]["sha256"], test::sha256Of(good));
        EXPECT_EQ(rows[i]["size"], fs::file_size(good));
        EXPECT_EQ(rows[i]["options"], kDefaultOptions);
        EXPECT_EQ(rows[i]["format"], "xy");
        EXPECT_EQ(rows[i]["units"], "");
        EXPECT_EQ(rows[i]["nuvek_version"], "1.0.4");
        EXPECT_EQ(rows[i]["score_exact"], rows[0]["score_exact"]);
        EXPECT_TRUE(rows[i]["score_exact"].is_number());
    }
    EXPECT_EQ(rows[0]["source"], "scored");
    EXPECT_EQ(rows[1]["source"], "record");
    // ordered_json keeps the keys as they stood in the line, so this checks the order of the
    // columns as well as their names.
    std::vector<std::string> keys;
    for (const auto& item : rows[0].items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{
                  "path",     "status",  "mean",    "score",       "mean_exact",    "score_exact", "samples",
                  "x_step",   "warning", "message", "thresholded", "format",        "units",       "row",
                  "filled",   "trimmed", "source",  "sha256",      "size",          "mtime",       "abs_path",
                  "measured", "run_id",  "started", "host",        "nuvek_version", "options"}));

    // Neither this path nor any bytes of it are known, which gives status 1, the header alone and
    // a message.
    const test::BatchRun none = runBatchTool({"--db", record.target(), "--history", folder + "/absent.prof"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(test::lines(none.out), 1u);
    EXPECT_EQ(none.err, "nuvek-batch: no recorded row of " + folder + "/absent.prof\n");
}

// A record of schema 2, from before the rows of surfaces, is brought up to
// date by the first run that writes to it: its rows keep their values, with
// no row, filled or trimmed, and --verify and --history read them.
TEST(Record, ARecordOfSchemaTwoGainsTheRowColumns) {
    const std::string good = fixture("batch/good.prof");
    test::TestRecord record;
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), good}).status, 0);
    // The views read the columns: they go first, and the migration makes them again.
    record.execute("DROP VIEW measurements");
    record.execute("DROP VIEW run_rows");
    // Each column has a statement of its own, as SQLite drops one at a time. With the version set
    // to 2 as well, the fresh record passes for one of the older schema.
    for (const char* column : {"\"row\"", "filled", "trimmed"}) {
        record.execute(std::string("ALTER TABLE scores DROP COLUMN ") + column);
    }
    record.execute("UPDATE meta SET value = '2' WHERE key = 'schema_version'");
    EXPECT_EQ(runBatchTool({"--db", record.target(), "--verify"}).status, 2);  // read only: not migrated
    // A run that records may change the tables, so it brings the schema up to 3 and then adds its
    // row.
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), good}).status, 0);
    EXPECT_EQ(textOf(record.value("SELECT value FROM meta WHERE key = 'schema_version'")), "3");
    // One row from before the migration and one from after it: a profile has no surface row to
    // name, so both have NULL.
    EXPECT_EQ(count(record, "SELECT count(*) FROM scores WHERE \"row\" IS NULL AND filled IS NULL"), 2);
    EXPECT_EQ(runBatchTool({"--db", record.target(), "--verify"}).status, 0);
    EXPECT_EQ(test::lines(runBatchTool({"--db", record.target(), "--history", good}).out), 3u);
}

TEST(Record, ANewerSchemaIsRefusedByEveryUse) {
    const test::TempDir dir;
    const std::string good = fixture("batch/good.prof");
    test::TestRecord record;
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), good}).status, 0);
    record.execute("UPDATE meta SET value = '4' WHERE key = 'schema_version'");
    const std::string shown = batch::shownTarget(record.target());
    // Scoring, skipping, verifying and showing the history must each check the version before they
    // print anything, hence the empty output.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--db", record.target(), good},
                                                 {"--db", record.target(), "--skip-known", good},
                                                 {"--db", record.target(), "--verify"},
                                                 {"--db", record.target(), "--history", good}}) {
        const test::BatchRun run = runBatchTool(args);
        EXPECT_EQ(run.status, 2) << args[2];
        EXPECT_EQ(run.out, "") << args[2];
        const std::string tail =
            " has schema version 4, newer than this nuvek-batch's 3: use the nuvek-batch of a later "
            "release\n";
        EXPECT_EQ(run.err.substr(0, 24), "nuvek-batch: the record ") << run.err;
        EXPECT_NE(run.err.find(shown + tail), std::string::npos) << run.err;
    }
    // Still the one run from before the update: the uses turned away entered none.
    EXPECT_EQ(count(record, "SELECT count(*) FROM runs"), 1);
}

TEST(Record, ARecordThatCannotBeOpenedStopsTheRunWithStatusTwo) {
    const std::string missing = "/nonexistent-folder/record.db";
    // Verify and history need a file that exists and say that there is none. A scoring run may
    // create the file, so there the message is SQLite's own, caused by the folder that isn't
    // there. The last target exists but holds a profile.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--db", missing, "--verify"}, "no such file"},
        {{"--db", missing, "--history", fixture("batch/good.prof")}, "no such file"},
        {{"--db", missing, fixture("batch/good.prof")}, "unable to open database file"},
        {{"--db", fixture("batch/good.prof"), "--verify"}, "file is not a database"},
    };
    for (const auto& [args, why] : cases) {
        const test::BatchRun run = runBatchTool(args);
        EXPECT_EQ(run.status, 2) << args[1];
        EXPECT_EQ(run.out, "") << args[1];
        const std::string want = "nuvek-batch: cannot open the record " + args[1] + ": " + why;
        // Only the start of the line is compared, as the message may go on after the reason.
        EXPECT_EQ(firstLine(run.err).substr(0, want.size()), want) << run.err;
    }
}

TEST(Record, APasswordInTheConnectionStringIsNeitherPrintedNorStored) {
    // The word goes into two places of the connection string, after the user name and as
    // sslpassword, so hiding only one of them would still fail the test.
    const std::string secret = "s3cret-word";
    // No server behind this socket folder: the failure is reported without the password.
    const test::BatchRun refused = runBatchTool(
        {"--db",
         "postgresql://nuvek:" + secret + "@/nowhere?host=/nonexistent-socket-folder&sslpassword=" + secret,
         fixture("batch/good.prof")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.substr(0, 36), "nuvek-batch: cannot open the record ") << refused.err;
    EXPECT_EQ(refused.err.find(secret), std::string::npos) << refused.err;
    // The rest needs a server that accepts the connection, which only the PostgreSQL build of the
    // tests has.
    if (!test::TestRecord::postgres()) {
        return;
    }
    // The test server trusts its user and ignores the password.
    test::TestRecord record;
    // The target already has a ? before its parameters, so one more is joined with &.
    const std::string target = record.target() + "&password=" + secret;
    // The absent file makes the run end with status 1 and report it, so the messages of a run that
    // did connect are searched for the word too.
    const test::BatchRun run =
        runBatchTool({"--db", target, fixture("batch/good.prof"), fixture("batch/absent.prof")});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
    const std::string stored = textOf(record.value("SELECT target FROM runs"));
    EXPECT_EQ(stored.find(secret), std::string::npos) << stored;
    // The stored target is in keyword form and still tells which database was used; the password
    // keyword is gone along with its value.
    EXPECT_NE(stored.find("dbname='nuvek_test_"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("password"), std::string::npos) << stored;
}

}  // namespace
}  // namespace nuvek
