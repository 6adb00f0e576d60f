// The record's failures as a user meets them: a connection string taken for
// what it is and never shown with its password, a record that may only be
// read, a short refused file taken from the record, and a record that stops
// accepting rows in the middle of a run (a full disk, a stopped server).

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "batch/record/Database.h"
#include "tests/BatchSupport.h"
#include "tests/RecordSupport.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

namespace fs = std::filesystem;
using batch::textOf;
using test::fixture;
using test::runBatchTool;

std::int64_t count(test::TestRecord& record, const std::string& sql) {
    return record.count(sql);
}

// A tmpfs of `size` mounted on a new folder, unmounted at the end; where the
// test may not mount one (no privilege), mounted() is false.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& size) : folder_(dir_.path() / "mount") {
        fs::create_directory(folder_);
        mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) {
            umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const fs::path& path() const { return folder_; }
    bool makeReadOnly() {
        return mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // Writes until the file system is full.
    void fill() const {
        std::ofstream filler(folder_ / "filler", std::ios::binary);
        const std::string block(1 << 16, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }

private:
    test::TempDir dir_;
    fs::path folder_;
    bool mounted_ = false;
};

TEST(RecordTarget, AConnectionStringIsPostgresqlAndAPathWithAPasswordIsRefused) {
    struct Case {
        std::string target;
        bool postgres, password;
    };
    const std::vector<Case> cases = {
        {"postgresql://scorer:Secret123@db.example/station", true, false},
        {"postgres:///station?host=/run/postgresql", true, false},
        {"dbname=station user=scorer password=Secret123", true, true},
        {"  host = /run/postgresql dbname = 'a station' ", true, false},
        {"service=station", true, false},
        {"record.db", false, false},
        {"/data/records/dbname.db", false, false},
        {"/data/lot=7/record.db", false, false},  // "/data/lot" is no keyword
        {"dbname='unterminated", false, false},
        {"/data/x password=Secret123", false, true},
        {"records/password = Secret123.db", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(batch::isPostgresTarget(c.target), c.postgres) << c.target;
        EXPECT_EQ(batch::holdsPassword(c.target), c.password) << c.target;
        if (!c.postgres) {
            const std::string shown = batch::shownTarget(c.target);
            EXPECT_EQ(shown.find("Secret123"), std::string::npos) << c.target;
        }
    }
}

TEST(RecordTarget, NoMessageShowsThePasswordOfATargetThatCannotBeUsed) {
    const test::TempDir dir;
    const std::string secret = "Secret123";
    const std::vector<std::string> targets = {
        "postgresql://scorer:" + secret + "@[::1",  // libpq cannot read it, and quotes it
        "postgresql://scorer:" + secret + "@/station?host=/nonexistent-folder",
        "dbname=station user=scorer password=" + secret + " host=/nonexistent-folder",
        "dbname=station password='" + secret + "' host=/nonexistent-folder port=notaport",
        (dir.path() / ("x password=" + secret)).string(),
    };
    for (const std::string& target : targets) {
        const test::BatchRun run = runBatchTool({"--db", target, fixture("batch/good.prof")});
        EXPECT_EQ(run.status, 2) << target;
        EXPECT_EQ(run.out, "") << target;
        EXPECT_EQ(run.err.substr(0, 36), "nuvek-batch: cannot open the record ") << run.err;
        EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
        for (const char* use : {"--history", "--verify"}) {
            std::vector<std::string> args = {"--db", target, use};
            if (std::string(use) == "--history") {
                args.push_back(fixture("batch/good.prof"));
            }
            const test::BatchRun asked = runBatchTool(args);
            EXPECT_EQ(asked.status, 2) << target;
            EXPECT_EQ(asked.err.find(secret), std::string::npos) << asked.err;
        }
    }
    // No file was made after a connection string or a password.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::current_path())) {
        EXPECT_EQ(entry.path().filename().string().find(secret), std::string::npos) << entry.path();
    }
}

TEST(RecordTarget, AKeywordValueStringWritesToTheServer) {
    if (!test::TestRecord::postgres()) {
        GTEST_SKIP() << "a PostgreSQL server: ctest --preset postgres";
    }
    test::TestRecord record;
    // postgresql:///DB?host=H&port=P&user=U as keyword=value pairs, with a
    // password the test server does not ask for.
    const std::string& uri = record.target();
    const std::size_t query = uri.find('?');
    std::string pairs = "dbname=";
    pairs.append(uri, 14, query - 14);
    pairs += ' ';
    for (std::size_t at = query + 1; at < uri.size(); ++at) {
        pairs += uri[at] == '&' ? ' ' : uri[at];
    }
    pairs += " password=Secret123";
    const test::BatchRun run = runBatchTool({"--quiet", "--db", pairs, fixture("batch/good.prof")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(record, "SELECT count(*) FROM scores"), 1);
    EXPECT_EQ(textOf(record.value("SELECT target FROM runs")).find("Secret123"), std::string::npos);
}

// A record on a file system mounted read-only, its file 0444: every reading
// use works (no journal, no index of the log can be made beside it).
TEST(RecordReadOnly, HistoryAndVerifyReadARecordThatCannotBeWritten) {
    if (test::TestRecord::postgres()) {
        GTEST_SKIP() << "an SQLite file";
    }
    SmallFileSystem media("8m");
    if (!media.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): the read-only record is not tested";
    }
    const std::string target = (media.path() / "record.db").string();
    const std::string good = fixture("batch/good.prof");
    ASSERT_EQ(runBatchTool({"--quiet", "--db", target, good}).status, 0);
    chmod(target.c_str(), 0444);
    ASSERT_TRUE(media.makeReadOnly());
    ASSERT_FALSE(fs::exists(target + "-wal"));

    const test::BatchRun history = runBatchTool({"--db", target, "--history", good});
    EXPECT_EQ(history.status, 0) << history.err;
    EXPECT_EQ(test::lines(history.out), 2u) << history.out;
    const test::BatchRun verify = runBatchTool({"--db", target, "--verify"});
    EXPECT_EQ(verify.status, 0) << verify.err;
    EXPECT_NE(verify.err.find("1 checked, 0 missing, 0 changed on disk, 0 different"), std::string::npos)
        << verify.err;
    // Writing is refused with the database's reason.
    const test::BatchRun write = runBatchTool({"--quiet", "--db", target, good});
    EXPECT_EQ(write.status, 2);
    EXPECT_EQ(write.err.substr(0, 36), "nuvek-batch: cannot open the record ") << write.err;
}

TEST(RecordReadOnly, AReaderNeverWritesToThePostgresqlRecord) {
    if (!test::TestRecord::postgres()) {
        GTEST_SKIP() << "a PostgreSQL server: ctest --preset postgres";
    }
    test::TestRecord record;
    const std::string good = fixture("batch/good.prof");
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), good}).status, 0);
    // A role that may only read: what --history and --verify do is all they need.
    const std::string role = "reader_" + std::to_string(getpid());
    record.execute("CREATE ROLE " + role + " LOGIN");
    record.execute("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + role);
    std::string target = record.target();
    target = target.substr(0, target.find("&user=")) + "&user=" + role;
    EXPECT_EQ(runBatchTool({"--db", target, "--history", good}).status, 0);
    const test::BatchRun verify = runBatchTool({"--db", target, "--verify"});
    EXPECT_EQ(verify.status, 0) << verify.err;
    record.execute("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM " + role);
    record.execute("DROP ROLE " + role);
}

TEST(Record, ARefusedFileOfNoOrOneSampleIsTakenFromTheRecord) {
    const test::TempDir dir;
    test::TestRecord record;
    const std::vector<std::string> files = {dir.write("empty.prof", ""), dir.write("one.prof", "0 1.5\n")};
    const test::BatchRun first = runBatchTool({"--quiet", "--db", record.target(), files[0], files[1]});
    ASSERT_EQ(first.status, 1) << first.err;
    const test::BatchRun again = runBatchTool({"--db", record.target(), "--skip-known", files[0], files[1]});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("0 of 2 inputs analysed, 2 taken from the record"), std::string::npos)
        << again.err;
    const std::vector<std::vector<std::string>> table = test::parseTsv(again.out);
    ASSERT_EQ(table.size(), 3u);
    for (std::size_t r = 1; r < 3; ++r) {
        EXPECT_EQ(table[r][1], "refused");
        EXPECT_EQ(table[r].back(), "record");
    }
    EXPECT_EQ(test::parseTsv(first.out)[1][9], table[1][9]);  // the same message
}

// A run whose last input is a FIFO: once the program is reading it, `meanwhile`
// runs (the record is made to fail), then the FIFO's profile is written.
test::BatchRun runWhileTheRecordFails(const std::string& target, const std::string& output,
                                      const test::TempDir& dir, const std::function<void()>& meanwhile) {
    const std::string fifo = (dir.path() / "last.prof").string();
    mkfifo(fifo.c_str(), 0644);
    std::vector<std::string> args = {"--quiet", "--jobs", "1", "--db", target, "--output", output};
    for (const char* name : {"good.prof", "cut_short.prof", "uneven_cut.prof"}) {
        args.push_back(fixture(std::string("batch/") + name));
    }
    args.push_back(fifo);
    test::BatchRun run;
    std::thread batch([&] { run = runBatchTool(args); });
    const int fd = open(fifo.c_str(), O_WRONLY);  // once the program reads it
    meanwhile();
    const std::string profile = test::readFile(fixture("batch/good.prof"));
    EXPECT_EQ(write(fd, profile.data(), profile.size()), static_cast<ssize_t>(profile.size()));
    close(fd);
    batch.join();
    return run;
}

// The output left as it was; the rows written in the temporary the message names.
void expectOutputKept(const test::BatchRun& run, const std::string& output) {
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(test::readFile(output), "the rows of yesterday\n");
    const std::string said = output + " was left as it was, the rows written are in ";
    const std::size_t at = run.err.find(said);
    ASSERT_NE(at, std::string::npos) << run.err;
    const std::string kept = run.err.substr(at + said.size(), run.err.find('\n', at) - at - said.size());
    EXPECT_EQ(test::parseTsv(test::readFile(kept)).size(), 5u) << kept;  // header and four rows
    fs::remove(kept);
}

TEST(RecordFailure, AFullDiskLeavesTheOutputAsItWasAndKeepsTheRows) {
    if (test::TestRecord::postgres()) {
        GTEST_SKIP() << "an SQLite file";
    }
    const test::TempDir dir;
    SmallFileSystem disk("1m");
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): the full disk is not tested";
    }
    const std::string target = (disk.path() / "record.db").string();
    const std::string output = dir.write("rows.tsv", "the rows of yesterday\n");
    const test::BatchRun run = runWhileTheRecordFails(target, output, dir, [&] { disk.fill(); });
    expectOutputKept(run, output);
    EXPECT_NE(run.err.find("nuvek-batch: the record " + target + ": cannot add rows: "), std::string::npos)
        << run.err;
}

TEST(RecordFailure, ARowTheRecordRefusesMarksTheRunFailed) {
    const test::TempDir dir;
    test::TestRecord record;
    ASSERT_EQ(runBatchTool({"--quiet", "--db", record.target(), fixture("batch/good.prof")}).status, 0);
    if (test::TestRecord::postgres()) {
        record.execute(
            "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
            "$$ BEGIN IF NEW.path LIKE '%last%' THEN RAISE EXCEPTION 'refused by the station'; END IF; "
            "RETURN NEW; END $$");
        record.execute(
            "CREATE TRIGGER refuse BEFORE INSERT ON scores FOR EACH ROW EXECUTE FUNCTION refuse()");
    } else {
        record.execute(
            "CREATE TRIGGER refuse BEFORE INSERT ON scores WHEN NEW.path LIKE '%last%' "
            "BEGIN SELECT RAISE(ABORT, 'refused by the station'); END");
    }
    const std::string output = dir.write("rows.tsv", "the rows of yesterday\n");
    const test::BatchRun run = runWhileTheRecordFails(record.target(), output, dir, [] {});
    expectOutputKept(run, output);
    EXPECT_NE(run.err.find("refused by the station"), std::string::npos) << run.err;
    EXPECT_EQ(textOf(record.value("SELECT state FROM runs WHERE run_id = 2")), "failed");
    EXPECT_EQ(count(record, "SELECT count(*) FROM scores WHERE run_id = 2"), 0);
}

TEST(RecordFailure, AServerStoppedMidRunLeavesTheOutputAsItWas) {
    if (!test::TestRecord::postgres()) {
        GTEST_SKIP() << "a PostgreSQL server: ctest --preset postgres";
    }
    // A server of its own: the one the other tests share stays up.
    const test::TempDir dir;
    const std::string script = std::string(NUVEK_FIXTURES) + "/../postgres.sh";
    const std::string file = (dir.path() / "server").string();
    ASSERT_EQ(std::system((script + " start " + file + " >/dev/null").c_str()), 0);
    std::string target = test::readFile(file);
    target = target.substr(0, target.find_first_of("\r\n"));
    const std::string output = dir.write("rows.tsv", "the rows of yesterday\n");
    const test::BatchRun run = runWhileTheRecordFails(target, output, dir, [&] {
        EXPECT_EQ(std::system((script + " stop " + file + " >/dev/null").c_str()), 0);
    });
    expectOutputKept(run, output);
    EXPECT_EQ(run.err.find("password"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace nuvek
