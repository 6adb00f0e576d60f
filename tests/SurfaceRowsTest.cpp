// The rows of a surface and the rule for invalid points: surfaces written by
// the tests' own X3P writer with invalid points at the ends, in interior
// runs of 1, K and K + 1, whole rows, a validity map and NaN heights; what
// is scored, refused and filled is checked against the tests' own loop.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuvek/Error.h"
#include "nuvek/InvalidPoints.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/Score.h"
#include "nuvek/ScoreFiles.h"
#include "tests/SurfaceSupport.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

using test::sameBits;
using test::Surface;
using test::TempDir;

constexpr std::size_t kLimit = 3;  // K
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Twelve rows of 400 points, one shape of invalid points each.
Surface shapes() {
    Surface s;
    s.sizeX = 400;
    s.sizeY = 12;
    s.step = 0.05;
    s.offset = 2.0;
    s.z.resize(s.sizeX * s.sizeY);
    s.valid.assign(s.z.size(), 1);
    for (std::size_t r = 0; r < s.sizeY; ++r) {
        for (std::size_t i = 0; i < s.sizeX; ++i) {
            const double x = static_cast<double>(i) * s.step;
            s.z[r * s.sizeX + i] =
                std::sin(x * (1.0 + 0.1 * static_cast<double>(r))) + 0.3 * std::cos(x * 7.0);
        }
    }
    auto nan = [&s](std::size_t r, std::size_t from, std::size_t count) {
        for (std::size_t i = from; i < from + count; ++i) {
            s.z[r * s.sizeX + i] = kNan;
        }
    };
    auto mark = [&s](std::size_t r, std::size_t from, std::size_t count) {
        for (std::size_t i = from; i < from + count; ++i) {
            s.valid[r * s.sizeX + i] = 0;
        }
    };
    // Row 0 is whole.
    nan(1, 0, 3);             // the start, NaN
    mark(2, s.sizeX - 5, 5);  // the end, marked
    nan(3, 200, 1);           // a run of 1
    mark(4, 100, kLimit);     // a run of K
    nan(5, 50, 2);            // a run of K + 1, NaN and marked
    mark(5, 52, kLimit - 1);
    mark(6, 0, s.sizeX);  // a whole row marked
    nan(7, 0, s.sizeX);   // a whole row NaN
    mark(8, 0, 2);        // ends and short runs together
    nan(8, 10, 1);
    mark(8, 20, kLimit);
    nan(8, s.sizeX - 1, 1);
    mark(9, 1, kLimit);                     // a run just after the first point
    nan(10, s.sizeX - 1 - kLimit, kLimit);  // and one just before the last
    mark(11, 0, 1);                         // the first point, and one mid-row both ways
    nan(11, 300, 1);
    mark(11, 300, 1);
    return s;
}

class SurfaceRows : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (dir_.path() / "surface.x3p").string();
        test::writeSurface(path_, surface_);
    }

    [[nodiscard]] BatchOptions options(std::optional<std::size_t> fill,
                                       const std::string& rows = "all") const {
        BatchOptions o;
        o.read.units = LengthUnit::Metre;
        o.read.rows = parseRows(rows);
        o.read.fill = fill;
        return o;
    }

    TempDir dir_;
    Surface surface_ = shapes();
    std::string path_;
};

// Every row as the loop says: scored to its bits, or refused; and each the
// bits that row alone gives (--row), on one thread and on all.
TEST_F(SurfaceRows, ScoredRefusedAndFilledAsTheLoopSays) {
    for (const std::optional<std::size_t> fill :
         {std::optional<std::size_t>(), std::optional<std::size_t>(0), std::optional<std::size_t>(1),
          std::optional<std::size_t>(kLimit), std::optional<std::size_t>(kLimit + 1)}) {
        const std::string label = fill ? "fill " + std::to_string(*fill) : "no fill";
        for (const unsigned threads : {1u, 0u}) {
            const std::vector<FileResult> rows =
                scoreFileRows(path_, options(fill), ExecutionOptions{threads});
            ASSERT_EQ(rows.size(), surface_.sizeY) << label;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                const FileResult& got = rows[r];
                EXPECT_EQ(got.path, path_);
                EXPECT_EQ(got.row, r) << label;
                const std::optional<Profile> want = test::rowByLoop(surface_, r, fill);
                if (!want) {
                    EXPECT_EQ(got.status, FileStatus::Refused)
                        << label << " row " << r << ": " << got.message;
                    continue;
                }
                ASSERT_EQ(got.status, FileStatus::Scored) << label << " row " << r << ": " << got.message;
                const ScoreResult expected = score(*want, AnalysisOptions{});
                EXPECT_TRUE(sameBits(*got.score, expected.score)) << label << " row " << r;
                EXPECT_TRUE(sameBits(*got.mean, expected.mean)) << label << " row " << r;
                EXPECT_EQ(got.samples, want->values.size());
                EXPECT_EQ(got.filled.has_value(), fill.has_value());

                ReadOptions one;
                one.units = LengthUnit::Metre;
                one.row = r;
                one.fill = fill;
                const LoadedProfile alone = loadProfileWithReport(path_, one);
                EXPECT_TRUE(sameBits(alone.profile.values, want->values)) << label << " row " << r;
                EXPECT_TRUE(sameBits(alone.profile.xStart, want->xStart)) << label << " row " << r;
                EXPECT_EQ(alone.profile.xStep, want->xStep);
            }
        }
    }
}

// What is refused says why: how many and the first, the run too long, no
// valid point; what is filled counts its points.
TEST_F(SurfaceRows, RefusalsAndCountsNameTheirPoints) {
    const std::vector<FileResult> unfilled = scoreFileRows(path_, options(std::nullopt));
    EXPECT_EQ(unfilled[1].message,
              "Profile has 3 invalid points (not finite or marked invalid), the first at pair 1 (x = 2)");
    EXPECT_EQ(unfilled[8].message,
              "Profile has 7 invalid points (not finite or marked invalid), the first at pair 1 (x = 2)");
    const std::vector<FileResult> filled = scoreFileRows(path_, options(kLimit));
    EXPECT_EQ(filled[5].message,
              "Profile has a run of 4 invalid points from pair 51 (x = 4.5) to pair 54, "
              "longer than the fill of 3 points");
    EXPECT_EQ(filled[6].message, "Profile has no valid point: all 400 are invalid");
    EXPECT_EQ(filled[7].message, filled[6].message);
    EXPECT_EQ(filled[8].filled, 1 + kLimit);
    EXPECT_EQ(filled[8].trimmed, 3u);
    EXPECT_EQ(filled[1].trimmed, 3u);
    EXPECT_EQ(filled[0].filled, 0u);

    ReadOptions one;
    one.units = LengthUnit::Metre;
    one.row = 8;
    one.fill = kLimit;
    const LoadedProfile loaded = loadProfileWithReport(path_, one);
    const auto findings = loaded.report.findings();
    EXPECT_EQ(findings.back().first, "fill");
    EXPECT_EQ(
        findings.back().second,
        "linear, interior runs of at most 3 invalid points; 4 filled, 3 trimmed (2 at the start, 1 at the "
        "end)");
    EXPECT_EQ(loaded.profile.xStart, 2.0 + 2 * 0.05);
}

// Rows in the order asked for, a row asked for twice given twice, a row the
// surface lacks refused, a profile given --rows scored as itself.
TEST_F(SurfaceRows, TheRowsAskedForInTheirOrder) {
    const std::vector<FileResult> rows = scoreFileRows(path_, options(kLimit, "4,0-1,4"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].row, 4u);
    EXPECT_EQ(rows[1].row, 0u);
    EXPECT_EQ(rows[2].row, 1u);
    EXPECT_TRUE(sameBits(*rows[3].score, *rows[0].score));

    const std::vector<FileResult> missing = scoreFileRows(path_, options(kLimit, "10-12"));
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].status, FileStatus::Refused);
    EXPECT_FALSE(missing[0].row);
    EXPECT_EQ(missing[0].message, "Profile file " + path_ + " has 12 rows (0 to 11), not row 12");

    const std::vector<FileResult> profile = scoreFileRows(test::fixture("small_surface.prof"), [] {
        BatchOptions o;
        o.read.rows = RowSelection{true, {}};
        return o;
    }());
    ASSERT_EQ(profile.size(), 1u);
    EXPECT_EQ(profile[0].status, FileStatus::Scored);
    EXPECT_FALSE(profile[0].row);
}

TEST(RowSelection, ReadAndWrittenBack) {
    for (const char* text : {"all", "0", "3-7", "0,2,5-9,1"}) {
        const std::optional<RowSelection> rows = parseRows(text);
        ASSERT_TRUE(rows) << text;
        EXPECT_EQ(rowsText(*rows), text);
    }
    EXPECT_EQ(rowsText(*parseRows("4-4")), "4");
    for (const char* wrong : {"", "-", "3-", "-3", "5-2", "1,,2", "a", "1.5", "all,1", " "}) {
        EXPECT_FALSE(parseRows(wrong)) << wrong;
    }
    std::size_t missing = 0;
    EXPECT_FALSE(chosenRows(*parseRows("0,5-9"), 8, &missing));
    EXPECT_EQ(missing, 8u);
}

// The rule on a profile in memory, where values that are not finite are the
// invalid points: the profile comes back unchanged without any.
TEST(FillRule, AProfileWithoutInvalidPointsIsLeftAsItIs) {
    const Profile clean({1.0f, 2.0f, 3.0f}, 0.5, 1.0);
    for (const std::optional<std::size_t> fill :
         {std::optional<std::size_t>(), std::optional<std::size_t>(2)}) {
        const FilledProfile out = fillInvalidPoints(clean, {}, fill);
        EXPECT_EQ(out.profile.values, clean.values);
        EXPECT_EQ(out.profile.xStart, 1.0);
        EXPECT_EQ(out.counts.invalid, 0u);
    }
    const float inf = std::numeric_limits<float>::infinity();
    const FilledProfile out = fillInvalidPoints(Profile({inf, 1.0f, inf, inf, 4.0f, -inf}, 0.5, 1.0), {}, 2);
    EXPECT_EQ(out.profile.values, (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}));
    EXPECT_EQ(out.profile.xStart, 1.5);
    EXPECT_EQ(out.counts.filled, 2u);
    EXPECT_EQ(out.counts.trimmedStart + out.counts.trimmedEnd, 2u);
}

// The scan's shape: how many rows each fill limit leaves scorable.
TEST(SurfaceRowsOfAScan, ScorableRowsForEachFillAsCounted) {
    const TempDir dir;
    const Surface scan = test::maskedScan();
    std::size_t invalid = 0;
    std::size_t rowsWithSome = 0;
    for (std::size_t r = 0; r < scan.sizeY; ++r) {
        std::size_t here = 0;
        for (std::size_t i = 0; i < scan.sizeX; ++i) {
            here += test::invalidPoint(scan, r, i) ? 1 : 0;
        }
        invalid += here;
        rowsWithSome += here > 0 ? 1 : 0;
    }
    EXPECT_EQ(rowsWithSome, scan.sizeY);
    EXPECT_NEAR(static_cast<double>(invalid) / static_cast<double>(scan.z.size()), 0.11, 0.02);
    const std::string path = (dir.path() / "scan.x3p").string();
    test::writeSurface(path, scan);
    std::size_t previous = 0;
    for (const std::size_t fill : {1u, 2u, 3u, 5u, 10u, 20u, 80u}) {
        BatchOptions o;
        o.read.units = LengthUnit::Metre;
        o.read.rows = RowSelection{true, {}};
        o.read.fill = fill;
        const std::vector<FileResult> rows = scoreFileRows(path, o);
        const RowsSummary summary = summarizeRows(rows);
        EXPECT_EQ(summary.scored, test::scorableRows(scan, fill)) << "fill " << fill;
        EXPECT_EQ(summary.scored + summary.notScored, scan.sizeY);
        EXPECT_GE(summary.scored, previous);
        previous = summary.scored;
    }
    EXPECT_EQ(previous, scan.sizeY);  // no interior run is longer than 80
    EXPECT_LT(test::scorableRows(scan, 5), scan.sizeY / 4);
}

}  // namespace
}  // namespace nuvek
