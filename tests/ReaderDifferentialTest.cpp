#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScanfProfileReader.h"
#include "TestSupport.h"
#include "nuvek/ProfileReader.h"

namespace nuvek {
namespace {

using test::TempDir;

// Both readers must agree on everything: values, coordinates, stop point.
void expectSameAsFscanf(const std::string& path, const std::string& what) {
    const auto [fast, fastReport] = loadProfileWithReport(path);
    const auto [reference, referenceReport] = detail::loadProfileWithFscanf(path);
    ASSERT_EQ(fast.values.size(), reference.values.size()) << what;
    ASSERT_TRUE(test::sameBits(fast.values, reference.values)) << what;
    ASSERT_TRUE(test::sameBits(fast.xStart, reference.xStart)) << what;
    ASSERT_TRUE(test::sameBits(fast.xStep, reference.xStep)) << what;
    ASSERT_EQ(fastReport.stoppedEarly, referenceReport.stoppedEarly) << what;
    ASSERT_EQ(fastReport.stopLine, referenceReport.stopLine) << what;
    ASSERT_EQ(fastReport.pairsKept, referenceReport.pairsKept) << what;
    ASSERT_EQ(fastReport.warnings(), referenceReport.warnings())
        << what;  // every x, through the spacing check
}

// Tokens the C library reads in its own way, mixed with ordinary numbers.
const std::vector<std::string> kOddTokens{"+1",
                                          "-0",
                                          "+.5",
                                          "5.",
                                          ".5e1",
                                          "1e",
                                          "1e+",
                                          "1e-",
                                          "1.5E",
                                          "0x",
                                          "0X1",
                                          "0x1p",
                                          "0x1p+",
                                          "0x1.8p1",
                                          "0x.8",
                                          "-0x10",
                                          "0xg",
                                          ".",
                                          "-",
                                          "+",
                                          "+-1",
                                          "--1",
                                          "inf",
                                          "INF",
                                          "-Inf",
                                          "infinity",
                                          "InFiNiTy",
                                          "infinit",
                                          "infx",
                                          "nan",
                                          "NaN",
                                          "-nan",
                                          "nan(123)",
                                          "nan(",
                                          "nan()",
                                          "na",
                                          "n",
                                          "i",
                                          "1e999",
                                          "-1e999",
                                          "1e-999",
                                          "4.9e-324",
                                          "2.2250738585072011e-308",
                                          "1-2",
                                          "1+2",
                                          "1..2",
                                          "1e5e",
                                          "1e+5e",
                                          "12abc",
                                          "#",
                                          "x",
                                          ",",
                                          "1,5",
                                          "0.1",
                                          "3.4028235e38",
                                          "3.4028236e38",
                                          "1e39",
                                          "123456789012345678901234567890",
                                          "0.000000000000000000000000000001234",
                                          "9007199254740993",
                                          "1.00000000000000011102230246251565404236316680908203125"};

const std::vector<std::string> kSpaces{" ", "\t", "\n", "\r\n", "  ", "\n\n", "\v", "\f", " \t "};

std::string randomNumber(std::mt19937& random) {
    std::uniform_int_distribution<int> digits(1, 12);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> shape(0, 5);
    std::string s;
    if (shape(random) == 0) {
        s += '-';
    }
    for (int i = digits(random); i > 0; --i) {
        s += static_cast<char>('0' + digit(random));
    }
    if (shape(random) < 4) {
        s += '.';
        for (int i = digits(random); i > 0; --i) {
            s += static_cast<char>('0' + digit(random));
        }
    }
    if (shape(random) == 0) {
        s += shape(random) < 3 ? "e-" : "E+";
        s += std::to_string(digit(random) * 3);
    }
    return s;
}

TEST(ReaderDifferential, AgreesWithFscanfOnGeneratedInputs) {
    std::mt19937 random(20261231);
    std::uniform_int_distribution<int> pairs(0, 40);
    std::uniform_int_distribution<int> percent(0, 99);
    TempDir dir;
    for (int file = 0; file < 3000; ++file) {
        const int oddness = file % 4 == 0 ? 0 : 1 + file % 7;  // some files read to the end
        std::string content;
        const int tokens = 2 * pairs(random) + (percent(random) < 20 ? 1 : 0);
        for (int t = 0; t < tokens; ++t) {
            if (percent(random) < 3 * oddness) {
                content += kOddTokens[static_cast<std::size_t>(random() % kOddTokens.size())];
            } else {
                content += randomNumber(random);
            }
            if (percent(random) < 97) {
                content += kSpaces[static_cast<std::size_t>(random() % kSpaces.size())];
            }
        }
        const std::string path = dir.write("gen.prof", content);
        expectSameAsFscanf(path, "file " + std::to_string(file) + ": [" + content + "]");
    }
}

TEST(ReaderDifferential, AgreesAcrossBlockBoundariesAndOnHugeTokens) {
    TempDir dir;
    std::mt19937 random(8);
    std::string many;
    while (many.size() < 3'500'000) {
        many += randomNumber(random) + (random() % 3 == 0 ? "\n" : " ");
    }
    expectSameAsFscanf(dir.write("many.prof", many), "3.5 MB of numbers");
    expectSameAsFscanf(dir.write("spaces.prof", "1 2\n" + std::string(3'000'000, ' ') + "3 4\n"),
                       "long space");
    expectSameAsFscanf(dir.write("digits.prof", "1 2 3 " + std::string(200'000, '7') + " 5 6"),
                       "long number");
    expectSameAsFscanf(dir.write("word.prof", "1 2 " + std::string(200'000, 'w')), "long word");
    expectSameAsFscanf(dir.write("hex.prof", many.substr(0, 1'500'000) + " 0x1p3 0x1.8p1 2 3"), "hex late");
}

TEST(ReaderDifferential, AgreesOnTheReferenceProfiles) {
    for (const char* name : {"fmt_hex_floats.prof", "quirk_dangling_exponent.prof", "stop_word.prof",
                             "fmt_crlf.prof", "surf_dx0.01_5.prof"}) {
        expectSameAsFscanf(test::fixture(std::string("golden/") + name), name);
    }
}

}  // namespace
}  // namespace nuvek
