// The record's promises that a plausible slip in the code would break
// without another test noticing: each test here fails on one such slip.

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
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

constexpr std::size_t kScoreExact = 5, kSource = 16;

std::int64_t count(test::TestRecord& record, const std::string& sql, const std::vector<Value>& values = {}) {
    return record.count(sql, values);
}

std::vector<std::vector<std::string>> table(const test::BatchRun& run) {
    return test::parseTsv(run.out);
}

// The score nuvek-batch gives a file on its own, without a record.
std::string scoreOf(const std::string& path) {
    const test::BatchRun run = runBatchTool({"--quiet", path});
    return table(run).at(1).at(kScoreExact);
}

// Runs nuvek-batch on `args` (whose last input is the FIFO `fifo`): once it
// reads the FIFO, `meanwhile` runs, then the FIFO's profile is written.
test::BatchRun runHeldAtFifo(const std::vector<std::string>& args, const std::string& fifo,
                             const std::function<void()>& meanwhile) {
    mkfifo(fifo.c_str(), 0644);
    test::BatchRun run;
    std::thread batch([&] { run = runBatchTool(args); });
    const int fd = open(fifo.c_str(), O_WRONLY);
    meanwhile();
    const std::string profile = test::readFile(fixture("batch/good.prof"));
    EXPECT_EQ(write(fd, profile.data(), profile.size()), static_cast<ssize_t>(profile.size()));
    close(fd);
    batch.join();
    return run;
}

// The working folder for one test, given back at its end.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(before_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path before_;
};

TEST(RecordGaps, StandardInputIsNotTakenForAFileNamedDash) {
    const test::TempDir dir;
    test::TestRecord record;
    const InFolder inside(dir.path());
    // A file named "-", recorded with its own score.
    dir.write("-", test::readFile(fixture("batch/good.prof")));
    const std::string list = dir.write("list", "-\n");
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), "--files-from", list}).status, 0);
    // Standard input holds other bytes: they are scored, not the file's row taken.
    const test::BatchRun run = runBatchTool({"--quiet", "--db", record.target(), "--skip-known", "-"},
                                            test::readFile(fixture("batch/cut_short.prof")));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(table(run)[1][kSource], "scored");
    EXPECT_EQ(table(run)[1][kScoreExact], scoreOf(fixture("batch/cut_short.prof")));
    EXPECT_EQ(count(record, "SELECT count(*) FROM scores WHERE run_id = 2 AND sha256 IS NULL"), 1);
}

// A file rewritten after it was hashed and before it is scored, to the same
// size and the same second of modification: the row must not claim the
// hashed bytes, or a later run would give the new bytes' score to the old.
// --skip-known hashes the files it looks up before their analysis; a run
// without it hashes each file as its analysis reads it, so that its row
// claims the bytes it scored.
TEST(RecordGaps, AFileRewrittenBetweenItsHashAndItsScoreKeepsNoHash) {
    for (const bool skipKnown : {true, false}) {
        SCOPED_TRACE(skipKnown ? "--skip-known" : "a first run");
        const test::TempDir dir;
        test::TestRecord record;
        const std::string original = test::readFile(fixture("batch/good.prof"));
        const std::string file = dir.write("b.prof", original);
        struct stat before {};
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        const std::string fifo = (dir.path() / "held.prof").string();
        std::vector<std::string> args = {"--quiet",
                                         "--jobs",
                                         "1",
                                         "--uneven",
                                         "score",
                                         "--db",
                                         record.target(),
                                         fixture("batch/uneven_cut.prof"),
                                         fifo,
                                         file};
        if (skipKnown) {
            args.insert(args.begin() + 1, "--skip-known");
        }
        const test::BatchRun first = runHeldAtFifo(args, fifo, [&] {
            // Same length, other heights; the same second, another nanosecond.
            std::string changed = original;
            changed[changed.find('\n') - 1] = changed[changed.find('\n') - 1] == '1' ? '2' : '1';
            const int fd = open(file.c_str(), O_WRONLY);
            ASSERT_EQ(pwrite(fd, changed.data(), changed.size(), 0), static_cast<ssize_t>(changed.size()));
            const timespec times[2] = {before.st_atim,
                                       {before.st_mtim.tv_sec, (before.st_mtim.tv_nsec + 1) % 1000000000}};
            ASSERT_EQ(futimens(fd, times), 0);
            close(fd);
        });
        ASSERT_EQ(first.status, 0) << first.err;
        const batch::Value recorded =
            record.value("SELECT sha256 FROM scores WHERE run_id = 1 AND position = 2");
        if (skipKnown) {
            EXPECT_TRUE(batch::isNull(recorded));
        } else {
            EXPECT_EQ(batch::textOf(recorded), batch::digestFile(file)->sha256);
        }
        // The old bytes again: scored, not given the score of the bytes in between.
        dir.write("b.prof", original);
        const test::BatchRun again = runBatchTool({"--quiet", "--db", record.target(), "--skip-known", file});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(table(again)[1][kSource], "scored");
        EXPECT_EQ(table(again)[1][kScoreExact], scoreOf(file));
    }
}

// A first run reads each file once: its analysis and its hash take the same
// bytes. The kernel counts the opens (inotify), whatever opens the file.
TEST(RecordGaps, AFirstRunOpensEachFileOnce) {
    const test::TempDir dir;
    test::TestRecord record;
    const std::string xy = dir.write("a.prof", test::readFile(fixture("batch/good.prof")));
    const std::string text = dir.write("b.csv", test::readFile(fixture("formats/surface_header.csv")));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    for (const std::string& file : {xy, text}) {
        ASSERT_GE(inotify_add_watch(watch, file.c_str(), IN_OPEN), 0);
    }
    const test::BatchRun run = runBatchTool({"--quiet", "--db", record.target(), xy, text});
    ASSERT_EQ(run.status, 0) << run.err;
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t got = 0; (got = read(watch, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < got; at += static_cast<ssize_t>(sizeof(inotify_event)) +
                                             reinterpret_cast<const inotify_event*>(events + at)->len) {
            opens += (reinterpret_cast<const inotify_event*>(events + at)->mask & IN_OPEN) != 0 ? 1 : 0;
        }
    }
    close(watch);
    EXPECT_EQ(opens, 2);
    // The hashes are those of the whole files, the rows those of a run without the record.
    for (const auto& [position, file] : {std::pair<std::int64_t, std::string>{0, xy}, {1, text}}) {
        EXPECT_EQ(batch::textOf(record.value("SELECT sha256 FROM scores WHERE position = ?", {position})),
                  batch::digestFile(file)->sha256);
        EXPECT_EQ(table(run)[static_cast<std::size_t>(position) + 1][kScoreExact], scoreOf(file));
    }
}

TEST(RecordGaps, AFailedRowIsNeverTakenFromTheRecord) {
    const test::TempDir dir;
    test::TestRecord record;
    const std::string file = dir.write("a.prof", test::readFile(fixture("batch/good.prof")));
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), file}).status, 0);
    // As a run that ran out of memory would have left it.
    record.execute(
        "UPDATE scores SET status = 'failed', mean = NULL, score = NULL, mean_exact = NULL, "
        "score_exact = NULL, message = 'out of memory'");
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--rehash"}}) {
        std::vector<std::string> args = {"--quiet", "--db", record.target(), "--skip-known", file};
        args.insert(args.end(), extra.begin(), extra.end());
        const test::BatchRun run = runBatchTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(table(run)[1][1], "scored");
        EXPECT_EQ(table(run)[1][kSource], "scored");
        // The next run takes that scored row: it was no failed row's repeat.
        record.execute("UPDATE scores SET status = 'failed' WHERE run_id > 1");
    }
}

TEST(RecordGaps, HistoryIsOldestFirstWhateverPlaceTheFileHadInItsRuns) {
    const test::TempDir dir;
    test::TestRecord record;
    const std::string a = dir.write("a.prof", test::readFile(fixture("batch/good.prof")));
    const std::string b = dir.write("b.prof", test::readFile(fixture("batch/cut_short.prof")));
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), b, a}).status, 0);     // a at place 1
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), a}).status, 0);        // a at place 0
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), b, b, a}).status, 0);  // a at place 2
    const test::BatchRun history =
        runBatchTool({"--db", record.target(), "--history", a, "--format", "jsonl"});
    const std::vector<nlohmann::ordered_json> rows = test::parseJsonLines(history.out);
    ASSERT_EQ(rows.size(), 3u) << history.out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]["run_id"], i + 1);
    }
}

TEST(RecordGaps, VerifyComparesTheMeanToo) {
    test::TestRecord record;
    const std::string good = fixture("batch/good.prof");
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), good}).status, 0);
    // The last bit of the mean, its score untouched.
    const double mean = *batch::realOf(record.value("SELECT mean_exact FROM scores"));
    record.execute("UPDATE scores SET mean_exact = ?", {Value(std::nextafter(mean, 1.0))});
    const test::BatchRun verify = runBatchTool({"--db", record.target(), "--verify"});
    EXPECT_EQ(verify.status, 1) << verify.err;
    EXPECT_EQ(test::lines(verify.out), 2u) << verify.out;
    EXPECT_NE(verify.err.find("1 checked, 0 missing, 0 changed on disk, 1 different"), std::string::npos)
        << verify.err;
}

TEST(RecordGaps, VerifyAndSkipKnownTogetherAreRefused) {
    test::TestRecord record;
    const test::BatchRun run = runBatchTool({"--db", record.target(), "--verify", "--skip-known"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--verify excludes --skip-known"), std::string::npos) << run.err;
}

// Rows taken from the record come fast; every 4,096 of them are committed
// at once, not only when the oldest has waited a second, so that a run
// killed then keeps them.
TEST(RecordGaps, EveryFourThousandAndNinetySixRowsAreCommitted) {
    const test::TempDir dir;
    test::TestRecord record;
    const std::string known = dir.write("known.prof", test::readFile(fixture("batch/good.prof")));
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), known}).status, 0);
    std::vector<std::string> args = {"--quiet", "--jobs", "1", "--db", record.target(), "--skip-known"};
    args.insert(args.end(), 5000, known);
    args.push_back(dir.write("new.prof", test::readFile(fixture("batch/cut_short.prof"))));
    const std::string fifo = (dir.path() / "held.prof").string();
    args.push_back(fifo);
    std::int64_t committed = 0;
    const test::BatchRun run = runHeldAtFifo(args, fifo, [&] {
        // The program holds 5,001 rows and waits for the FIFO's profile.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((committed = count(record, "SELECT count(*) FROM scores WHERE run_id = 2")) < 4096 &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GE(committed, 4096);
    EXPECT_LT(committed, 5002);
    EXPECT_EQ(count(record, "SELECT count(*) FROM scores WHERE run_id = 2"), 5002);
}

TEST(RecordGaps, TheSqliteRecordIsMadeWithTheWriteAheadLog) {
    if (test::TestRecord::postgres()) {
        GTEST_SKIP() << "an SQLite file";
    }
    test::TestRecord record;
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), fixture("batch/good.prof")}).status, 0);
    EXPECT_EQ(textOf(record.value("PRAGMA journal_mode")), "wal");
}

// Lead bytes F5 to F7 begin no UTF-8 character: PostgreSQL would refuse the
// row whole, so the path keeps U+FFFD in their place.
TEST(RecordGaps, PathBytesThatAreNoUtf8ReachPostgresqlAsReplacements) {
    if (!test::TestRecord::postgres()) {
        GTEST_SKIP() << "a PostgreSQL server: ctest --preset postgres";
    }
    const test::TempDir dir;
    test::TestRecord record;
    std::vector<std::string> files;
    for (const char lead : {'\xf5', '\xf6', '\xf7'}) {
        files.push_back(dir.write(std::string("x") + lead + "\x80\x80\x80.prof",
                                  test::readFile(fixture("batch/good.prof"))));
    }
    std::vector<std::string> args = {"--quiet", "--db", record.target()};
    args.insert(args.end(), files.begin(), files.end());
    const test::BatchRun run = runBatchTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const batch::Row& row : record.query("SELECT path FROM scores ORDER BY position")) {
        const std::string path = textOf(row[0]);
        EXPECT_NE(path.find("x\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.prof"), std::string::npos)
            << path;
    }
}

}  // namespace
}  // namespace nuvek
