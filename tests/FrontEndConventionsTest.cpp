/*
 * Runs nuvek-batch and nuvek-explain on given command lines and compares exit status and output
 * with expected text. The first suite walks a table whose rows name a program, its arguments and
 * the answer it owes. The second feeds fixture profiles through standard input and takes the
 * expected answer from a run of nuvek on the same bytes, so its table holds no results. The last
 * test covers a dash that arrives inside a file list.
 */
#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuvek/Version.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

const std::string kBatch = "nuvek-batch";
const std::string kExplain = "nuvek-explain";

// The options every program of the pair lists, in this layout and order.
const std::string kSharedOptions =
    "Options:\n"
    "  -h,--help                   Print this help message and exit\n"
    "  --version                   Print the version line and exit\n"
    "  --threshold                 Stop ";

// Both lines are compared with the whole of standard error, so an extra line there fails the row.
// For kExplain and "PROFILE is required" the first line is "nuvek-explain: PROFILE is required".
std::string usageError(const std::string& program, const std::string& what) {
    return program + ": " + what + "\nTry '" + program + " --help' for more information.\n";
}

// Name and program together form the test's name, so a pair may appear once in the table; the same
// name under the other program marks the counterpart.
struct Convention {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    int status;
    std::string out;  // all of standard output; for --help, how it starts
    std::string err;  // all of standard error
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Convention; without it a failure would show the parameter as raw bytes.
void PrintTo(const Convention& c, std::ostream* os) {
    *os << c.program << " " << c.name;
}

class FrontEndConventions : public ::testing::TestWithParam<Convention> {};

// nuvek-batch and nuvek-explain answer --version, --help and wrong arguments
// alike: whoever scripts against one knows the other.
TEST_P(FrontEndConventions, AreTheSameInBothPrograms) {
    const Convention& c = GetParam();
    const test::RunResult run =
        test::runProgram(c.program == kBatch ? NUVEK_BATCH_BINARY : NUVEK_EXPLAIN_BINARY, c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, c.err);
    if (c.args == std::vector<std::string>{"--help"}) {
        // substr clips at the end of the output, so a shorter output gives a mismatch, not an
        // exception.
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
        EXPECT_NE(run.out.find(kSharedOptions), std::string::npos) << run.out;
        EXPECT_EQ(run.out.back(), '\n');
    } else {
        EXPECT_EQ(run.out, c.out);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, FrontEndConventions,
    ::testing::Values(
        Convention{"Version", kBatch, {"--version"}, 0, kBatch + " version " + kVersion + "\n", ""},
        Convention{"Version", kExplain, {"--version"}, 0, kExplain + " version " + kVersion + "\n", ""},
        Convention{"Help",
                   kBatch,
                   {"--help"},
                   0,
                   "Scores many surface profiles at once: one row per input, in input order.\n"
                   "Usage: nuvek-batch [OPTIONS] [PATH...]\n\nPositionals:\n",
                   ""},
        Convention{
            "Help",
            kExplain,
            {"--help"},
            0,
            "Shows where the score of a profile comes from: the bands, the extrema that count and their "
            "share.\nUsage: nuvek-explain [OPTIONS] PROFILE\n\nPositionals:\n",
            ""},
        Convention{"UnknownOption",
                   kBatch,
                   {"--no-such-option", "a.prof"},
                   2,
                   "",
                   usageError(kBatch, "The following argument was not expected: --no-such-option")},
        Convention{"UnknownOption",
                   kExplain,
                   {"--no-such-option", "a.prof"},
                   2,
                   "",
                   usageError(kExplain, "The following argument was not expected: --no-such-option")},
        Convention{"MissingValue",
                   kBatch,
                   {"a.prof", "--output"},
                   2,
                   "",
                   usageError(kBatch, "--output: 1 required FILE missing")},
        Convention{"MissingValue",
                   kExplain,
                   {"a.prof", "--json"},
                   2,
                   "",
                   usageError(kExplain, "--json: 1 required FILE missing")},
        Convention{"NoInput", kBatch, {}, 2, "", usageError(kBatch, "no inputs: give PATHs or --files-from")},
        Convention{"StandardInputTwice",
                   kBatch,
                   {"-", "-"},
                   2,
                   "",
                   usageError(kBatch, "- (standard input) can be given once")},
        Convention{"StandardInputAndFileList",
                   kBatch,
                   {"--files-from", "-", "-"},
                   2,
                   "",
                   usageError(kBatch, "- and --files-from - cannot both read standard input")},
        Convention{"NoInput", kExplain, {}, 2, "", usageError(kExplain, "PROFILE is required")}),
    [](const auto& info) {
        // Test names must be unique and free of hyphens, so the program is told by a suffix: the
        // two Version rows become Version_Batch and Version_Explain.
        return std::string(info.param.name) + (info.param.program == kBatch ? "_Batch" : "_Explain");
    });

struct StandardInputCase {
    const char* name;
    std::string profile;  // a fixture whose bytes go to standard input
    bool piped;           // through a pipe, or redirected from the file
};

void PrintTo(const StandardInputCase& c, std::ostream* os) {
    *os << c.name << (c.piped ? " piped" : " redirected");
}

class StandardInput : public ::testing::TestWithParam<StandardInputCase> {};

// `-` reads the profile from standard input in both programs as in nuvek:
// the same result line or refusal, the same warnings, and the path shown as -.
TEST_P(StandardInput, DashReadsTheProfileAsNuvekDoes) {
    const StandardInputCase& c = GetParam();
    const std::string path = test::fixture(c.profile);
    // A pipe has no size and cannot be rewound, while a redirected file has a size and can be, so
    // a reader may pass one way and fail the other.
    const test::RunSetup input =
        c.piped ? test::RunSetup::fromPipe(test::readFile(path)) : test::RunSetup::fromFile(path);
    const test::RunResult nuvek = test::runTool({"-"}, input);
    const bool scored = nuvek.status == 0;

    const test::RunResult explain = test::runProgram(NUVEK_EXPLAIN_BINARY, {"-", "--top", "2"}, input);
    // A refused profile ends with 1, apart from the 2 that the usage errors above end with.
    EXPECT_EQ(explain.status, scored ? 0 : 1) << explain.err;
    EXPECT_EQ(explain.err, nuvek.err);
    // nuvek-explain may print more after the result line, so the comparison stops at its length.
    // On a refusal the check below wants no output, and then this one also requires nuvek's to be
    // empty.
    EXPECT_EQ(explain.out.substr(0, nuvek.out.size()), nuvek.out);
    if (!scored) {
        EXPECT_EQ(explain.out, "");
    }

    const test::RunResult batch = test::runProgram(NUVEK_BATCH_BINARY, {"--quiet", "-"}, input);
    EXPECT_EQ(batch.status, scored ? 0 : 1) << batch.err;
    EXPECT_EQ(batch.err, "");
    std::istringstream rows(batch.out);
    std::string header, row;
    std::getline(rows, header);
    std::getline(rows, row);
    std::vector<std::string> fields;
    std::istringstream split(row);
    for (std::string field; std::getline(split, field, '\t');) {
        fields.push_back(field);
    }
    // Tabs are counted in the row because getline yields no field after a final tab, so
    // fields.size() would be 15 if the last column were empty. Fifteen tabs guarantee at least 15
    // fields, which covers the indices up to 9 used below; otherwise the ASSERT stops the test
    // before them.
    ASSERT_EQ(std::count(row.begin(), row.end(), '\t'), 15) << batch.out;  // sixteen columns
    EXPECT_EQ(fields[0], "-");
    if (scored) {
        EXPECT_EQ(fields[1], "scored");
        // nuvek's result line is the path and two values joined by tabs; here it is rebuilt from
        // columns 0, 2 and 3, skipping the state in column 1.
        EXPECT_EQ(fields[0] + "\t" + fields[2] + "\t" + fields[3] + "\n", nuvek.out);
    } else {
        EXPECT_EQ(fields[1], "refused");
        // Warnings may stand before the refusal, so the text is taken from the last "Exception: "
        // to the end, which must equal the reason in column 9 and a newline.
        EXPECT_EQ("Exception: " + fields[9] + "\n", nuvek.err.substr(nuvek.err.rfind("Exception: ")));
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, StandardInput,
                         ::testing::Values(StandardInputCase{"Scored", "small_surface.prof", true},
                                           StandardInputCase{"Scored", "small_surface.prof", false},
                                           StandardInputCase{"CutShort", "stops_at_word.prof", true},
                                           StandardInputCase{"Refused", "single_pair.prof", true},
                                           StandardInputCase{"Refused", "single_pair.prof", false}),
                         [](const auto& info) {
                             return std::string(info.param.name) + (info.param.piped ? "_Pipe" : "_Redirect");
                         });

// In a file list "-" is a file of that name, as every listed path stands as
// it is: standard input already holds the list.
TEST(StandardInput, ADashInAFileListNamesAFile) {
    const test::RunResult batch = test::runProgram(NUVEK_BATCH_BINARY, {"--quiet", "--files-from", "-"},
                                                   test::RunSetup::fromPipe("-\n"));
    EXPECT_EQ(batch.status, 1);
    // The leading newline ties the match to the start of a row below the header. The test relies
    // on there being no file named - in the working directory.
    EXPECT_NE(batch.out.find("\n-\tunreadable\t"), std::string::npos) << batch.out;
    EXPECT_NE(batch.out.find("Could not open profile file: -"), std::string::npos) << batch.out;
}

}  // namespace
}  // namespace nuvek
