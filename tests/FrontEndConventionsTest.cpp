#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "nuvek/Version.h"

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

std::string usageError(const std::string& program, const std::string& what) {
    return program + ": " + what + "\nTry '" + program + " --help' for more information.\n";
}

struct Convention {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    int status;
    std::string out;  // all of standard output; for --help, how it starts
    std::string err;  // all of standard error
};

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
        Convention{"NoInput", kExplain, {}, 2, "", usageError(kExplain, "PROFILE is required")}),
    [](const auto& info) {
        return std::string(info.param.name) + (info.param.program == kBatch ? "_Batch" : "_Explain");
    });

}  // namespace
}  // namespace nuvek
