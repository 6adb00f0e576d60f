/*
 * Runs the built nuvek program as a separate process and compares its standard output, standard
 * error and exit status with exact texts. A table of cases covers usage, version and refusals; the
 * tests after it compare two runs with each other, such as a file against standard input, so that
 * the scores themselves need not be written here. Input comes from fixtures or from files written
 * into a temporary folder. Warnings are expected ahead of any refusal, and a refused run leaves
 * standard output empty.
 */
#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TestSupport.h"

namespace nuvek {
namespace {

using test::fixture;
using test::runTool;

// Compared whole where the usage is the entire output, and as a prefix for the help text, so a
// change to the tool's usage line has to be made here too.
const std::string kUsage = "Usage: nuvek profilefilepath [--threshold]\n";

struct CliCase {
    const char* name;
    // The arguments after the program name; an empty list runs the tool bare, while {""} passes
    // one empty argument.
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of CliCase.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.name;
}

class CliCases : public ::testing::TestWithParam<CliCase> {};

// All three results are compared in full, so an extra warning or a stray line end fails the case
// as surely as a wrong message.
TEST_P(CliCases, PrintExactlyThisAndExit) {
    const CliCase& c = GetParam();
    const test::RunResult run = runTool(c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
}

// The form in which a refusal reaches standard error; the line end is part of it, which lets tests
// append it directly after an expected warning.
std::string refused(const std::string& message) {
    return "Exception: " + message + "\n";
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits. Usage errors print on standard output and leave standard error empty; refusals do the
// reverse. Both end with 255. An option counts as one only when it stands alone, hence
// {"--version", "--threshold"} tries to open a file called --version.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliCases,
    ::testing::Values(
        CliCase{"NoArguments", {}, kUsage, "", 255},
        CliCase{"ThreeArguments", {"a.prof", "--threshold", "x"}, kUsage, "", 255},
        CliCase{"Version", {"--version"}, "NUVEK version 1.0.4\n", "", 0},
        CliCase{"VersionWithSecondArgumentIsAPath",
                {"--version", "--threshold"},
                "",
                refused("Could not open profile file: --version"),
                255},
        CliCase{"OtherCapitalsAreAPath",
                {"--Version"},
                "",
                refused("Could not open profile file: --Version"),
                255},
        CliCase{"ThresholdAloneIsAPath",
                {"--threshold"},
                "",
                refused("Could not open profile file: --threshold"),
                255},
        CliCase{"EmptyPath", {""}, "", refused("Could not open profile file: "), 255},
        CliCase{"MissingFile",
                {"no/such/file.prof"},
                "",
                refused("Could not open profile file: no/such/file.prof"),
                255},
        CliCase{"DirectoryAsPath",
                {fixture("golden")},
                "",
                refused("Could not read profile file: " + fixture("golden")),
                255},
        CliCase{"SinglePair",
                {fixture("single_pair.prof")},
                "",
                refused("Profile needs at least 2 samples, found 1"),
                255},
        CliCase{"EqualX",
                {fixture("equal_x.prof")},
                "",
                refused("Profile x spacing must be a positive number, found 0"),
                255},
        CliCase{"DecreasingX",
                {fixture("decreasing_x.prof")},
                "",
                refused("Profile x spacing must be a positive number, found -0.09999999999999999"),
                255},
        CliCase{"ExtentExactlyTheMargin",
                {fixture("extent_exactly_margin.prof")},
                "",
                refused("Profile is too short: its x extent 5 is not larger than the edge margin 5"),
                255},
        CliCase{"ExtentJustAboveTheMargin",
                {fixture("extent_just_above_margin.prof"), "--threshold"},
                "",
                refused("Profile is too short: its x extent 5.000000000000001 is not larger than the edge "
                        "margin 5"),
                255},
        CliCase{"HeightBeyondSinglePrecision",
                {fixture("height_beyond_float.prof")},
                "",
                refused("Profile height at pair 77 is not a finite number"),
                255},
        CliCase{"NanHeight",
                {fixture("height_nan.prof")},
                "",
                refused("Profile height at pair 10 is not a finite number"),
                255},
        CliCase{"InfiniteHeight",
                {fixture("height_inf.prof")},
                "",
                refused("Profile height at pair 600 is not a finite number"),
                255}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cli, ResultLineHasTwoTabsOrThreeWhenThresholded) {
    const std::string path = fixture("small_surface.prof");
    const test::RunResult plain = runTool({path});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    ASSERT_EQ(plain.out.rfind(path + "\t", 0), 0u) << plain.out;
    // One tab after the path and one between two further fields; --threshold adds a third tab and
    // the word thresholded.
    EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\t'), 2);
    EXPECT_EQ(plain.out.back(), '\n');

    const test::RunResult thresholded = runTool({path, "--threshold"});
    EXPECT_EQ(thresholded.status, 0);
    EXPECT_EQ(std::count(thresholded.out.begin(), thresholded.out.end(), '\t'), 3);
    EXPECT_TRUE(thresholded.out.ends_with("\tthresholded\n")) << thresholded.out;

    // An empty second argument is ignored without a word.
    const test::RunResult empty = runTool({path, ""});
    EXPECT_EQ(empty.out, plain.out);
    EXPECT_EQ(empty.err, "");
    EXPECT_EQ(empty.status, 0);
}

// The second argument must match --threshold to the letter: other capitals, a shortened form and
// even a trailing blank are ignored. The result must then equal that of a run without the
// argument, which shows that no thresholding took place.
TEST(Cli, OtherSecondArgumentIsIgnoredWithAWarning) {
    const std::string path = fixture("small_surface.prof");
    const test::RunResult plain = runTool({path});
    for (const std::string other : {"--Threshold", "--thresh", "-t", "threshold", "--threshold ", "a b"}) {
        const test::RunResult ignored = runTool({path, other});
        EXPECT_EQ(ignored.out, plain.out) << other;
        EXPECT_EQ(ignored.err,
                  "Warning: ignored the second argument \"" + other + "\": only --threshold is understood\n");
        EXPECT_EQ(ignored.status, 0);
    }
    // The warning comes first, before whatever the run itself reports.
    const test::RunResult refused = runTool({"no/such/file.prof", "-t"});
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "Warning: ignored the second argument \"-t\": only --threshold is understood\n"
              "Exception: Could not open profile file: no/such/file.prof\n");
    EXPECT_EQ(refused.status, 255);
}

TEST(Cli, HelpPrintsTheUsageLineAndWhatTheToolDoes) {
    const test::RunResult help = runTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // The help begins with the same usage line that a run without arguments prints, but ends with
    // status 0 instead of 255.
    ASSERT_TRUE(help.out.starts_with(kUsage)) << help.out;
    EXPECT_TRUE(help.out.ends_with("\n"));
    // A few key words are looked for instead of the whole text, so the help may be reworded as
    // long as it still mentions these.
    for (const char* mentioned : {"standard input", "thresholded", "255", "man nuvek", "nuvek-batch"}) {
        EXPECT_NE(help.out.find(mentioned), std::string::npos) << mentioned;
    }
    const test::RunResult shortForm = runTool({"-h"});
    EXPECT_EQ(shortForm.out, help.out);
    EXPECT_EQ(shortForm.err, "");
    EXPECT_EQ(shortForm.status, 0);

    // Only alone: with a second argument, as with --version, it is a path.
    const test::RunResult withSecond = runTool({"--help", "--threshold"});
    EXPECT_EQ(withSecond.out, "");
    EXPECT_EQ(withSecond.err, refused("Could not open profile file: --help"));
    EXPECT_EQ(withSecond.status, 255);
}

// A leading ./ makes each name a path, so the tool neither prints its help for it nor reads
// standard input.
TEST(Cli, FilesNamedLikeOptionsAreScoredThroughTheirFolder) {
    test::TempDir dir;
    const std::string content = test::readFile(fixture("small_surface.prof"));
    dir.write("--help", content);
    dir.write("-h", content);
    dir.write("-", content);
    // Everything from the first tab on. The path at the front differs between the runs, so it is
    // cut off before results are compared.
    const std::string numbers =
        runTool({fixture("small_surface.prof")}).out.substr(fixture("small_surface.prof").size());
    test::RunSetup inDir;
    // The child starts in the temporary folder, which is what makes the relative paths below
    // resolve to the files just written.
    inDir.directory = dir.path().string();
    for (const std::string path : {"./--help", "./-h", "./-"}) {
        const test::RunResult run = runTool({path}, inDir);
        EXPECT_EQ(run.out, path + numbers);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
}

// Each fixture is run by path first, and that run is the reference for the runs with a dash. The
// set mixes plain scoring, thresholding, a reading that stops early and a refusal, so warnings and
// refusals have to agree as well as scores.
TEST(Cli, DashReadsTheProfileFromStandardInput) {
    struct Case {
        std::string fixture;
        std::vector<std::string> more;
    };
    for (const Case& c :
         {Case{"small_surface.prof", {}}, Case{"small_surface.prof", {"--threshold"}},
          Case{"stops_at_word.prof", {}}, Case{"single_pair.prof", {}}, Case{"golden/fmt_crlf.prof", {}}}) {
        const std::string path = fixture(c.fixture);
        std::vector<std::string> byPath = {path};
        std::vector<std::string> byDash = {"-"};
        byPath.insert(byPath.end(), c.more.begin(), c.more.end());
        byDash.insert(byDash.end(), c.more.begin(), c.more.end());
        const test::RunResult asFile = runTool(byPath);
        // The same line with "-" as the path, the same warnings and refusals.
        const std::string_view fileOut = asFile.out;
        // Standard input is tried both as a redirected file and as a pipe, because a pipe cannot
        // be sought and may deliver its bytes in portions.
        for (const test::RunSetup& input :
             {test::RunSetup::fromFile(path), test::RunSetup::fromPipe(test::readFile(path))}) {
            const test::RunResult run = runTool(byDash, input);
            const std::string_view dashOut = run.out;
            // A refused profile, such as the single pair, has no result line to compare; its
            // message and status are still checked below.
            if (fileOut.empty()) {
                EXPECT_EQ(dashOut, "") << c.fixture;
            } else {
                EXPECT_TRUE(dashOut.starts_with("-\t")) << dashOut;
                // Dropping the dash on one side and the path on the other leaves the tab and the
                // fields, which must be identical.
                EXPECT_EQ(dashOut.substr(1), fileOut.substr(path.size())) << c.fixture;
            }
            EXPECT_EQ(run.err, asFile.err) << c.fixture;
            EXPECT_EQ(run.status, asFile.status) << c.fixture;
        }
    }
}

// An empty input and a closed one are told apart: the first can be read and yields 0 samples, the
// second cannot be read at all.
TEST(Cli, DashWithoutAnInputIsARefusal) {
    const test::RunResult empty = runTool({"-"}, test::RunSetup::fromPipe(""));
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, refused("Profile needs at least 2 samples, found 0"));
    EXPECT_EQ(empty.status, 255);

    test::RunSetup closed;
    closed.input = test::RunSetup::Input::Closed;
    const test::RunResult none = runTool({"-"}, closed);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, refused("Could not read profile file: -"));
    EXPECT_EQ(none.status, 255);
}

// The lines of small_surface.prof (x = 0, 0.05, ..., 29.95) changed by `edit`.
std::string editedSurface(const std::function<void(std::vector<std::string>&)>& edit) {
    // The lines are split without their line ends, so an edit can erase, insert or swap whole
    // elements; one line end is put back after each when the text is joined again.
    std::istringstream in(test::readFile(fixture("small_surface.prof")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    edit(lines);
    std::string content;
    for (const std::string& line : lines) {
        content += line + "\n";
    }
    return content;
}

TEST(Cli, UnevenXWarnsOnceAndStillScores) {
    struct Case {
        const char* name;
        std::function<void(std::vector<std::string>&)> edit;
        std::string warning;
    };
    // The expected x comes from an even grid between the first and the last x. Removing one of 600
    // lines leaves 598 steps over 29.95, and 149 of those steps give 7.4625 where pair 150 has
    // 7.5. Duplicating a line gives 600 steps, so pair 101 is expected at 100 * 29.95 / 600, about
    // 4.9917. A swap keeps the count and thereby the grid, so its expected value is the untouched
    // 14.95. Pairs are counted from 1, vector indices from 0.
    const std::vector<Case> cases = {
        {"SampleRemoved", [](auto& l) { l.erase(l.begin() + 149); },
         "pair 150 has x = 7.5, expected 7.462458193979933"},
        {"LineDuplicated", [](auto& l) { l.insert(l.begin() + 99, l[99]); },
         "pair 101 has x = 4.95, expected 4.991666666666666"},
        // Past the middle the stretched grid drifts half a spacing before the duplicate.
        {"LineDuplicatedLate", [](auto& l) { l.insert(l.begin() + 449, l[449]); },
         "pair 301 has x = 15, expected 14.975"},
        {"TwoLinesSwapped", [](auto& l) { std::swap(l[299], l[300]); },
         "pair 300 has x = 15, expected 14.95"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.write(std::string(c.name) + ".prof", editedSurface(c.edit));
        const test::RunResult run = runTool({path});
        // The comparison is with the whole of standard error, so a second warning for a later pair
        // would fail here.
        EXPECT_EQ(run.err, "Warning: profile x values are not evenly spaced: " + c.warning + "\n") << c.name;
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_TRUE(run.out.starts_with(path + "\t")) << c.name;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\t'), 2) << c.name;
    }
    // Before a refusal the warning still comes first.
    const std::string swappedEnds = dir.write("ends.prof", "0 1\n2 1\n1 1\n");
    EXPECT_EQ(runTool({swappedEnds}).err,
              "Warning: profile x values are not evenly spaced: pair 2 has x = 2, expected 0.5\n"
              "Exception: Profile is too short: its x extent 1 is not larger than the edge margin 5\n");
}

// Equal or decreasing x values are still evenly spaced, so those fixtures must be refused for
// their spacing without this warning. The exit status is not checked, since some of these files
// are refused.
TEST(Cli, EvenlySpacedFilesGiveNoWarning) {
    std::vector<std::string> files = {fixture("small_surface.prof"), fixture("decreasing_x.prof"),
                                      fixture("equal_x.prof"), fixture("extent_just_above_margin.prof")};
    for (const auto& entry : std::filesystem::directory_iterator(fixture("golden"))) {
        if (entry.path().extension() == ".prof") {
            files.push_back(entry.path().string());
        }
    }
    for (const std::string& file : files) {
        const test::RunResult run = runTool({file});
        EXPECT_EQ(run.err.find("not evenly spaced"), std::string::npos) << file << ": " << run.err;
    }
}

TEST(Cli, EarlyStopWarnsAndScoresThePairsBefore) {
    const test::RunResult run = runTool({fixture("stops_at_word.prof")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "Warning: profile reading stopped at line 302: kept 300 pairs, ignored the rest of the file\n");
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\t'), 2);
}

// A file that the companion programs read (a header, commas, a stylus
// export, X3P) is refused as ever, with one more line that names them.
TEST(Cli, AnExportNuvekRefusesNamesTheProgramsThatReadIt) {
    const std::string stopped =
        "Warning: profile reading stopped at line 1: kept 0 pairs, ignored the rest of the file\n";
    for (const auto& [name, format] :
         {std::pair{"surface_header.csv", "text"}, std::pair{"surface_unclear.csv", "text"},
          std::pair{"stylus_export.csv", "dektak"}}) {
        const std::string path = fixture(std::string("formats/") + name);
        const test::RunResult run = runTool({path});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, "");
        // Three lines in a fixed order: where reading stopped, which programs read the format,
        // then the refusal. The hint changes neither the status nor the empty standard output.
        EXPECT_EQ(run.err, stopped + "Warning: " + path + " is read as " + format +
                               " by nuvek-batch and nuvek-explain; nuvek reads only x y pairs\n" +
                               refused("Profile needs at least 2 samples, found 0"));
    }
    // Files they refuse too, as nuvek does, get no such line.
    for (const char* name : {"formats/header_only.txt", "batch/refused_too_short.prof"}) {
        EXPECT_EQ(runTool({fixture(name)}).err.find("nuvek-batch"), std::string::npos) << name;
    }
}

TEST(Cli, Utf8PathsArePassedThrough) {
#if defined(_WIN32)
    // GTEST_SKIP returns from the test, so nothing below it runs there.
    GTEST_SKIP() << "Windows hands nuvek UTF-16 arguments, which it narrows to their low bytes";
#endif
    test::TempDir dir;
    const std::string original = test::readFile(fixture("small_surface.prof"));
    // The literal is split before the 1 because a hex escape takes as many hex digits as follow
    // it: \x961 would be read as a single escape too large for a char.
    const std::string path = dir.write(
        "m\xc3\xa9sure \xe2\x84\x96"
        "1.prof",
        original);
    const test::RunResult run = runTool({path});
    EXPECT_EQ(run.status, 0);
    // The path must come back byte for byte, followed directly by the tab.
    EXPECT_EQ(run.out.substr(0, path.size() + 1), path + "\t");
    EXPECT_EQ(run.out.substr(path.size()),
              runTool({fixture("small_surface.prof")}).out.substr(fixture("small_surface.prof").size()));
}

// Where reading stops inside a long run of bytes that cannot begin a number,
// nothing after the stop is kept: the run costs neither memory nor time, on a
// file, on a stream and on a device that never ends. The limit lies well below
// what keeping the run would take; the address-space limit means nothing to a
// sanitizer's or an emulator's run.
#if !defined(__SANITIZE_ADDRESS__) && !defined(NUVEK_TESTS_EMULATED)
TEST(Cli, ARunWhereReadingStopsIsNotKept) {
    test::TempDir dir;
    const std::string pairs = test::readFile(fixture("small_surface.prof"));
    // 128 MiB of zero bytes after the last good line.
    const std::string path = dir.write("nul_run.prof", pairs + std::string(std::size_t{128} << 20, '\0'));
    const test::RunResult whole = runTool({fixture("small_surface.prof")});
    const std::size_t lines = static_cast<std::size_t>(std::count(pairs.begin(), pairs.end(), '\n'));
    const std::string warning = "Warning: profile reading stopped at line " + std::to_string(lines + 1) +
                                ": kept " + std::to_string(lines) + " pairs, ignored the rest of the file\n";
    test::RunSetup limited;
    // 300 MiB for the whole address space of the child, program and libraries included.
    limited.addressSpace = std::size_t{300} << 20;
    const test::RunResult onFile = runTool({path}, limited);
    EXPECT_EQ(onFile.err, warning);
    EXPECT_EQ(onFile.out.substr(path.size()), whole.out.substr(fixture("small_surface.prof").size()));
    EXPECT_EQ(onFile.status, 0);

    const std::string noPairs =
        "Warning: profile reading stopped at line 1: kept 0 pairs, ignored the rest of "
        "the file\n" +
        refused("Profile needs at least 2 samples, found 0");
    test::RunSetup zeros = test::RunSetup::fromFile("/dev/zero");
    zeros.addressSpace = limited.addressSpace;
    for (const auto& [args, setup] : {std::pair{std::vector<std::string>{"/dev/zero"}, limited},
                                      std::pair{std::vector<std::string>{"-"}, zeros}}) {
        const test::RunResult run = runTool(args, setup);
        EXPECT_EQ(run.out, "") << args[0];
        EXPECT_EQ(run.err, noPairs) << args[0];
        EXPECT_EQ(run.status, 255) << args[0];
    }
}
#endif

}  // namespace
}  // namespace nuvek
