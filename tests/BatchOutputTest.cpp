#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BatchSupport.h"
#include "TestSupport.h"

namespace nuvek {
namespace {

namespace fs = std::filesystem;
using test::fixture;
using test::runBatchTool;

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

}  // namespace
}  // namespace nuvek
