// What the record keeps to find and chart a measurement: the file's
// absolute path, its tags, when it was measured, and one row a measurement
// however often a station scores the same folder.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch/record/FileDigest.h"
#include "tests/BatchSupport.h"
#include "tests/RecordSupport.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

namespace fs = std::filesystem;
using batch::textOf;
using batch::Value;
using test::fixture;
using test::runBatchTool;

// Positions in a parsed table line, counted from 0. Source stands behind the table's own columns,
// so the first tag is at 17.
constexpr std::size_t kScoreExact = 5, kSource = 16;

std::int64_t count(test::TestRecord& record, const std::string& sql, const std::vector<Value>& values = {}) {
    return record.count(sql, values);
}

// Makes a folder the working directory for as long as the object lives, so that relative paths
// among the tool's arguments resolve there. The setting belongs to the whole process, and a copy
// would put it back twice, so the class can't be copied.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(before_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path before_;
};

TEST(RecordPaths, AFileIsOneFileHoweverItsPathIsWritten) {
    const test::TempDir dir;
    test::TestRecord record;
    fs::create_directories(dir.path() / "profiles" / "sub");
    const std::string absolute = dir.write("profiles/x.prof", test::readFile(fixture("batch/good.prof")));
    {
        const InFolder inside(dir.path());
        ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), "profiles/x.prof"}).status, 0);
        // The detour through sub names the same file, so the look-up must go by the resolved path
        // for this run to take its row from the record.
        const test::BatchRun again =
            runBatchTool({"--db", record.target(), "--skip-known", "./profiles/sub/../x.prof"});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(test::parseTsv(again.out)[1][kSource], "record");
        EXPECT_EQ(test::parseTsv(again.out)[1][0], "./profiles/sub/../x.prof");  // as given
    }
    // Both runs left a row under the one absolute path, while path keeps the words of the command
    // line, so only the first run's row matches the second count.
    EXPECT_EQ(count(record, "SELECT count(*) FROM scores WHERE abs_path = ?", {Value(absolute)}), 2);
    EXPECT_EQ(
        count(record, "SELECT count(*) FROM scores WHERE path = ?", {Value(std::string("profiles/x.prof"))}),
        1);
    // From anywhere: --history by any spelling, --verify by the absolute path.
    const InFolder elsewhere(dir.path() / "profiles" / "sub");
    // From profiles/sub this spelling leads to profiles/x.prof. Three lines are the header and one
    // row for each of the two runs.
    const test::BatchRun history = runBatchTool({"--db", record.target(), "--history", ".//..//x.prof"});
    EXPECT_EQ(history.status, 0) << history.err;
    EXPECT_EQ(test::lines(history.out), 3u) << history.out;
    const test::BatchRun verify = runBatchTool({"--db", record.target(), "--verify"});
    EXPECT_EQ(verify.status, 0) << verify.err;
    // One check for two rows: the second row was taken from the record and has no score of its own
    // to compare.
    EXPECT_NE(verify.err.find("1 checked, 0 missing"), std::string::npos) << verify.err;
}

TEST(RecordPaths, TagsAreColumnsOfTheTableAndKeptInTheRecord) {
    const test::TempDir dir;
    test::TestRecord record;
    // These folder names are what the two patterns capture from a's path: P-100 for part and L7
    // for lot.
    fs::create_directories(dir.path() / "P-100" / "L7");
    const std::string a = dir.write("P-100/L7/a.prof", test::readFile(fixture("batch/good.prof")));
    const std::string b = dir.write("b.prof", test::readFile(fixture("batch/cut_short.prof")));
    const test::BatchRun run =
        runBatchTool({"--quiet", "--db", record.target(), "--tag", "station=S 1", "--tag-from-path",
                      "part=/(P-[0-9]+)/", "--tag-from-path", "lot=/(L[0-9]+)/", a, b});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::vector<std::string>> table = test::parseTsv(run.out);
    // The tag columns follow source in the order of the options, whereas the JSON kept in the
    // record has its keys sorted: lot, part, station.
    const std::vector<std::string> tail(table[0].end() - 4, table[0].end());
    EXPECT_EQ(tail, (std::vector<std::string>{"source", "tag.station", "tag.part", "tag.lot"}));
    EXPECT_EQ(std::vector<std::string>(table[1].end() - 3, table[1].end()),
              (std::vector<std::string>{"S 1", "P-100", "L7"}));
    // A pattern that doesn't match leaves an empty cell in the table, and its key is left out of
    // the recorded JSON.
    EXPECT_EQ(std::vector<std::string>(table[2].end() - 3, table[2].end()),
              (std::vector<std::string>{"S 1", "", ""}));
    EXPECT_EQ(textOf(record.value("SELECT tags FROM scores WHERE position = 0")),
              R"({"lot":"L7","part":"P-100","station":"S 1"})");
    EXPECT_EQ(textOf(record.value("SELECT tags FROM measurements WHERE position = 1")),
              R"({"station":"S 1"})");
    // --history gives each tag a column; without --db the table has them too.
    const test::BatchRun history =
        runBatchTool({"--db", record.target(), "--history", a, "--format", "jsonl"});
    const nlohmann::ordered_json row = test::parseJsonLines(history.out).at(0);
    EXPECT_EQ(row["tag.part"], "P-100");
    EXPECT_EQ(row["tag.station"], "S 1");
    EXPECT_EQ(row["host"], textOf(record.value("SELECT host FROM runs")));
    const test::BatchRun plain = runBatchTool({"--quiet", "--tag", "k=v", b});
    EXPECT_EQ(test::parseTsv(plain.out)[0].back(), "tag.k");
    EXPECT_EQ(test::parseTsv(plain.out)[1].back(), "v");
}

TEST(RecordPaths, TagOptionsThatCannotBeUsedAreUsageErrors) {
    const std::string good = fixture("batch/good.prof");
    // The message is a part of what standard error must hold. Status 2 with empty output shows
    // that the options are refused before the table is begun.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--tag", "novalue", good}, "--tag: novalue is not KEY=VALUE"},
        {{"--tag", "a b=1", good}, "--tag: the key a b has a character other than"},
        {{"--tag-from-path", "part=P-[0-9]+", good}, "has no capture group"},
        {{"--tag-from-path", "part=(", good}, "is no regular expression"},
        {{"--tag", "part=1", "--tag-from-path", "part=(x)", good}, "the tag part is given twice"},
        {{"--db", "r.db", "--rehash", good}, "--rehash requires --skip-known"},
    };
    for (const Case& c : cases) {
        const test::BatchRun run = runBatchTool(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(RecordPaths, MeasuredIsTheFilesOwnDateElseItsModificationTime) {
    const test::TempDir dir;
    test::TestRecord record;
    // Given first, so it has position 0. The export holds a date of its own, 2024-03-01, which
    // goes before the file's modification time.
    const std::string exported =
        dir.write("export.csv", test::readFile(fixture("formats/stylus_export.csv")));
    const std::string plain = dir.write("plain.prof", test::readFile(fixture("batch/good.prof")));
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), exported, plain}).status, 0);
    EXPECT_EQ(textOf(record.value("SELECT measured FROM scores WHERE position = 0")),
              *batch::utcOfDate("2024-03-01"));
    // Measured keeps microseconds and cuts the rest: the first 26 characters of
    // 2024-03-01T10:20:30.123456789Z end at .123456, and the Z is put back.
    const std::string mtime = batch::statFacts(plain)->mtime;  // to the nanosecond
    EXPECT_EQ(textOf(record.value("SELECT measured FROM scores WHERE position = 1")),
              mtime.substr(0, 26) + "Z");
    // Offsets and fractions as ISO 8601 writes them.
    EXPECT_EQ(*batch::utcOfDate("2024-03-01T10:20:30.5+02:00"), "2024-03-01T08:20:30.500000Z");
    // Seconds left out count as zero. The offset above is taken off to reach UTC: 10:20 at +02:00
    // is 08:20.
    EXPECT_EQ(*batch::utcOfDate("2024-03-01T10:20Z"), "2024-03-01T10:20:00.000000Z");
    // An empty text, another order of the parts, a month 13, an hour 25 and words after the date
    // each give no value instead of a guess.
    for (const char* text : {"", "01/03/2024", "2024-13-01", "2024-03-01T25:00", "2024-03-01 junk"}) {
        EXPECT_FALSE(batch::utcOfDate(text)) << text;
    }
}

// A station scores the same folder each day: an unchanged file is known by
// a stat, not read, and its row refers to the first; the measurements view
// has one row a file however many runs there were.
TEST(RecordPaths, AnUnchangedFileIsKnownByItsStatAndRecordedByReference) {
    const test::TempDir dir;
    test::TestRecord record;
    const std::string folder = (dir.path() / "day").string();
    fs::create_directories(folder);
    const std::string original = test::readFile(fixture("batch/good.prof"));
    const std::string a = dir.write("day/a.prof", original);
    dir.write("day/b.prof", test::readFile(fixture("batch/cut_short.prof")));
    // Three runs over two files make six rows. Only run 1 has scores of its own; the 2 x 2 rows of
    // the later runs have NULL there and point to run 1, and the run_rows view fills their values
    // in again.
    for (int day = 0; day < 3; ++day) {
        ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), "--skip-known", folder}).status, 0);
    }
    EXPECT_EQ(count(record, "SELECT count(*) FROM scores"), 6);
    EXPECT_EQ(count(record, "SELECT count(*) FROM scores WHERE of_run_id = 1 AND mean_exact IS NULL"), 4);
    EXPECT_EQ(count(record, "SELECT count(*) FROM run_rows WHERE mean_exact IS NOT NULL"), 6);
    EXPECT_EQ(count(record, "SELECT count(*) FROM measurements WHERE run_count = 3 AND run_id = 1"), 2);

    // Other bytes behind the same size, time and inode: a stat cannot tell,
    // so the row is the recorded one; --rehash reads the file and can.
    struct stat before {};
    ASSERT_EQ(stat(a.c_str(), &before), 0);
    std::string changed = original;
    // Swaps the last character of the first line for a different digit, 1 becoming 2 and anything
    // else 1, so the bytes differ and the length doesn't.
    changed[changed.find('\n') - 1] = changed[changed.find('\n') - 1] == '1' ? '2' : '1';
    // Opened without O_TRUNC and written from offset 0, the file keeps its inode and its size.
    const int fd = open(a.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, changed.data(), changed.size(), 0), static_cast<ssize_t>(changed.size()));
    // futimens takes the access time first and the modification time second. It comes after the
    // write, which would otherwise move the time again.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(futimens(fd, times), 0);
    close(fd);
    const test::BatchRun statOnly = runBatchTool({"--db", record.target(), "--skip-known", a});
    EXPECT_EQ(test::parseTsv(statOnly.out)[1][kSource], "record");
    const test::BatchRun rehashed = runBatchTool({"--db", record.target(), "--skip-known", "--rehash", a});
    EXPECT_EQ(test::parseTsv(rehashed.out)[1][kSource], "scored");
    EXPECT_NE(test::parseTsv(rehashed.out)[1][kScoreExact], test::parseTsv(statOnly.out)[1][kScoreExact]);
    // Three measurements: b, and a once for each of its two contents.
    EXPECT_EQ(count(record, "SELECT count(*) FROM measurements"), 3);
}

// Names with the characters that delimit rows and values in bulk writes
// (tab, newline, carriage return, backslash, and a backslash before N as a
// NULL is written) come back byte for byte, and are found again by a stat.
TEST(RecordPaths, NamesWithTabsNewlinesAndBackslashesAreKeptByteForByte) {
    const test::TempDir dir;
    test::TestRecord record;
    const std::string body = test::readFile(fixture("batch/good.prof"));
    std::vector<std::string> files;
    // The last but one of these names is a backslash and an N, which must not come back as NULL.
    // The last has two backslashes before a t, which must not turn into a tab.
    for (const std::string name :
         {"tab\there.prof", "new\nline.prof", "cr\rhere.prof", "back\\slash.prof", "\\N", "two\\\\t.prof"}) {
        files.push_back(dir.write(name, body));
    }
    std::vector<std::string> args = {"--quiet", "--db", record.target(), "--skip-known"};
    args.insert(args.end(), files.begin(), files.end());
    ASSERT_EQ(runBatchTool(args).status, 0);
    const test::BatchRun again = runBatchTool(args);
    ASSERT_EQ(again.status, 0) << again.err;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The first run finds an empty record and scores all the files, though their bytes are the
        // same; the second refers to those rows. The paths given are absolute, so path and
        // abs_path are equal.
        for (const std::int64_t run : {1, 2}) {
            const std::vector<batch::Row> rows =
                record.query("SELECT path, abs_path, source FROM scores WHERE run_id = ? AND position = ?",
                             {Value(run), Value(static_cast<std::int64_t>(i))});
            ASSERT_EQ(rows.size(), 1u) << files[i];
            EXPECT_EQ(textOf(rows[0][0]), files[i]);
            EXPECT_EQ(textOf(rows[0][1]), files[i]);
            EXPECT_EQ(textOf(rows[0][2]), run == 1 ? "scored" : "record") << files[i];
        }
    }
    EXPECT_EQ(count(record, "SELECT count(*) FROM scores WHERE of_run_id = 1"),
              static_cast<std::int64_t>(files.size()));
}

// A folder of thousands of files: the look-up is read in shares and the
// rows written in several batches beside the table, yet each repeated row
// refers to its own file's row, in the order of the inputs.
TEST(RecordPaths, ARepeatOfThousandsOfFilesRefersEachToItsOwnRow) {
    const test::TempDir dir;
    test::TestRecord record;
    const std::string folder = (dir.path() / "many").string();
    fs::create_directories(folder);
    const std::string body = test::readFile(fixture("batch/good.prof"));
    constexpr int kFiles = 3200;
    // Counting from 10000 gives the names the same length, so their order as text is that of k,
    // and p99999 added later sorts behind p13199. Rows of the two runs can then be compared by
    // position.
    for (int k = 0; k < kFiles; ++k) {
        // Each file its own bytes: its first height differs.
        dir.write("many/p" + std::to_string(10000 + k) + ".prof",
                  "0.0 " + std::to_string(k) + body.substr(body.find('\n')));
    }
    const test::BatchRun first = runBatchTool({"--db", record.target(), folder});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string added = dir.write("many/p99999.prof", body);
    const test::BatchRun again = runBatchTool({"--db", record.target(), "--skip-known", folder});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("1 of 3201 inputs analysed, 3200 taken from the record"), std::string::npos)
        << again.err;
    const std::vector<std::vector<std::string>> before = test::parseTsv(first.out),
                                                after = test::parseTsv(again.out);
    ASSERT_EQ(after.size(), before.size() + 1);
    for (std::size_t i = 1; i < before.size(); ++i) {
        std::vector<std::string> row = after[i];
        EXPECT_EQ(row[kSource], "record") << row[0];
        // Source is the one cell that may differ; with it set back to scored, the line compares
        // whole.
        row[kSource] = "scored";
        ASSERT_EQ(row, before[i]) << i;
    }
    EXPECT_EQ(after.back()[0], added);
    // Follows each reference of run 2 to the row it names and counts those with the same path and
    // position. The added file was scored, refers to nothing and drops out of the join, which
    // leaves 3200 of 3201.
    EXPECT_EQ(
        count(record,
              "SELECT count(*) FROM scores s JOIN scores o ON o.run_id = s.of_run_id AND o.position = "
              "s.of_position WHERE s.run_id = 2 AND o.abs_path = s.abs_path AND o.position = s.position"),
        kFiles);
    EXPECT_EQ(count(record, "SELECT from_record FROM runs WHERE run_id = 2"), kFiles);
    EXPECT_EQ(record.integrityProblems(), "");
}

}  // namespace
}  // namespace nuvek
