// nuvek-batch and nuvek-explain on what instruments write: the reading
// options, the batch's format and units columns, the explanation's report of
// what was read, and the refusals, each as the built programs print them.
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuvek/AnalysisOptions.h"
#include "nuvek/Error.h"
#include "nuvek/NumberText.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/Score.h"
#include "profile/formats/FormatReaders.h"
#include "tests/TestSupport.h"
#include "tests/X3pWriter.h"

#if defined(NUVEK_BATCH_BINARY)
#include "tests/BatchSupport.h"
#endif

namespace nuvek {
namespace {

using test::fixture;

// Paths are built here both for the command line and for the expected messages, because the
// programs print a path exactly as it was passed to them.
std::string formats(const std::string& name) {
    return fixture("formats/" + name);
}

// small_surface.prof as an X3P profile in metres, on an absolute x axis; the
// writer can get main.xml's checksum wrong, or the archive can be cut short.
std::string surfaceX3p(const test::TempDir& dir, const std::string& name, bool wrongSum = false) {
    // The returned path lies inside dir, so the caller's TempDir has to live until the last
    // program that reads the file has finished.
    std::FILE* file = std::fopen(fixture("small_surface.prof").c_str(), "r");
    test::X3pContent content;
    // 'D' declares the x values as doubles and has to agree with the appendDouble calls below. An
    // absolute axis stores an x for each point, so x and height alternate in the point data, 16
    // bytes a pair.
    content.cx = {'A', 'D', 1.0, 0.0};
    double x = 0.0;
    double y = 0.0;
    // Reading stops at the first text that is not two numbers. sizeX grows with each pair stored,
    // so the dimension the archive declares matches the data it holds.
    while (std::fscanf(file, "%lf %lf", &x, &y) == 2) {
        test::appendDouble(content.points, x);
        test::appendDouble(content.points, y);
        ++content.sizeX;
    }
    std::fclose(file);
    if (wrongSum) {
        // 32 hexadecimal digits have the length of a real MD5 sum, so the value is well formed and
        // only the comparison fails. The tests quote the same digits in the expected warning.
        content.xmlChecksum = std::string(32, 'f');
    }
    const std::string path = (dir.path() / name).string();
    test::writeX3p(path, content);
    return path;
}

#if defined(NUVEK_BATCH_BINARY)
// The rows of a TSV run by path: status, format, units and message.
struct Row {
    // rowsOf fills these members by position, so their order has to stay that of its initializer:
    // status, score, format, units, warning, message.
    std::string status, score, format, units, warning, message;
};
// Turns the batch's TSV output into rows in the order printed. All fields stay text, so a score is
// compared as its printed digits, not as a number.
std::vector<Row> rowsOf(const std::string& out) {
    std::vector<Row> rows;
    const auto table = test::parseTsv(out);
    // Row 0 is the header line, so the data begins at 1; empty output gives no rows instead of a
    // failure here.
    for (std::size_t r = 1; r < table.size(); ++r) {
        const auto& f = table[r];
        // These are fixed column positions in the batch's table. A column inserted before position
        // 12 shifts them, and the tests would then compare the wrong fields.
        rows.push_back({f[1], f[3], f[11], f[12], f[8], f[9]});
    }
    return rows;
}

// One run takes nine inputs, and the rows are checked by argument order: 0 to 3 can be read, 4 to
// 8 are refused. A refused file does not stop the ones after it.
TEST(BatchFormats, EachFileInItsFormatWithItsUnits) {
    test::TempDir dir;
    const std::string x3p = surfaceX3p(dir, "surface.x3p");
    const std::string wrongSum = surfaceX3p(dir, "wrong.x3p", true);
    const std::string bytes = test::readFile(x3p);
    // A zip archive keeps its central directory at the end, so dropping the second half leaves
    // entries that cannot be listed.
    const std::string cut = dir.write("cut.x3p", bytes.substr(0, bytes.size() / 2));
    const test::BatchRun run = test::runBatchTool(
        {"--quiet", "--units", "mm", formats("surface_um.csv"), formats("stylus_export.csv"), x3p, wrongSum,
         cut, formats("surface_no_units.csv"), formats("surface_unclear.csv"), formats("header_only.txt"),
         formats("garbage.bin")});
    // Status 1 means that at least one file was refused, even though others were scored.
    EXPECT_EQ(run.status, 1);
    const std::vector<Row> rows = rowsOf(run.out);
    // This has to be an ASSERT: the lines below index up to rows[8] and would read past the end of
    // a shorter result.
    ASSERT_EQ(rows.size(), 9u);
    // The micrometre file in millimetres is small_surface.prof's numbers: its score.
    EXPECT_EQ(rows[0].status, "scored");
    EXPECT_EQ(rows[0].score, "0.803874");
    EXPECT_EQ(rows[0].format, "text");
    EXPECT_EQ(rows[0].units, "mm");
    // The format and units columns are filled in although the profile is too short, because the
    // file itself was read.
    EXPECT_EQ(rows[1].format, "dektak");
    EXPECT_EQ(rows[1].units, "mm");
    // The extent is the one after conversion: 0.02995 mm is 29.95 um. The margin of 5 is compared
    // with it as a number in the unit chosen by --units, so a larger unit can make a profile too
    // short.
    EXPECT_EQ(rows[1].message,
              "Profile is too short: its x extent 0.02995 is not larger than the edge margin 5");
    EXPECT_EQ(rows[2].status, "scored");  // the surface's numbers in metres, scored in millimetres
    EXPECT_EQ(rows[2].format, "x3p");
    EXPECT_EQ(rows[2].units, "mm");
    // A checksum file that does not match main.xml: read, with a warning.
    EXPECT_EQ(rows[3].status, "scored");
    // Both archives hold the same points and differ only in the stated checksum, so the warning
    // must not change the score.
    EXPECT_EQ(rows[3].score, rows[2].score);
    EXPECT_EQ(rows[3].warning,
              "main.xml's checksum ffffffffffffffffffffffffffffffff in md5checksum.hex does not match; read "
              "anyway");
    // rfind with position 0 tests for a prefix, which leaves the reason printed after it free to
    // vary.
    EXPECT_EQ(rows[4].message.rfind("X3P file " + cut + " is not a complete zip archive", 0), 0u);
    EXPECT_EQ(rows[5].message, "--units mm needs a file that declares its units, and " +
                                   formats("surface_no_units.csv") +
                                   " declares none for its x or its heights");
    EXPECT_NE(rows[6].message.find("choose them with --columns X,Y"), std::string::npos);
    EXPECT_NE(rows[7].message.find("no row of numbers after a header of at most 200 lines"),
              std::string::npos);
    EXPECT_EQ(rows[8].message,
              "Profile file " + formats("garbage.bin") + " is not a text of rows: line 2 holds a NUL byte");
    for (std::size_t r = 4; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].status, "refused") << r;
    }
}

// Auto's promise, end to end: on every fixture and fuzzing seed whose bare
// pairs nuvek scores, nuvek-batch (auto) reads xy and gives nuvek's line and
// the library's exact numbers; a CSV after white space longer than any look
// is read as text.
TEST(BatchFormats, AutoScoresWhatNuvekScoresAsNuvekDoes) {
    namespace fs = std::filesystem;
    // paths and results run in parallel: the score of paths[i] is results[i]. The output rows are
    // later matched to both by the same index.
    std::vector<std::string> paths;
    std::vector<ScoreResult> results;
    for (const std::string& root : {fixture(""), fixture("../../fuzz/corpus")}) {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            const std::string path = entry.path().string();
            const LoadedProfile xy = loadProfileWithReport(path);
            // Files whose bare pairs are not scored are left out, since the promise under test
            // covers only those that are.
            if (!detail::xyIsScored(xy.profile)) {
                continue;
            }
            try {
                // The score is computed and stored before the path. When score throws, neither
                // vector has grown, so the two stay in step.
                results.push_back(score(xy.profile, AnalysisOptions{}));
                paths.push_back(path);
            } catch (const Error&) {
                // nuvek refuses it too (a height that is not finite): no score to keep
            }
        }
    }
    // Without this check the test could pass while these three files were silently filtered out
    // above, and the cases they stand for would go untested.
    for (const char* name :
         {"auto_pairs_then_words.txt", "auto_one_line_then_end.txt", "auto_one_line_then_comment.txt"}) {
        EXPECT_NE(std::find(paths.begin(), paths.end(), formats(name)), paths.end()) << name;
    }
    // Uneven x scored on the assumed grid, as nuvek scores them.
    std::vector<std::string> args{"--quiet", "--format", "jsonl", "--uneven", "score"};
    // The directory walk has no specified order, which does no harm: the paths go to the batch in
    // the order they were collected, and its rows come back in that order.
    args.insert(args.end(), paths.begin(), paths.end());
    const test::BatchRun run = test::runBatchTool(args);
    const std::vector<nlohmann::ordered_json> rows = test::parseJsonLines(run.out);
    // The loop indexes results and paths by row number, so a missing or extra row has to end the
    // test here.
    ASSERT_EQ(rows.size(), paths.size()) << run.err;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(paths[r]);
        EXPECT_EQ(rows[r]["format"], "xy");
        // The JSON's exact fields have to read back as the very double the library computed; a
        // tolerance would hide a difference between the two ways of reading.
        EXPECT_TRUE(test::sameBits(rows[r]["score_exact"].get<double>(), results[r].score));
        EXPECT_TRUE(test::sameBits(rows[r]["mean_exact"].get<double>(), results[r].mean));
        // The single-file tool is run once per path, so only a sample is compared with it: rows 0,
        // 8, 16 and so on, plus each path containing "auto_".
        if (r % 8 == 0 || paths[r].find("auto_") != std::string::npos) {
            const test::RunResult line = test::runTool({paths[r]});
            EXPECT_EQ(line.status, 0);
            EXPECT_EQ(line.out, resultLine(paths[r], results[r], false) + "\n");
        }
    }

    test::TempDir dir;
    std::string spaced;
    // 150 lines of 8,001 bytes make 1,200,150 bytes of white space. Each line stays under the
    // 65,536-byte line limit and the count under the 200 header lines, so neither limit refuses
    // the file and only the total length is unusual.
    for (int i = 0; i < 150; ++i) {
        spaced += std::string(8000, ' ') + "\n";
    }
    const std::string csv = dir.write("spaced.csv", spaced + test::readFile(formats("surface_header.csv")));
    const nlohmann::json row =
        nlohmann::json::parse(test::runBatchTool({"--quiet", "--format", "jsonl", csv}).out);
    EXPECT_EQ(row["format"], "text");
    // The score field carries the six printed digits, so comparing it with this literal is exact;
    // the unrounded value is in score_exact.
    EXPECT_EQ(row["score"], 0.803874);
}

// Inputs that would cost memory in proportion to what they hold, or declare:
// read or refused under an address-space limit well below that. The limit
// means nothing to a sanitizer's or an emulator's run.
#if !defined(__SANITIZE_ADDRESS__) && !defined(NUVEK_TESTS_EMULATED)
TEST(BatchFormats, LargeInputsInBoundedMemory) {
    test::TempDir dir;
    // A surface of 40,000 rows of 1,000 float heights (160 MB inflated), one row read.
    test::X3pContent surface;
    surface.feature = "SUR";
    surface.sizeX = 1000;
    surface.sizeY = 40'000;
    // An incremental axis stores no x values, only the step of 1e-5 m. Each point is then a single
    // 4-byte height: 1,000 x 40,000 x 4 = 160,000,000 bytes.
    surface.cx = {'I', '\0', 1e-5, 0.0};
    surface.cz = {'A', 'F', 1.0, 0.0};
    surface.points.reserve(surface.sizeX * surface.sizeY * 4);
    for (std::uint64_t i = 0; i < surface.sizeX * surface.sizeY; ++i) {
        // Heights repeat every 1,000 points, the width of a row, so each row is the same ramp from
        // 0 to 0.000999 m.
        test::appendFloat(surface.points, static_cast<float>(i % 1000) * 1e-6f);
    }
    // One validity bit per point, all set: 40,000,000 / 8 = 5,000,000 bytes. Both dimensions are
    // multiples of 8, so no bits are left over.
    surface.validBits = std::string(surface.sizeX * surface.sizeY / 8, '\xFF');
    const std::string checked = (dir.path() / "checked.x3p").string();
    test::writeX3p(checked, surface);
    // The second archive has the same surface without a checksum for its points, so reading is
    // tried both with and without one to verify. The two scores have to agree.
    surface.pointChecksum = false;
    const std::string unchecked = (dir.path() / "unchecked.x3p").string();
    test::writeX3p(unchecked, surface);
    // clear alone keeps the capacity; shrink_to_fit asks for the 160 MB back before the next large
    // buffer is built in the test's own process.
    surface.points.clear();
    surface.points.shrink_to_fit();
    // A surface that declares 250 million points and holds 8 bytes.
    test::X3pContent declared;
    declared.feature = "SUR";
    // 6,250 x 40,000 is 250,000,000 points, and at 8 bytes each that is the 2000000000 in the
    // expected message. A reader that allocated by the declared size would hit the limit before it
    // could report the mismatch.
    declared.sizeX = 6250;
    declared.sizeY = 40'000;
    declared.cx = {'I', '\0', 1e-5, 0.0};
    test::appendDouble(declared.points, 1.0);
    const std::string lying = (dir.path() / "declared.x3p").string();
    test::writeX3p(lying, declared);
    // 104,857,600 commas without a line break. Only a reader that gives up at its line limit gets
    // past them without holding the whole line, or splitting it into as many empty fields.
    std::string commas(std::size_t{100} << 20, ',');
    const std::string wide = dir.write("wide.csv", commas + "\n0,1\n10,2\n");
    commas.clear();
    commas.shrink_to_fit();

    test::RunSetup limited;
    // 209,715,200 bytes for the whole process, its code and libraries included. The surface's 40
    // million heights held as doubles would alone take 320 MB.
    limited.addressSpace = std::size_t{200} << 20;
    // /dev/zero has no end, so a reader that waited for one would run until this limit stopped it.
    limited.timeLimit = 60;
    // One job keeps the files from being in memory together. Row 39999 is the last of 40,000
    // counted from 0, so the reader has to get through all the data before it and still keep only
    // one row.
    const test::RunResult run =
        test::runProgram(NUVEK_BATCH_BINARY,
                         {"--quiet", "--format", "jsonl", "--jobs", "1", "--units", "mm", "--row", "39999",
                          checked, unchecked, lying, wide, "/dev/zero"},
                         limited);
    const std::vector<nlohmann::ordered_json> rows = test::parseJsonLines(run.out);
    ASSERT_EQ(rows.size(), 5u) << run.err;
    EXPECT_EQ(rows[0]["status"], "scored") << rows[0];
    // 1,000 samples is the width of one row, which shows that the rest of the surface did not
    // enter the profile.
    EXPECT_EQ(rows[0]["samples"], 1000);
    EXPECT_EQ(rows[1]["score_exact"], rows[0]["score_exact"]);
    EXPECT_EQ(rows[2]["message"],
              "X3P file " + lying +
                  " has point data of 8 bytes in bindata/data.bin, where MatrixDimension and "
                  "the data types need 2000000000");
    EXPECT_EQ(rows[3]["message"], "Profile file " + wide +
                                      " has a line 1 longer than 65536 bytes before its "
                                      "first row of numbers");
    EXPECT_EQ(rows[4]["message"], "Profile file /dev/zero is not a text of rows: line 1 holds a NUL byte");
}
#endif

// Checks how --columns, the count line and auto detection act on text files. The three-column file
// is read twice, with columns 2 and 3 chosen and then with nothing chosen, and gives different
// results.
TEST(BatchFormats, ReadingOptionsBesideTheOutputFormat) {
    // --format twice: once for the input, once for the rows.
    const test::BatchRun run =
        test::runBatchTool({"--quiet", "--format", "text", "--format", "jsonl", "--columns", "2,3",
                            formats("surface_three_columns.txt"), formats("surface_count_wrong.csv")});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<nlohmann::ordered_json> rows = test::parseJsonLines(run.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["format"], "text");
    EXPECT_EQ(rows[0]["score"], 0.803874);
    // The columns apply to every file: this one has two.
    EXPECT_EQ(rows[1]["message"], "Profile file " + formats("surface_count_wrong.csv") +
                                      " has no column \"3\": its columns are 1, 2");

    const test::BatchRun counted =
        test::runBatchTool({"--quiet", "--format", "jsonl", formats("surface_count_wrong.csv")});
    // A count line that disagrees with the rows is a warning and not a refusal, so the exit status
    // stays 0.
    EXPECT_EQ(counted.status, 0);
    const nlohmann::json row = nlohmann::json::parse(counted.out);
    EXPECT_EQ(row["warning"], "the header's count line says 599 rows, but 600 were read");
    EXPECT_EQ(row["units"], "um");

    const test::BatchRun auto3 =
        test::runBatchTool({"--quiet", "--uneven", "score", formats("surface_three_columns.txt")});
    // With no format or columns given, auto takes the same file as xy. The x values it then uses
    // are uneven, and only --uneven score lets the file through.
    EXPECT_NE(auto3.out.find("profile x values are not evenly spaced"), std::string::npos);
    // The end of the TSV row: format xy followed by four empty fields, the first of them the
    // units, since bare pairs declare none.
    EXPECT_NE(auto3.out.find("\txy\t\t\t\t\n"), std::string::npos);
}

// --strict: every reading warning is a refusal; a file read without one is
// scored as ever.
TEST(BatchFormats, StrictRefusesWhatWouldBeReadWithAWarning) {
    test::TempDir dir;
    const std::string wrongSum = surfaceX3p(dir, "wrong.x3p", true);
    // The first two files are scored with a warning in ordinary reading. --units um is needed for
    // the X3P file, whose lengths are in metres.
    const test::BatchRun run =
        test::runBatchTool({"--quiet", "--strict", "--units", "um", formats("surface_count_wrong.csv"),
                            wrongSum, formats("surface_header.csv")});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<Row> rows = rowsOf(run.out);
    ASSERT_EQ(rows.size(), 3u);
    // The refusal carries the warning's own text after "is refused in strict reading: ", so
    // rewording a warning changes this message too.
    EXPECT_EQ(rows[0].message,
              "Profile file " + formats("surface_count_wrong.csv") +
                  " is refused in strict reading: the header's count line says 599 rows, but "
                  "600 were read");
    EXPECT_EQ(rows[1].message, "Profile file " + wrongSum +
                                   " is refused in strict reading: main.xml's checksum " +
                                   std::string(32, 'f') + " in md5checksum.hex does not match; read anyway");
    EXPECT_EQ(rows[2].status, "scored");
    EXPECT_EQ(rows[2].score, "0.803874");
}

// Uneven x: refused unless --uneven says what to do; score gives nuvek's line,
// resample the score of the resampled profile, and the row says so.
TEST(BatchFormats, UnevenXRefusedScoredOrResampled) {
    const std::string slipped = fixture("uneven/slipped.prof");
    // Pairs are counted from 1 in the message: pair 201 is 200 steps after the first, where the
    // grid has x = 20 and the file has 20.07.
    const test::BatchRun refused = test::runBatchTool({"--quiet", "--format", "jsonl", slipped});
    EXPECT_EQ(refused.status, 1) << refused.err;
    const nlohmann::json refusal = nlohmann::json::parse(refused.out);
    EXPECT_EQ(refusal["status"], "refused");
    EXPECT_EQ(refusal["message"], "Profile file " + slipped +
                                      " has x values that are not evenly spaced: pair 201 has x = 20.07, "
                                      "the grid's x is 20");

    const test::BatchRun scored =
        test::runBatchTool({"--quiet", "--format", "jsonl", "--uneven", "score", slipped});
    EXPECT_EQ(scored.status, 0) << scored.err;
    const nlohmann::json asNuvek = nlohmann::json::parse(scored.out);
    const test::RunResult line = test::runTool({slipped});
    // nuvek's line ends with the mean and then the score, each to six digits. They are rebuilt
    // here from the batch's exact values, so the two programs are compared without fixed numbers.
    EXPECT_NE(line.out.find("\t" + sixDigits(asNuvek["mean_exact"].get<double>()) + "\t" +
                            sixDigits(asNuvek["score_exact"].get<double>()) + "\n"),
              std::string::npos)
        << line.out;
    // The same warning text appears in both programs: in the JSON field here, and after "Warning:
    // " on nuvek's error stream.
    EXPECT_NE(line.err.find("Warning: " + asNuvek["warning"].get<std::string>() + "\n"), std::string::npos);

    const test::BatchRun resampled =
        test::runBatchTool({"--quiet", "--format", "jsonl", "--uneven", "resample", slipped});
    EXPECT_EQ(resampled.status, 0) << resampled.err;
    const nlohmann::json row = nlohmann::json::parse(resampled.out);
    ReadOptions options;
    options.uneven = UnevenX::Resample;
    // The expected score comes from the library with the same option, so the batch is held to the
    // library's resampling and not to a recorded number.
    const ScoreResult expected = score(loadProfile(slipped, options), AnalysisOptions{});
    EXPECT_EQ(row["score_exact"].get<double>(), expected.score);
    // Guards against resample being accepted but ignored: on this file the two treatments have to
    // give different scores.
    EXPECT_NE(row["score_exact"], asNuvek["score_exact"]);
    EXPECT_EQ(row["warning"],
              asNuvek["warning"].get<std::string>() + "; resampled linearly onto the even grid");

    // Choosing what to do with uneven x does not lift --strict. Resampling still comes with a
    // warning, and in strict reading that refuses the file.
    const test::BatchRun strict =
        test::runBatchTool({"--quiet", "--strict", "--uneven", "resample", slipped});
    EXPECT_EQ(strict.status, 1);
    // Refusing is what happens when --uneven is left out; it is not a value of the option, so
    // naming it is a usage error with status 2.
    const test::BatchRun wrong = test::runBatchTool({"--uneven", "refuse", slipped});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("--uneven: \"refuse\" is none of score|resample"), std::string::npos)
        << wrong.err;
}

// A stylus export whose x are its stated 0.15625 grid written to one decimal
// is scored without a warning, on the grid of its first and last x; one
// whose x leave the stated grid is refused.
TEST(BatchFormats, StylusXRoundedOnTheirStatedGridAreEven) {
    const std::string rounded = formats("stylus_rounded_x.csv");
    const std::string slipped = formats("stylus_rounded_x_slipped.csv");
    const test::BatchRun run = test::runBatchTool({"--quiet", "--format", "jsonl", rounded, slipped});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<nlohmann::ordered_json> rows = test::parseJsonLines(run.out);
    ASSERT_EQ(rows.size(), 2u) << run.out;
    EXPECT_EQ(rows[0]["status"], "scored");
    EXPECT_EQ(rows[0]["warning"], "");
    // The step comes from the ends as written. 600 steps of 0.15625 reach 93.75, which is 93.8 to
    // one decimal, so the grid scored on has a step of 93.8 / 600 = 0.156333 and not the stated
    // 0.15625.
    const ScoreResult expected =
        score(Profile(test::stylusHeights(test::readFile(rounded)), 93.8 / 600.0, 0.0), AnalysisOptions{});
    EXPECT_EQ(rows[0]["score_exact"].get<double>(), expected.score);
    EXPECT_EQ(rows[0]["mean_exact"].get<double>(), expected.mean);
    EXPECT_EQ(rows[1]["status"], "refused");
    // Pair 301 is 300 steps in: 300 x 93.8 / 600 = 46.9. Rounding to one decimal moves an x by at
    // most 0.05, so 47, off by 0.1, cannot come from rounding.
    EXPECT_EQ(rows[1]["message"], "Profile file " + slipped +
                                      " has x values that are not evenly spaced: pair 301 has x = 47, the "
                                      "grid's x is 46.9");
}

// --file-units: the unit of numbers a file does not declare; with --units they
// are converted as a file that declares it would be. The units column says the
// unit was given.
TEST(BatchFormats, FileUnitsGiveTheUnitAFileDoesNotDeclare) {
    // The three files cover a unit that is missing, one that agrees with --file-units and one that
    // contradicts it. A contradiction is refused; the declared unit does not quietly win.
    const test::BatchRun run = test::runBatchTool({"--quiet", "--format", "jsonl", "--file-units", "mm",
                                                   "--units", "um", formats("surface_no_units.csv"),
                                                   formats("surface_mm.csv"), formats("surface_um.csv")});
    const std::vector<nlohmann::ordered_json> rows = test::parseJsonLines(run.out);
    ASSERT_EQ(rows.size(), 3u) << run.err;
    EXPECT_EQ(rows[0]["units"], "um (given)");
    EXPECT_EQ(rows[0]["score_exact"], rows[1]["score_exact"]);  // the same numbers, declared in mm
    EXPECT_EQ(rows[1]["units"], "um");
    EXPECT_EQ(rows[2]["message"],
              "--file-units mm gives its x in mm, and " + formats("surface_um.csv") + " declares um");
    // Two units give x and heights separately, in that order. Without --units nothing is
    // converted, and the column shows both as "mm/um".
    const nlohmann::json mixed =
        nlohmann::json::parse(test::runBatchTool({"--quiet", "--format", "jsonl", "--file-units", "mm,um",
                                                  formats("surface_no_units.csv")})
                                  .out);
    EXPECT_EQ(mixed["units"], "mm/um (given)");
    // The file "a" need not exist: a wrong option value ends the run with status 2, while a
    // refused file gives 1.
    EXPECT_EQ(test::runBatchTool({"--file-units", "mm,inch", "a"}).status, 2);
}

TEST(BatchFormats, WrongReadingOptionsAreUsageErrors) {
    // Each list begins with the option at fault, so args[0] also serves as the expected start of
    // the message. The first list names its type so that the type of the whole braced list can be
    // deduced.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--format", "csvx", "a"},
                                                 {"--units", "inch", "a"},
                                                 {"--columns", "1", "a"},
                                                 {"--row", "-1", "a"},
                                                 {"--row", "1x", "a"},
                                                 {"--columns", "0,2", "a"},
                                                 {"--delimiter", "|", "a"}}) {
        const test::BatchRun run = test::runBatchTool(args);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(run.err.rfind("nuvek-batch: " + args[0], 0), 0u) << run.err;
        // Nothing is printed on standard output, not even a table header, so a usage error cannot
        // be taken for a run without results.
        EXPECT_EQ(run.out, "");
    }
}
#endif

#if defined(NUVEK_EXPLAIN_BINARY)
// Runs nuvek-explain with the default setup and returns its status, output and error text for the
// tests below.
test::RunResult explain(const std::vector<std::string>& args) {
    return test::runProgram(NUVEK_EXPLAIN_BINARY, args);
}

TEST(ExplainFormats, TheSummaryAndTheJsonSayWhatWasRead) {
    const test::RunResult run = explain({formats("surface_count_wrong.csv"), "--top", "1"});
    EXPECT_EQ(run.status, 0);
    // The whole error stream is compared, so any further warning would fail the test.
    EXPECT_EQ(run.err, "Warning: the header's count line says 599 rows, but 600 were read\n");
    EXPECT_NE(run.out.find("\nread: format text; encoding UTF-8; delimiter comma; header lines 2; columns 2; "
                           "x column 1; height column 2; count line 599; units x um, heights um; "
                           "conversion none, lengths as written\n"),
              std::string::npos)
        << run.out;

    test::TempDir dir;
    const std::string out = (dir.path() / "out.json").string();
    const std::string x3p = surfaceX3p(dir, "surface.x3p");
    // The JSON file is read right after this, so a failed run has to end the test instead of
    // leaving the parse to fail on missing output.
    ASSERT_EQ(explain({x3p, "--units", "um", "--json", out}).status, 0);
    const nlohmann::json doc = nlohmann::json::parse(test::readFile(out));
    EXPECT_EQ(doc["read"]["format"], "x3p");
    EXPECT_EQ(doc["read"]["conversion"], "to um");
    EXPECT_EQ(doc["read"]["feature_type"], "PRF");
    // The dot is part of the key's name and not a path into a nested object.
    EXPECT_EQ(doc["read"]["main.xml_checksum"], "MD5 matches");
    // A clean reading still writes the key, with an empty array, so a consumer need not test
    // whether it is there.
    EXPECT_EQ(doc["read"]["warnings"], nlohmann::json::array());

    const std::string page = (dir.path() / "page.html").string();
    // Without --units the lengths stay as written and this export is long enough to explain; the
    // batch test above converts it to mm and finds it too short.
    ASSERT_EQ(explain({formats("stylus_export.csv"), "--html", page}).status, 0);
    EXPECT_NE(test::readFile(page).find("Read: format dektak; "), std::string::npos);
}

TEST(ExplainFormats, StylusXRoundedOnTheirStatedGridAreEven) {
    const test::RunResult rounded = explain({formats("stylus_rounded_x.csv"), "--top", "1"});
    EXPECT_EQ(rounded.status, 0);
    EXPECT_EQ(rounded.err, "");
    const ScoreResult expected = score(
        Profile(test::stylusHeights(test::readFile(formats("stylus_rounded_x.csv"))), 93.8 / 600.0, 0.0),
        AnalysisOptions{});
    // The explanation is held to the same library score as the batch, here through the six digits
    // it prints.
    EXPECT_NE(rounded.out.find(sixDigits(expected.score)), std::string::npos) << rounded.out;
    const std::string slipped = formats("stylus_rounded_x_slipped.csv");
    const test::RunResult refused = explain({slipped});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Exception: Profile file " + slipped +
                               " has x values that are not evenly spaced: pair 301 has x = 47, the grid's x "
                               "is 46.9\n");
    // The uneven file is refused only by default; told to score it on the assumed grid, the
    // program succeeds.
    EXPECT_EQ(explain({slipped, "--uneven", "score"}).status, 0);
}

TEST(ExplainFormats, RefusalsOfTheReaders) {
    test::TempDir dir;
    const std::string x3p = surfaceX3p(dir, "surface.x3p");
    // Arguments of one run and the complete error text expected from it; the file comes first in
    // args and labels a failure.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // In turn: an X3P file without a chosen unit, a conversion from a unit the file does not
    // declare, a text file forced to be read as X3P, and a column name missing from the header.
    // All are valid usage, so they end with status 1 and not 2.
    const std::vector<Case> cases{
        {{x3p},
         "Exception: Profile file " + x3p +
             " is an X3P file, whose lengths are in metres: choose the unit to score in with --units "
             "(--units mm, for example)\n"},
        {{formats("surface_no_units.csv"), "--units", "nm"},
         "Exception: --units nm needs a file that declares its units, and " +
             formats("surface_no_units.csv") + " declares none for its x or its heights\n"},
        {{formats("surface_header.csv"), "--format", "x3p", "--units", "mm"},
         "Exception: X3P file " + formats("surface_header.csv") +
             " is not a complete zip archive (Not a zip archive)\n"},
        {{formats("surface_header.csv"), "--columns", "x,depth"},
         "Exception: Profile file " + formats("surface_header.csv") +
             " has no column \"depth\": its columns are 1 \"x (um)\", 2 \"height (um)\"\n"},
    };
    for (const Case& c : cases) {
        const test::RunResult run = explain(c.args);
        EXPECT_EQ(run.status, 1) << c.args[0];
        EXPECT_EQ(run.err, c.err);
        // A refusal leaves standard output empty, so no partial explanation is printed before the
        // error.
        EXPECT_EQ(run.out, "");
    }
    // The file refused in the second case above is accepted once --file-units supplies its unit,
    // and the summary says that the unit was given and not declared.
    const test::RunResult given =
        explain({formats("surface_no_units.csv"), "--file-units", "mm", "--units", "um"});
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_NE(given.out.find("units x mm, heights mm, given for the file; conversion to um"),
              std::string::npos)
        << given.out;
    const test::RunResult strict = explain({formats("surface_count_wrong.csv"), "--strict"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.err, "Exception: Profile file " + formats("surface_count_wrong.csv") +
                              " is refused in strict reading: the header's count line says 599 rows, but 600 "
                              "were read\n");
    // --strict alone refuses nothing: a file read without a warning is explained as usual.
    EXPECT_EQ(explain({formats("surface_header.csv"), "--strict"}).status, 0);
    const test::RunResult usage = explain({formats("surface_header.csv"), "--units", "furlong"});
    EXPECT_EQ(usage.status, 2);
    // Usage errors begin with the program's name and the option, while refusals of a file begin
    // with "Exception: ".
    EXPECT_EQ(usage.err.rfind("nuvek-explain: --units", 0), 0u) << usage.err;
}
#endif

}  // namespace
}  // namespace nuvek
