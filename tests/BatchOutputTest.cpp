#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/BatchSupport.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

namespace fs = std::filesystem;
using test::fixture;
using test::runBatchTool;

std::string sigabbrevOf(int signal) {
    return std::string("SIG") + sigabbrev_np(signal);
}

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(Batch, OutputFileAppearsWholeAndLeavesNoTemporary) {
    const test::TempDir dir;
    const std::string destination = (dir.path() / "scores.tsv").string();
    dir.write("scores.tsv", "an earlier table\n");
    const test::BatchRun direct = runBatchTool({fixture("batch")});
    const test::BatchRun toFile = runBatchTool({"--output", destination, fixture("batch")});
    EXPECT_EQ(toFile.status, 1);
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(test::readFile(destination), direct.out);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"scores.tsv"});
}

TEST(Batch, FullOutputIsStatusTwoWithTheCountNotFinished) {
    const test::BatchRun run =
        runBatchTool({fixture("batch/good.prof"), fixture("batch/nested")}, "", "/dev/full");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "nuvek-batch: cannot write the output: No space left on device: 2 of 2 inputs not finished\n");
}

TEST(Batch, HelpDescribesEveryOptionAndVersionPrintsItsLine) {
    const test::BatchRun help = runBatchTool({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"--threshold", "--jobs", "--format", "--output", "--files-from", "--pattern", "--quiet", "--db",
          "--skip-known", "--verify", "--history", "--help", "--version", "PATH", "Exit status"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;
    }
    const test::BatchRun version = runBatchTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "nuvek-batch version 1.0.4\n");
}

// A batch large enough to be stopped partway: one long profile listed many times.
class Interrupted : public ::testing::TestWithParam<int> {};

TEST_P(Interrupted, OutputHoldsOnlyWholeRowsAndStderrCountsTheRest) {
    const int signal = GetParam();
    constexpr std::size_t kInputs = 400;
    const test::TempDir dir;
    std::string list;
    for (std::size_t i = 0; i < kInputs; ++i) {
        list += fixture("golden/surf_dx0.01_5.prof") + "\n";
    }
    const std::string listFile = dir.write("list", list);
    // Three rows after the header: the run is well under way.
    const test::BatchRun run = test::interruptBatchTool(
        {"--jobs", "2", "--files-from", listFile},
        [](const std::string& out) { return test::lines(out) > 3; }, signal);
    EXPECT_EQ(run.signal, signal) << run.err;
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');
    const auto table = test::parseTsv(run.out);
    const std::size_t rows = table.size() - 1;
    EXPECT_GE(rows, 3u);
    EXPECT_LT(rows, kInputs);
    const std::vector<std::string> first = table[1];
    for (std::size_t r = 1; r < table.size(); ++r) {
        EXPECT_EQ(table[r], first) << "row " << r;
    }
    const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
    EXPECT_EQ(run.err, "nuvek-batch: interrupted by " + name + ": " + std::to_string(kInputs - rows) +
                           " of " + std::to_string(kInputs) + " inputs not finished\n");
}

INSTANTIATE_TEST_SUITE_P(Batch, Interrupted, ::testing::Values(SIGINT, SIGTERM), [](const auto& info) {
    return std::string(info.param == SIGINT ? "Sigint" : "Sigterm");
});

TEST(Batch, InterruptedOutputFileIsNotWritten) {
    const test::TempDir dir;
    std::string list;
    for (int i = 0; i < 400; ++i) {
        list += fixture("golden/surf_dx0.01_5.prof") + "\n";
    }
    const std::string listFile = dir.write("list", list);
    const std::string destination = (dir.path() / "scores.tsv").string();
    // Nothing comes on the pipe: the temporary beside the destination shows the run has begun.
    const auto begun = [&dir](const std::string&) {
        return filesIn(dir.path()).size() > 1;
    };
    const test::BatchRun run = test::interruptBatchTool(
        {"--jobs", "2", "--files-from", listFile, "--output", destination}, begun, SIGTERM);
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_NE(run.err.find("; " + destination + " was not written\n"), std::string::npos) << run.err;
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"list"});
}

// A device node of the test's own, made beside the other files where the
// test may (as root), else the system's: that one only written into, which is
// all a correct program does with it.
std::string deviceNode(const test::TempDir& dir, const char* name, unsigned minor) {
    const fs::path node = dir.path() / name;
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) {
        return node.string();
    }
    return std::string("/dev/") + name;
}

// --output onto what is not a regular file writes into it: a full device
// fails with the write error, a null device takes the rows, and both stay
// the devices they were.
TEST(Batch, OutputOntoADeviceIsWrittenIntoNotReplaced) {
    const test::TempDir dir;
    const std::string full = deviceNode(dir, "full", 7);
    const std::string null = deviceNode(dir, "null", 3);
    const std::vector<std::string> inputs{fixture("batch/good.prof"), fixture("batch/nested")};
    std::vector<std::string> args{"--output", full};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const test::BatchRun toFull = runBatchTool(args);
    EXPECT_EQ(toFull.status, 2);
    EXPECT_EQ(toFull.err,
              "nuvek-batch: cannot write the output: No space left on device: 2 of 2 inputs not finished\n");
    args[1] = null;
    const test::BatchRun toNull = runBatchTool(args);
    EXPECT_EQ(toNull.status, 0) << toNull.err;
    EXPECT_EQ(toNull.out, "");
    for (const std::string& device : {full, null}) {
        EXPECT_TRUE(fs::is_character_file(device)) << device;
    }
    for (const std::string& name : filesIn(dir.path())) {
        EXPECT_TRUE(name == "full" || name == "null") << "left behind: " << name;
    }
}

// /dev/stdout names standard output, a file or a pipe: the rows go there,
// and appended output stays appended. The test's own link of that kind,
// /proc/self/fd/1, stands in for the system's.
TEST(Batch, OutputToDevStdoutGoesToStandardOutput) {
    const test::TempDir dir;
    const fs::path stdoutLink = dir.path() / "stdout";
    fs::create_symlink("/proc/self/fd/1", stdoutLink);
    const std::vector<std::string> inputs{fixture("batch/good.prof"), fixture("batch/nested")};
    const test::BatchRun direct = runBatchTool(inputs);
    std::vector<std::string> args{"--output", stdoutLink.string()};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const test::BatchRun toFile = runBatchTool(args);
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, direct.out);
    const test::BatchRun toPipe = test::interruptBatchTool(
        args, [](const std::string&) { return false; }, SIGTERM);
    EXPECT_EQ(toPipe.status, 0) << toPipe.err;
    EXPECT_EQ(toPipe.out, direct.out);
    const std::string log = dir.write("log.tsv", "earlier lines\n");
    EXPECT_EQ(test::appendingBatchTool(args, log, 1 << 20).status, 0);
    EXPECT_EQ(test::readFile(log), "earlier lines\n" + direct.out);
    EXPECT_TRUE(fs::is_symlink(stdoutLink));
    EXPECT_EQ(filesIn(dir.path()).size(), 2u) << "a temporary left behind";
}

// Through a symbolic link the file it points to is replaced, beside itself,
// when the run completes; the link stays. A link to nothing yet makes that file.
TEST(Batch, OutputThroughALinkReplacesTheFileItPointsTo) {
    const test::TempDir dir;
    fs::create_directory(dir.path() / "tables");
    dir.write("tables/scores.tsv", "an earlier table\n");
    fs::create_symlink("tables/scores.tsv", dir.path() / "latest.tsv");
    fs::create_symlink("tables/next.tsv", dir.path() / "next.tsv");
    const test::BatchRun direct = runBatchTool({fixture("batch/good.prof")});
    for (const char* link : {"latest.tsv", "next.tsv"}) {
        SCOPED_TRACE(link);
        const test::BatchRun run =
            runBatchTool({"--output", (dir.path() / link).string(), fixture("batch/good.prof")});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::is_symlink(dir.path() / link));
        EXPECT_EQ(test::readFile((dir.path() / link).string()), direct.out);
    }
    EXPECT_EQ(filesIn(dir.path() / "tables").size(), 2u) << "a temporary left behind";
}

// A FIFO as the output is written into as rows come, and stays a FIFO.
TEST(Batch, OutputIntoAFifo) {
    const test::TempDir dir;
    const fs::path fifo = dir.path() / "rows";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    test::FifoReader reader(fifo.string());
    const test::BatchRun run = runBatchTool({"--output", fifo.string(), fixture("batch/good.prof")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(reader.finish(), runBatchTool({fixture("batch/good.prof")}).out);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(filesIn(dir.path()).size(), 1u);
}

// A write that fails mid-row while appending to a file cuts away only what
// this run wrote after its last whole row: what the file held stays.
TEST(Batch, AFailedWriteWhileAppendingKeepsWhatTheFileHeld) {
    const test::TempDir dir;
    std::string earlier;
    for (int i = 0; earlier.size() < 4000; ++i) {
        earlier += "an earlier row " + std::to_string(i) + " of a table that must survive\n";
    }
    std::vector<std::string> inputs(6, fixture("batch/good.prof"));
    const std::string rows = runBatchTool(inputs).out;
    const std::size_t header = rows.find('\n') + 1;
    const std::size_t row = rows.find('\n', header) + 1 - header;
    // Room for the header, two rows and half of the third.
    const std::string log = dir.write("log.tsv", earlier);
    const test::BatchRun run =
        test::appendingBatchTool(inputs, log, earlier.size() + header + 2 * row + row / 2);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "nuvek-batch: cannot write the output: File too large: 4 of 6 inputs not finished\n");
    EXPECT_EQ(test::readFile(log), earlier + rows.substr(0, header + 2 * row));
}

// A FIFO with no writer among the inputs: its worker waits in open for ever,
// yet SIGINT and SIGTERM end the run at once, with the rows before it whole
// and the count of inputs not finished. The same with one worker.
struct FifoCase {
    int signal;
    std::vector<std::string> options;
};

class FifoWithoutWriter : public ::testing::TestWithParam<FifoCase> {};

TEST_P(FifoWithoutWriter, ASignalEndsTheRunWithWholeRows) {
    const FifoCase& c = GetParam();
    const test::TempDir dir;
    const fs::path fifo = dir.path() / "silent.prof";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {fixture("batch/good.prof"), fifo.string(), fixture("batch/good.prof")});
    const test::BatchRun run = test::interruptBatchTool(
        args, [](const std::string& out) { return test::lines(out) >= 2; }, c.signal);
    EXPECT_EQ(run.signal, c.signal) << run.err;
    const auto table = test::parseTsv(run.out);
    ASSERT_EQ(table.size(), 2u) << run.out;
    EXPECT_EQ(table[1][0], fixture("batch/good.prof"));
    EXPECT_EQ(table[1][1], "scored");
    EXPECT_EQ(run.err, std::string("nuvek-batch: interrupted by ") + sigabbrevOf(c.signal) +
                           ": 2 of 3 inputs not finished\n");
}

INSTANTIATE_TEST_SUITE_P(Batch, FifoWithoutWriter,
                         ::testing::Values(FifoCase{SIGTERM, {}}, FifoCase{SIGINT, {}},
                                           FifoCase{SIGTERM, {"--jobs", "1"}},
                                           FifoCase{SIGINT, {"--jobs", "1"}}),
                         [](const auto& info) {
                             return std::string(info.param.signal == SIGINT ? "Sigint" : "Sigterm") +
                                    (info.param.options.empty() ? "" : "_OneJob");
                         });

// A file list from a FIFO: with no writer the program waits in open, with a
// writer that says nothing in read. A signal ends either wait; the inputs
// known by then are counted as not finished.
class FifoFileList : public ::testing::TestWithParam<bool> {};

TEST_P(FifoFileList, ASignalEndsTheWait) {
    const bool silentWriter = GetParam();
    const test::TempDir dir;
    const fs::path fifo = dir.path() / "list";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int writer = -1;
    int polls = 0;
    // Ready once the program waits: as a reader of the FIFO (seen by a writer
    // that can open it), or after half a second.
    const auto waiting = [&](const std::string&) {
        if (silentWriter) {
            if (writer < 0) {
                writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return false;
            }
            return ++polls > 20;
        }
        return ++polls > 50;
    };
    const test::BatchRun run = test::interruptBatchTool(
        {"--files-from", fifo.string(), fixture("batch/good.prof")}, waiting, SIGTERM);
    if (writer >= 0) {
        close(writer);
    }
    EXPECT_EQ(run.signal, SIGTERM) << run.err;
    EXPECT_EQ(run.out, runBatchTool({"--pattern", "*.none", fixture("batch/nested")}).out)
        << "the header only";
    EXPECT_EQ(run.err, "nuvek-batch: interrupted by SIGTERM: 1 of 1 inputs not finished\n");
}

INSTANTIATE_TEST_SUITE_P(Batch, FifoFileList, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "SilentWriter" : "NoWriter");
});

// --jobs as large as it may be: as many workers as there are processors, the
// same rows as one.
TEST(Batch, TheLargestJobCountGivesTheRowsOfOne) {
    std::vector<std::string> inputs(40, fixture("golden/surf_dx0.05_3.prof"));
    inputs.push_back(fixture("batch/refused_nan.prof"));
    std::vector<std::string> one{"--jobs", "1"};
    one.insert(one.end(), inputs.begin(), inputs.end());
    std::vector<std::string> most{"--jobs", "4096"};
    most.insert(most.end(), inputs.begin(), inputs.end());
    const test::BatchRun serial = runBatchTool(one);
    const test::BatchRun wide = runBatchTool(most);
    EXPECT_EQ(wide.status, 1) << wide.err;
    EXPECT_EQ(wide.out, serial.out);
    EXPECT_EQ(test::lines(wide.out), inputs.size() + 1);
}

}  // namespace
}  // namespace nuvek
