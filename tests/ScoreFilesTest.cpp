/*
 * Checks that scoring a list of files in one batch gives the same results, in input order, as
 * scoring each file alone. The batch calls hand results to a callback, which the tests use to
 * collect them, to raise a stop flag or to throw. Single-file calls on one thread supply the
 * reference, and scores are compared by their bits, so a change in summation order between thread
 * counts would show. Most batches share one path list whose slow first file makes later results
 * wait their turn.
 */
#include <atomic>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "nuvek/ProfileReader.h"
#include "nuvek/Score.h"
#include "nuvek/ScoreFiles.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

using test::fixture;

// A long file first, so that the short ones after it finish before it does.
std::vector<std::string> slowFirst() {
    std::vector<std::string> paths{fixture("golden/surf_dx0.005_4.prof")};
    for (int i = 0; i < 12; ++i) {
        // i = 0, 3, 6 and 9 take the single pair and the other eight the good file, so the list
        // holds 1 + 24 + 1 = 26 paths with many duplicates, and each duplicate must yield its own
        // result.
        paths.push_back(fixture(i % 3 == 0 ? "single_pair.prof" : "batch/good.prof"));
        paths.push_back(fixture("golden/surf_dx0.3_3.prof"));
    }
    // An absent file is Unreadable, so the list has at least one result that is not Scored, which
    // the test that throws from emit depends on.
    paths.push_back(fixture("batch/absent.prof"));
    return paths;
}

TEST(BatchEngine, EmitsInInputOrderOnTheCallersThreadWithTheLibrarysBits) {
    const std::vector<std::string> paths = slowFirst();
    for (const unsigned jobs : {1u, 3u, 0u}) {
        std::vector<FileResult> results;
        const std::thread::id caller = std::this_thread::get_id();
        BatchOptions options;
        options.jobs = jobs;
        const std::size_t emitted = scoreFiles(paths, options, [&](const FileResult& r) {
            // Since emit runs on this thread, the callback can append to the plain vector without
            // a lock.
            EXPECT_EQ(std::this_thread::get_id(), caller);
            results.push_back(r);
        });
        ASSERT_EQ(emitted, paths.size());
        ASSERT_EQ(results.size(), paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(results[i].path, paths[i]) << "jobs " << jobs;
            const FileResult alone = scoreFile(paths[i], options, ExecutionOptions{1});
            EXPECT_EQ(results[i].status, alone.status);
            EXPECT_EQ(results[i].message, alone.message);
            // Score and mean are dereferenced only for a scored file, because a refused one
            // carries no score.
            if (alone.status == FileStatus::Scored) {
                const ScoreResult library = score(loadProfile(paths[i]), AnalysisOptions{});
                EXPECT_TRUE(test::sameBits(*results[i].score, library.score)) << paths[i];
                EXPECT_TRUE(test::sameBits(*results[i].mean, library.mean)) << paths[i];
            }
        }
    }
}

// The last file of a batch, long enough to get the idle workers' threads,
// scores the same bits as on one thread.
TEST(BatchEngine, ALongLastFileOnManyThreadsKeepsTheBits) {
    const test::TempDir dir;
    std::mt19937 random(11);
    const std::vector<float> heights = test::uniformFloats(70000, -0.5f, 0.5f, random);
    std::string text;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        // std::to_string keeps six decimals, so the file holds rounded heights; both runs below
        // read that same file, and neither is compared with the vector.
        text += std::to_string(static_cast<double>(i) * 0.01) + " " + std::to_string(heights[i]) + "\n";
    }
    const std::string path = dir.write("long.prof", text);
    std::vector<FileResult> results;
    scoreFiles({fixture("batch/good.prof"), path}, BatchOptions{},
               [&](const FileResult& r) { results.push_back(r); });
    ASSERT_EQ(results.size(), 2u);
    const FileResult oneThread = scoreFile(path, BatchOptions{}, ExecutionOptions{1});
    ASSERT_EQ(oneThread.status, FileStatus::Scored) << oneThread.message;
    EXPECT_EQ(results[1].samples, 70000u);
    EXPECT_TRUE(test::sameBits(*results[1].score, *oneThread.score));
    EXPECT_TRUE(test::sameBits(*results[1].mean, *oneThread.mean));
}

TEST(BatchEngine, StatusesAndMessagesOfBadFiles) {
    const BatchOptions options;
    const FileResult missing = scoreFile(fixture("batch/absent.prof"), options);
    EXPECT_EQ(missing.status, FileStatus::Unreadable);
    EXPECT_EQ(missing.message, "Could not open profile file: " + fixture("batch/absent.prof"));
    EXPECT_FALSE(missing.samples);
    // An absent path and a folder share the status Unreadable, and only the message tells them
    // apart.
    const FileResult folder = scoreFile(fixture("batch/folder"), options);
    EXPECT_EQ(folder.status, FileStatus::Unreadable);
    EXPECT_EQ(folder.message, "Could not read profile file: " + fixture("batch/folder"));
    const FileResult refused = scoreFile(fixture("batch/refused_too_short.prof"), options);
    EXPECT_EQ(refused.status, FileStatus::Refused);
    // A refused file still reports its 30 samples, whereas the absent one above has no count.
    EXPECT_EQ(refused.samples, 30u);
    EXPECT_FALSE(refused.score);
    const FileResult cut =
        scoreFile(fixture("batch/cut_short.prof"), BatchOptions{AnalysisOptions{true}, 1, {}});
    EXPECT_EQ(cut.status, FileStatus::Scored);
    EXPECT_TRUE(cut.thresholded);
    EXPECT_EQ(cut.warning, loadProfileWithReport(fixture("batch/cut_short.prof")).report.warnings().at(0));
    EXPECT_STREQ(statusName(FileStatus::Scored), "scored");
    EXPECT_STREQ(statusName(FileStatus::Refused), "refused");
    EXPECT_STREQ(statusName(FileStatus::Unreadable), "unreadable");
    EXPECT_STREQ(statusName(FileStatus::Failed), "failed");
}

TEST(BatchEngine, StopsAfterWholeResultsInOrder) {
    const std::vector<std::string> paths = slowFirst();
    // Raised before the call, the flag must prevent even the first result from being emitted.
    std::atomic<bool> stop{true};
    EXPECT_EQ(scoreFiles(
                  paths, BatchOptions{}, [](const FileResult&) { FAIL(); }, &stop),
              0u);

    stop = false;
    std::vector<std::string> seen;
    const std::size_t emitted = scoreFiles(
        paths, BatchOptions{AnalysisOptions{}, 4, {}},
        [&](const FileResult& r) {
            seen.push_back(r.path);
            // The flag goes up inside the fifth callback, so results that the four jobs may
            // already have finished beyond it must not be emitted.
            if (seen.size() == 5) {
                stop = true;
            }
        },
        &stop);
    EXPECT_EQ(emitted, 5u);
    EXPECT_EQ(seen, std::vector<std::string>(paths.begin(), paths.begin() + 5));
}

TEST(BatchEngine, AnExceptionFromEmitEndsTheWorkersAndPassesOn) {
    const std::vector<std::string> paths = slowFirst();
    EXPECT_THROW(scoreFiles(paths, BatchOptions{AnalysisOptions{}, 4, {}},
                            [](const FileResult& r) {
                                // The exception must leave scoreFiles with its type intact,
                                // although it starts in the callback while other files may still
                                // be in progress.
                                if (r.status != FileStatus::Scored) {
                                    throw std::runtime_error("no room");
                                }
                            }),
                 std::runtime_error);
}

TEST(BatchEngine, NoPathsEmitsNothing) {
    EXPECT_EQ(scoreFiles({}, BatchOptions{}, [](const FileResult&) { FAIL(); }), 0u);
    EXPECT_GE(usableProcessors(), 1u);
}

}  // namespace
}  // namespace nuvek
