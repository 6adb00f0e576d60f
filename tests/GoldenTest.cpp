/*
 * Holds the analysis pipeline to a table of reference results for the golden fixtures, bit for
 * bit. The table is loaded once for the suite and shared by its tests through a static pointer.
 * One test compares the stages inside the pipeline by hash, one checks that the entry points agree
 * and that the ranking adds up to the score, one repeats the comparison over lane sets and thread
 * counts, and one checks the line the command-line tool prints.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuvek/Analysis.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/Score.h"
#include "score/ScoreTrace.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

using test::fixture;

using Row = test::GoldenRow;

// Pads to 16 digits, as the table's hashes are compared as text: 0x1f becomes 000000000000001f.
std::string hex(std::uint64_t v) {
    std::ostringstream s;
    s << std::hex;
    s.width(16);
    s.fill('0');
    s << v;
    return s.str();
}

std::string unescapeTabs(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Just a backslash followed by t is replaced; a backslash at the end or before another
        // character is copied as it is.
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 't') {
            out += '\t';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

class Golden : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite; the tests share the rows and
    // must not change them.
    static void SetUpTestSuite() { rows = new std::vector<Row>(test::goldenRows()); }
    static void TearDownTestSuite() { delete rows; }
    static std::vector<Row>* rows;
};
std::vector<Row>* Golden::rows = nullptr;

AnalysisOptions optionsOf(const Row& row) {
    AnalysisOptions options;
    options.thresholded = row.at("thresholded") == "yes";
    return options;
}

double number(const Row& row, const std::string& column) {
    return std::strtod(row.at(column).c_str(), nullptr);
}

TEST_F(Golden, EveryStageMatchesBitForBit) {
    // A table cut short or empty would let the loop pass with rows unchecked.
    ASSERT_EQ(rows->size(), 40u);
    for (const Row& row : *rows) {
        SCOPED_TRACE(row.at("file") + " thresholded=" + row.at("thresholded"));
        const Profile profile = loadProfile(fixture("golden/" + row.at("file")));
        EXPECT_EQ(std::to_string(profile.values.size()), row.at("samples"));
        EXPECT_TRUE(test::sameBits(profile.xStep, number(row, "xStep")));

        // The padded and full weighted arrays are read from the trace, not from the Analysis;
        // Keep::Everything asks for the smoothed profiles and bands hashed below.
        detail::StageTrace trace;
        const Analysis a = detail::runPipeline(profile, optionsOf(row), {}, detail::Keep::Everything, &trace);
        EXPECT_TRUE(test::sameBits(a.mean, number(row, "mean")));
        EXPECT_TRUE(test::sameBits(a.score, number(row, "score")));

        EXPECT_EQ(std::to_string(trace.padded.size()), row.at("padded"));
        EXPECT_EQ(hex(test::fnv1a(trace.padded)), row.at("padded_hash"));
        EXPECT_EQ(hex(test::fnv1a(trace.weightedFull)), row.at("weighted_full_hash"));
        EXPECT_EQ(hex(test::fnv1a(a.weighted.values)), row.at("weighted_hash"));
        EXPECT_EQ(hex(test::fnv1a(a.smoothed[0].values)), row.at("s50_hash"));
        EXPECT_EQ(hex(test::fnv1a(a.smoothed[1].values)), row.at("s5_hash"));
        EXPECT_EQ(hex(test::fnv1a(a.bands[1].values)), row.at("band2_hash"));
        EXPECT_EQ(hex(test::fnv1a(a.smoothed[2].values)), row.at("s05_hash"));
        EXPECT_EQ(hex(test::fnv1a(a.bands[2].values)), row.at("band3_hash"));
        // The first band is the first smoothed profile itself, so the hash checked above covers it
        // as well.
        EXPECT_TRUE(test::sameBits(a.bands[0].values, a.smoothed[0].values));
        for (int band = 0; band < 3; ++band) {
            EXPECT_EQ(std::to_string(a.extrema[band].size()), row.at("extrema" + std::to_string(band + 1)));
        }
    }
}

// The analysis, the score alone and computeScore are one computation.
TEST_F(Golden, AnalysisAgreesWithTheScoreAndExplainsIt) {
    for (const Row& row : *rows) {
        SCOPED_TRACE(row.at("file") + " thresholded=" + row.at("thresholded"));
        const Profile profile = loadProfile(fixture("golden/" + row.at("file")));
        const AnalysisOptions options = optionsOf(row);
        const Analysis a = analyse(profile, options);
        double mean = 0.0;
        const double computed = computeScore(profile, options, &mean);
        EXPECT_TRUE(test::sameBits(a.score, computed));
        EXPECT_TRUE(test::sameBits(a.mean, mean));
        // One thread on the portable lanes must give what the default execution gives.
        const ScoreResult alone = score(profile, options, ExecutionOptions{1, SimdLevel::Portable});
        EXPECT_TRUE(test::sameBits(alone.score, computed));

        std::size_t extremaCount = 0;
        for (const auto& band : a.extrema) {
            extremaCount += band.size();
        }
        // The ranking has one entry per extremum of all the bands, those past the stopping point
        // included.
        ASSERT_EQ(a.ranking.size(), extremaCount);
        double sum = 0.0;
        bool stopped = false;
        for (std::size_t k = 0; k < a.ranking.size(); ++k) {
            const RankedMagnitude& r = a.ranking[k];
            ASSERT_EQ(r.rank, k + 1);  // rank 1 is the largest, of weight 1
            if (k > 0) {
                ASSERT_LE(r.magnitude, a.ranking[k - 1].magnitude);
            }
            // 2^(rank-1) overflows from rank 1025 on, and the sum then adds m / inf = 0.
            const double weight = r.rank <= 1024 ? std::ldexp(1.0, 1 - static_cast<int>(r.rank)) : 0.0;
            // Weights halve with rank: 1, 0.5, 0.25. Rank 1024 still has 2^-1023, a subnormal
            // double and not zero.
            EXPECT_TRUE(test::sameBits(r.weight, weight));
            EXPECT_TRUE(test::sameBits(r.contribution, static_cast<double>(r.magnitude) * r.weight));
            // Latches at the first entry not counted, so a counted one after it fails.
            stopped = stopped || !r.counted;
            EXPECT_EQ(r.counted, !stopped);  // counted entries come first, then none
            if (r.counted) {
                // Added in rank order, largest first, as another order could round differently and
                // break the bit comparison with weightedSum.
                sum += r.contribution;
            }
            // Bands are numbered from 1 in the ranking, from 0 in extrema.
            const auto& band = a.extrema[static_cast<std::size_t>(r.band - 1)];
            // The entry has to point back to an extremum of its band: same index and x, and a
            // magnitude equal to the absolute height, since heights can be negative.
            const bool found = std::any_of(band.begin(), band.end(), [&](const Extremum& e) {
                return e.index == r.index && std::fabs(e.height) == r.magnitude && e.x == r.x;
            });
            EXPECT_TRUE(found) << "rank " << k << " band " << r.band << " index " << r.index;
        }
        EXPECT_TRUE(test::sameBits(sum, a.weightedSum));
        // The score is the root of the weighted sum times 3.66, so a sum of 4 gives about 7.32.
        EXPECT_TRUE(test::sameBits(std::sqrt(a.weightedSum) * 3.66, a.score));
    }
}

// Every lane set this build and processor run, on one thread and on several:
// the same mean, smoothed profiles and score as the reference table.
TEST_F(Golden, SameBitsOnEveryLaneSetAndThreadCount) {
    for (SimdLevel level : supportedSimdLevels()) {
        for (unsigned threads : {1u, 3u}) {
            for (const Row& row : *rows) {
                SCOPED_TRACE(row.at("file") + " thresholded=" + row.at("thresholded") + ", " +
                             test::levelName(level) + ", " + std::to_string(threads) + " threads");
                const Profile profile = loadProfile(fixture("golden/" + row.at("file")));
                detail::PipelineChoices choices;
                choices.execution = ExecutionOptions{threads, level};
                const Analysis a =
                    detail::runPipeline(profile, optionsOf(row), choices, detail::Keep::Everything);
                // The expected values are the same for every combination, so the lane sets and
                // thread counts are also held to one another.
                EXPECT_TRUE(test::sameBits(a.mean, number(row, "mean")));
                EXPECT_TRUE(test::sameBits(a.score, number(row, "score")));
                EXPECT_EQ(hex(test::fnv1a(a.smoothed[0].values)), row.at("s50_hash"));
                EXPECT_EQ(hex(test::fnv1a(a.smoothed[1].values)), row.at("s5_hash"));
                EXPECT_EQ(hex(test::fnv1a(a.smoothed[2].values)), row.at("s05_hash"));
            }
        }
    }
}

TEST_F(Golden, ResultLinesAsPrinted) {
    for (const Row& row : *rows) {
        SCOPED_TRACE(row.at("file") + " thresholded=" + row.at("thresholded"));
        const std::string path = fixture("golden/" + row.at("file"));
        std::vector<std::string> args{path};
        if (row.at("thresholded") == "yes") {
            args.push_back("--threshold");
        }
        const test::RunResult run = test::runTool(args);
        const std::string line = unescapeTabs(row.at("result_line"));
        // The table's line begins with the bare file name, while the tool prints the path it was
        // given. The name is cut off by its length and the full path put in its place.
        EXPECT_EQ(run.out, path + line.substr(row.at("file").size()) + "\n");
        EXPECT_EQ(run.status, 0);
    }
}

}  // namespace
}  // namespace nuvek
