#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>
#include <list>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Parallel.h"
#include "nuvek/Error.h"
#include "nuvek/ProfileDump.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/Reference.h"
#include "nuvek/Score.h"
#include "score/ExtremumScan.h"
#include "score/ScoreTrace.h"
#include "tests/SampleSurface.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

constexpr unsigned kThreadCounts[] = {0, 1, 2, 3, 7};

// Rough bands with flat runs, zeros and NaNs, so that plateaus, ties with a
// neighbour and blocked comparisons fall on every side of a piece boundary.
std::vector<float> roughBand(std::size_t n, std::mt19937& random) {
    std::uniform_int_distribution<int> level(-3, 3);
    std::uniform_int_distribution<int> oneIn(0, 999);
    std::vector<float> band(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int roll = oneIn(random);
        band[i] = roll == 0             ? std::numeric_limits<float>::quiet_NaN()
                  : roll < 300 && i > 0 ? band[i - 1]
                                        : 0.5f * static_cast<float>(level(random));
    }
    return band;
}

TEST(ExtremumScan, PiecesOnThreadsGiveTheListPositions) {
    std::mt19937 random(21);
    struct Scan {
        std::size_t samples;
        double xStep;
        bool excludeEdges;
        double edgeMargin;
    };
    // Lengths around the 65,536-sample pieces, and margins that land on whole and
    // fractional positions (the edge extremum that is appended twice).
    for (const Scan scan :
         {Scan{2, 1.0, false, 0.0}, Scan{10, 0.75, true, 2.0}, Scan{65'537, 1.0, false, 0.0},
          Scan{65'538, 0.5, true, 3.0}, Scan{131'075, 0.3, true, 5.0}, Scan{400'003, 0.01, true, 5.0},
          Scan{300'000, 0.7, true, 0.35}}) {
        AnalysisOptions options;
        options.excludeEdges = scan.excludeEdges;
        options.edgeMargin = scan.edgeMargin;
        const Profile band(roughBand(scan.samples, random), scan.xStep, 0.0);
        std::list<float> values;
        std::list<std::int32_t> listed;
        findExtrema(options, band, values, listed);
        const std::vector<std::int32_t> expected(listed.begin(), listed.end());
        for (const unsigned threads : kThreadCounts) {
            EXPECT_EQ(detail::extremumPositions(options, band, threads), expected)
                << scan.samples << " samples, " << threads << " threads";
        }
    }
}

TEST(ExtremumScan, PiecesRejectWhatTheListRejects) {
    AnalysisOptions margin;
    for (const std::vector<float>& band : {std::vector<float>{1, 2, 3, 4, 5, 6}, std::vector<float>{1}}) {
        EXPECT_THROW((void)detail::extremumPositions(margin, Profile(band, 1.0, 0.0), 3),
                     std::invalid_argument);
    }
}

// Long enough for every stage to share itself out.
Profile surface(std::size_t n, double step) {
    return test::wavySurface(n, step, 4);
}

void expectSameAnalysis(const Analysis& a, const Analysis& b, const std::string& what) {
    EXPECT_TRUE(test::sameBits(a.mean, b.mean)) << what;
    EXPECT_TRUE(test::sameBits(a.weightedSum, b.weightedSum)) << what;
    EXPECT_TRUE(test::sameBits(a.score, b.score)) << what;
    EXPECT_TRUE(test::sameBits(a.weighted.values, b.weighted.values)) << what;
    for (std::size_t band = 0; band < 3; ++band) {
        EXPECT_TRUE(test::sameBits(a.bands[band].values, b.bands[band].values)) << what;
        ASSERT_EQ(a.extrema[band].size(), b.extrema[band].size()) << what;
        for (std::size_t e = 0; e < a.extrema[band].size(); ++e) {
            ASSERT_EQ(a.extrema[band][e].index, b.extrema[band][e].index) << what;
        }
    }
    ASSERT_EQ(a.ranking.size(), b.ranking.size()) << what;
    for (std::size_t k = 0; k < a.ranking.size(); ++k) {
        ASSERT_EQ(a.ranking[k].index, b.ranking[k].index) << what << " rank " << k;
        ASSERT_EQ(a.ranking[k].band, b.ranking[k].band) << what << " rank " << k;
        ASSERT_EQ(a.ranking[k].counted, b.ranking[k].counted) << what << " rank " << k;
    }
}

// The whole analysis on 2, 3 and 7 threads, and on as many as pay, is the
// one-thread analysis (whose stages the other tests hold to the direct loops);
// the score alone agrees with it.
TEST(PipelineThreads, EveryThreadCountGivesTheSameAnalysis) {
    for (const auto& [n, step] : {std::pair<std::size_t, double>{4'000, 0.05}, {150'000, 0.5}}) {
        const Profile p = surface(n, step);
        for (const bool thresholded : {false, true}) {
            AnalysisOptions options;
            options.thresholded = thresholded;
            const Analysis reference =
                detail::runPipeline(p, options, {false, ExecutionOptions{1}}, detail::Keep::Everything);
            for (const unsigned threads : kThreadCounts) {
                const std::string what = std::to_string(n) + " samples, " + std::to_string(threads) +
                                         " threads, thresholded " + std::to_string(thresholded);
                if (thresholded) {  // the score alone; the ranking's order does not depend on the threshold
                    const ScoreResult alone = score(p, options, ExecutionOptions{threads});
                    EXPECT_TRUE(test::sameBits(alone.score, reference.score)) << what;
                    EXPECT_TRUE(test::sameBits(alone.mean, reference.mean)) << what;
                    continue;
                }
                const Analysis a = detail::runPipeline(p, options, {false, ExecutionOptions{threads}},
                                                       detail::Keep::Everything);
                expectSameAnalysis(a, reference, what);
                const ScoreResult alone = score(p, options, ExecutionOptions{threads});
                EXPECT_TRUE(test::sameBits(alone.score, reference.score)) << what;
            }
        }
    }
}

// Whichever piece finds it, the first height that is not finite is the one named.
TEST(PipelineThreads, FirstHeightThatIsNotFiniteIsNamed) {
    Profile p = surface(600'000, 0.01);
    p.values[599'990] = std::numeric_limits<float>::infinity();
    p.values[450'001] = std::numeric_limits<float>::quiet_NaN();
    p.values[300'000] = -std::numeric_limits<float>::infinity();
    for (const unsigned threads : kThreadCounts) {
        try {
            (void)score(p, AnalysisOptions{}, ExecutionOptions{threads});
            ADD_FAILURE() << "scored with " << threads << " threads";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), ErrorCode::HeightNotFinite);
            EXPECT_STREQ(error.what(), "Profile height at pair 300001 is not a finite number");
        }
    }
}

#if defined(__linux__)
// As taskset or a batch scheduler would narrow it: the processors counted are
// those of the mask, and the thread count asked for still holds.
TEST(PipelineThreads, UsableProcessorsFollowTheAffinityMask) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(usableProcessors(), static_cast<unsigned>(CPU_COUNT(&saved)));
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &saved)) {
            allowed.push_back(cpu);
        }
    }
    const Profile p = surface(100'000, 0.1);
    const ScoreResult everywhere = score(p, AnalysisOptions{});
    for (std::size_t count = 1; count <= std::min<std::size_t>(2, allowed.size()); ++count) {
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        for (std::size_t i = 0; i < count; ++i) {
            CPU_SET(allowed[i], &narrowed);
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
        EXPECT_EQ(usableProcessors(), count);
        EXPECT_EQ(detail::threadsFor(1e12, 1.0), count);
        EXPECT_EQ(detail::threadsFor(10.0, 100.0), 1u);
        EXPECT_TRUE(test::sameBits(score(p, AnalysisOptions{}).score, everywhere.score));
        if (count == 1) {  // more threads than processors
            EXPECT_TRUE(
                test::sameBits(score(p, AnalysisOptions{}, ExecutionOptions{7}).score, everywhere.score));
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

std::size_t threadsOfThisProcess() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator{}));
}

// However many threads a caller asks for, a stage runs on at most the pool's,
// which the process starts once: a million asked for neither start a million
// nor wait for each other.
TEST(PipelineThreads, AnExplicitCountIsCappedAtThePool) {
    const Profile p = surface(4'000, 0.05);
    const ScoreResult one = score(p, AnalysisOptions{}, ExecutionOptions{1});
    const unsigned limit = detail::ThreadPool::shared().limit();
    // The tests' pool has started its workers: one for each of `limit`.
    const std::size_t threads = threadsOfThisProcess();
    for (const unsigned asked : {limit + 1, 1000u, 1'000'000u}) {
        EXPECT_EQ(detail::threadsFor(asked, 1.0, 1.0), limit);
        EXPECT_TRUE(test::sameBits(score(p, AnalysisOptions{}, ExecutionOptions{asked}).score, one.score));
        EXPECT_EQ(threadsOfThisProcess(), threads) << asked << " asked for";
    }
    // The pool's workers and this thread (and an emulator's own, under one).
    EXPECT_LE(threads, std::size_t{limit} + 2);
}

// Every worker of the tests' pool past its start-up before a death test
// forks: a thread still being set up may hold the allocator's lock (the
// sanitizers' among them), and the child, which has only the forking
// thread, would wait for it for ever when it next allocates or exits.
void letThePoolSettle() {
    detail::ThreadPool& pool = detail::ThreadPool::shared();
    pool.run(pool.limit(), [](detail::Crew&, unsigned) {});
}

// The dump written beside the analysis takes its threads from the pool: the
// run, dump folder present, never has more threads than the pool's workers
// and the caller (and an emulator's own, under one).
TEST(PipelineThreads, TheDumpSharesThePoolsThreads) {
#if defined(NUVEK_TESTS_EMULATED) && !defined(_WIN32)
    // qemu-user's own threads do not survive a fork of a process whose pool
    // has started (its assertions end the child); the native runs hold this.
    GTEST_SKIP() << "a fork after the pool has started, which qemu-user cannot run";
#endif
    test::TempDir dir;
    const std::string dump = (dir.path() / "dump.prof").string();
    const Profile p = surface(1'000'000, 0.1);
    letThePoolSettle();
    EXPECT_EXIT(
        {
            const std::size_t limit = detail::ThreadPool::shared().limit();
            (void)score(p, AnalysisOptions{});  // the pool started, as the reading starts it
            DumpInBackground written(p, dump);
            std::size_t most = threadsOfThisProcess();
            const ScoreResult result = score(p, AnalysisOptions{});
            most = std::max(most, threadsOfThisProcess());
            written.finish();
            const bool dumped = std::isfinite(result.score) && std::filesystem::file_size(dump) > 0;
            std::exit(!dumped ? 2 : most > limit + 2 ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A short profile costs less than a thread's start: read from a file, scored
// and dumped, it starts none. A child process has a pool of its own, not started.
TEST(PipelineThreads, AShortProfileStartsNoThread) {
    test::TempDir dir;
    const std::string dump = (dir.path() / "dump.prof").string();
    letThePoolSettle();
    EXPECT_EXIT(
        {
            const LoadedProfile loaded = loadProfileWithReport(test::fixture("small_surface.prof"));
            DumpInBackground written(loaded.profile, dump);
            const ScoreResult result = score(loaded.profile, AnalysisOptions{});
            written.finish();
            const bool scored = std::isfinite(result.score) && std::filesystem::file_size(dump) > 0;
            std::exit(!scored ? 2 : detail::ThreadPool::shared().started() ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace nuvek
