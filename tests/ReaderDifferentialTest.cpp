#include <locale.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuvek/ProfileReader.h"
#include "profile/ReaderSupport.h"
#include "profile/formats/FormatReaders.h"
#include "profile/pairs/ChunkedReader.h"
#include "profile/pairs/ScanfProfileReader.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

using test::TempDir;

using Reading = LoadedProfile;

void expectSame(const Reading& got, const Reading& want, const std::string& what) {
    ASSERT_EQ(got.profile.values.size(), want.profile.values.size()) << what;
    ASSERT_TRUE(test::sameBits(got.profile.values, want.profile.values)) << what;
    ASSERT_TRUE(test::sameBits(got.profile.xStart, want.profile.xStart)) << what;
    ASSERT_TRUE(test::sameBits(got.profile.xStep, want.profile.xStep)) << what;
    ASSERT_EQ(got.report.stoppedEarly, want.report.stoppedEarly) << what;
    ASSERT_EQ(got.report.stopLine, want.report.stopLine) << what;
    ASSERT_EQ(got.report.pairsKept, want.report.pairsKept) << what;
    ASSERT_EQ(got.report.warnings(), want.report.warnings()) << what;  // every x, through the spacing check
}

// The promise of auto: a file whose pairs nuvek scores is read as xy, bit for
// bit, whatever else it holds.
void expectAutoKeepsScoredPairs(const std::string& path, const Reading& reference, const std::string& what) {
    if (!detail::xyIsScored(reference.profile)) {
        return;
    }
    const Reading automatic = loadProfileWithReport(path, ReadOptions{});
    ASSERT_EQ(automatic.report.format, InputFormat::Xy) << what << " (auto)";
    expectSame(automatic, reference, what + " (auto)");
}

Reading readWithFscanf(const std::string& path) {
    return detail::loadProfileWithFscanf(path);
}

Reading readSequentially(const std::string& path) {
    const detail::FileHandle file(std::fopen(path.c_str(), "r"));
    return detail::readProfileSequential(file.get(), path);
}

// The parallel reader on the file itself, or on a memory stream of its
// bytes (which takes the path for streams that cannot be read at an offset).
Reading readInChunks(const std::string& path, unsigned threads, const detail::ChunkSizes& sizes,
                     bool fromMemory) {
    std::string bytes = fromMemory ? test::readFile(path) : std::string();
#if defined(_WIN32)
    // No memory streams: a temporary file, read as a stream that is not the file itself.
    const detail::FileHandle file(fromMemory ? detail::openScratchFile() : std::fopen(path.c_str(), "rb"));
    if (fromMemory && file) {
        std::fwrite(bytes.data(), 1, bytes.size(), file.get());
        std::rewind(file.get());
    }
#else
    const detail::FileHandle file(fromMemory ? fmemopen(bytes.data(), bytes.size(), "r")
                                             : std::fopen(path.c_str(), "r"));
#endif
    return detail::readProfileInChunks(file.get(), path, threads, sizes);
}

std::string variantName(unsigned threads, const detail::ChunkSizes& sizes, bool fromMemory) {
    return (fromMemory ? "stream, " : "file, ") + std::to_string(threads) + " threads, window " +
           std::to_string(sizes.window) + ", chunk " + std::to_string(sizes.chunk) + ", reach " +
           std::to_string(sizes.reach);
}

// Chunk sizes that put piece boundaries all over a file of `size` bytes.
detail::ChunkSizes sizesFor(std::size_t size, unsigned salt) {
    detail::ChunkSizes sizes;
    sizes.chunk = std::max<std::size_t>(1, size / (2 + salt % 29));
    sizes.window = std::max<std::size_t>(2, size / (1 + salt % 5));
    sizes.reach = std::max<std::size_t>(1, size / (3 + salt % 17));
    return sizes;
}

// FNV-1a over bytes, for the digests of readings.
std::uint64_t mixed(std::uint64_t hash, const void* bytes, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ p[i]) * 1099511628211ull;
    }
    return hash;
}

std::string hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Everything expectSame compares, in 16 hexadecimal digits.
std::string digestOf(const Reading& reading) {
    std::uint64_t hash = 14695981039346656037ull;
    hash = mixed(hash, reading.profile.values.data(), reading.profile.values.size() * sizeof(float));
    hash = mixed(hash, &reading.profile.xStart, sizeof reading.profile.xStart);
    hash = mixed(hash, &reading.profile.xStep, sizeof reading.profile.xStep);
    const std::string report = std::to_string(reading.report.stoppedEarly) + " " +
                               std::to_string(reading.report.stopLine) + " " +
                               std::to_string(reading.report.pairsKept);
    hash = mixed(hash, report.data(), report.size());
    for (const std::string& warning : reading.report.warnings()) {
        hash = mixed(hash, warning.data(), warning.size() + 1);
    }
    return hex(hash);
}

std::string keyOf(const std::string& what) {
    return hex(mixed(14695981039346656037ull, what.data(), what.size()));
}

// The generated inputs' readings by glibc's fscanf, which every reader
// follows: digests by the input's description. mingw's fscanf reads some of
// these inputs otherwise (a dangling exponent, numbers whose fraction runs
// to a million digits), and the readers must give the Linux bits there too,
// so on Windows these are the reference. Rewritten on Linux, after removing
// the file, by running the release build's nuvek_tests with
// --gtest_filter='ReaderDifferential.*' and NUVEK_RECORD_READINGS set to
// the file's absolute path.
const std::map<std::string, std::string>& linuxReadings() {
    static const std::map<std::string, std::string> readings = [] {
        std::map<std::string, std::string> read;
        std::istringstream lines(test::readFile(test::fixture("readings/generated.tsv")));
        std::string key;
        std::string digest;
        while (lines >> key >> digest) {
            read[key] = digest;
        }
        return read;
    }();
    return readings;
}

enum class Reference {
    cLibrary,      // this system's fscanf, which reads the fixtures as glibc's does
    linuxReading,  // glibc's fscanf: the recorded digest, or on Linux the reading itself
};

// The reading the readers must give: its digest, and on Linux the reading itself.
struct Expected {
    std::optional<Reading> reading;
    std::string digest;
};

Expected expectedReading(const std::string& path, const std::string& what, Reference reference) {
#if defined(_WIN32)
    if (reference == Reference::linuxReading) {
        const auto found = linuxReadings().find(keyOf(what));
        EXPECT_NE(found, linuxReadings().end()) << "no Linux reading recorded for " << what;
        return {std::nullopt, found != linuxReadings().end() ? found->second : std::string()};
    }
#endif
    Expected expected{readWithFscanf(path), {}};
    expected.digest = digestOf(*expected.reading);
    // The recording was made on x86-64, whose generated inputs another
    // processor does not repeat byte for byte (char is unsigned on aarch64):
    // it is held to glibc there, and read back on Windows.
#if defined(__x86_64__)
    constexpr bool kRecordedHere = true;
#else
    constexpr bool kRecordedHere = false;
#endif
    if (kRecordedHere && reference == Reference::linuxReading) {
        if (const char* record = std::getenv("NUVEK_RECORD_READINGS"); record != nullptr) {
            std::ofstream(record, std::ios::app) << keyOf(what) << '\t' << expected.digest << '\n';
        } else {
            const auto found = linuxReadings().find(keyOf(what));
            EXPECT_TRUE(found != linuxReadings().end() && found->second == expected.digest)
                << "the recorded reading of " << what << " is missing or differs: rewrite generated.tsv";
        }
    }
    return expected;
}

void expectSame(const Reading& got, const Expected& expected, const std::string& what) {
    if (expected.reading) {
        expectSame(got, *expected.reading, what);
    } else {
        EXPECT_EQ(digestOf(got), expected.digest) << what;
    }
}

// The fast readers all agree with fscanf: values, coordinates, stop point.
// `salt` picks how the parallel reader cuts the file; `everyThreadCount`
// tries 1, 2, 3 and 7 threads on both kinds of stream.
void expectSameAsFscanf(const std::string& path, const std::string& what, unsigned salt = 0,
                        bool everyThreadCount = true, Reference which = Reference::cLibrary) {
    const Expected reference = expectedReading(path, what, which);
    const Reading plain = loadProfileWithReport(path);
    expectSame(plain, reference, what + " (default reader)");
    expectAutoKeepsScoredPairs(path, plain, what);  // the reference itself, once the line above holds
    expectSame(readSequentially(path), reference, what + " (sequential reader)");
    const std::size_t size = std::filesystem::file_size(path);
    for (const unsigned threads : {1u, 2u, 3u, 7u}) {
        if (!everyThreadCount && threads != 1 + salt % 7) {
            continue;
        }
        const detail::ChunkSizes sizes = sizesFor(size, salt + threads);
        for (const bool fromMemory : {false, true}) {
            if (fromMemory && size == 0) {
                continue;  // a memory stream needs a byte
            }
            expectSame(readInChunks(path, threads, sizes, fromMemory), reference,
                       what + " (" + variantName(threads, sizes, fromMemory) + ")");
        }
    }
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
        expectSameAsFscanf(path, "file " + std::to_string(file) + ": [" + content + "]",
                           static_cast<unsigned>(file), false, Reference::linuxReading);
    }
}

TEST(ReaderDifferential, AgreesAcrossBlockBoundariesAndOnHugeTokens) {
    TempDir dir;
    std::mt19937 random(8);
    std::string many;
    while (many.size() < 3'500'000) {
        many += randomNumber(random) + (random() % 3 == 0 ? "\n" : " ");
    }
    constexpr Reference kLinux = Reference::linuxReading;
    expectSameAsFscanf(dir.write("many.prof", many), "3.5 MB of numbers", 0, true, kLinux);
    expectSameAsFscanf(dir.write("spaces.prof", "1 2\n" + std::string(3'000'000, ' ') + "3 4\n"),
                       "long space", 0, true, kLinux);
    expectSameAsFscanf(dir.write("digits.prof", "1 2 3 " + std::string(200'000, '7') + " 5 6"), "long number",
                       0, true, kLinux);
    expectSameAsFscanf(dir.write("word.prof", "1 2 " + std::string(200'000, 'w')), "long word", 0, true,
                       kLinux);
    expectSameAsFscanf(dir.write("hex.prof", many.substr(0, 1'500'000) + " 0x1p3 0x1.8p1 2 3"), "hex late", 0,
                       true, kLinux);
    // Runs without white space well past a chunk's reach: reading goes on in
    // order through numbers glued together and stops at the first byte that
    // cannot begin one, wherever the run lies.
    std::string glued;
    while (glued.size() < 1'200'000) {
        glued += "1.5-2.5e1+3.0.25";
    }
    expectSameAsFscanf(dir.write("glued.prof", many.substr(0, 300'000) + " " + glued + " 7 8\n"), "glued run",
                       3, false, kLinux);
    // Not nul.prof: Windows takes a file named NUL, whatever its extension, for its null device.
    expectSameAsFscanf(
        dir.write("zeros.prof", many.substr(0, 400'000) + " " + std::string(2'000'000, '\0') + " 1 2"),
        "run of NUL bytes", 4, false, kLinux);
}

TEST(ReaderDifferential, AgreesOnTheReferenceProfiles) {
    for (const char* name : {"fmt_hex_floats.prof", "quirk_dangling_exponent.prof", "stop_word.prof",
                             "fmt_crlf.prof", "surf_dx0.01_5.prof"}) {
        expectSameAsFscanf(test::fixture(std::string("golden/") + name), name);
    }
}

TEST(ReaderDifferential, AllReadersAgreeOnEveryReaderFixture) {
    int seen = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(test::fixture(""))) {
        if (entry.path().extension() == ".prof") {
            expectSameAsFscanf(entry.path().string(), entry.path().filename().string(),
                               static_cast<unsigned>(seen++));
        }
    }
    EXPECT_GT(seen, 0);
}

// The fuzzers' seeds, and every fixture whatever its name: auto keeps the
// pairs of each that nuvek scores.
TEST(ReaderDifferential, AutoKeepsTheScoredPairsOfEveryFixtureAndSeed) {
    int scored = 0;
    for (const std::string& root : {test::fixture(""), test::fixture("../../fuzz/corpus")}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                const std::string path = entry.path().string();
                const Reading reference = readWithFscanf(path);
                scored += detail::xyIsScored(reference.profile) ? 1 : 0;
                expectAutoKeepsScoredPairs(path, reference, path);
            }
        }
    }
    EXPECT_GT(scored, 20);
}

// Ordinary pairs that fill the file up to `bytes` (or a little less).
std::string pairsFilling(std::size_t bytes) {
    std::string s;
    for (int i = 0; s.size() + 40 < bytes; ++i) {
        s += std::to_string(i) + ".25 " + std::to_string(i % 1000) + ".125\n";
    }
    return s;
}

// Fractions of up to 2 million digits with exponents of 6 to 12 digits, which
// bring the value back into range, or past it: inside the first 1 MiB of the
// file and across that boundary.
TEST(ReaderDifferential, LongExponentsWithLongFractions) {
    TempDir dir;
    const std::vector<std::size_t> fractionDigits{1, 25, 1000, 100'000, 1'000'000, 2'000'000};
    const std::size_t mib = std::size_t{1} << 20;
    for (const std::size_t digits : fractionDigits) {
        std::vector<std::string> tokens;
        const std::string zeros(digits - 1, '0');
        std::string mixed;
        for (std::size_t i = 0; i < digits; ++i) {
            mixed += static_cast<char>('0' + (i * 7 + 3) % 10);
        }
        const long long z = static_cast<long long>(digits);
        // The issue's case: 0.000...0001e1000001 with a million zeros.
        tokens.push_back("0." + zeros + "1e" + std::to_string(z));
        tokens.push_back("0." + zeros + "1e" + std::to_string(z + 1));
        tokens.push_back("-0." + zeros + "1E+" + std::to_string(z - 300));
        tokens.push_back("0." + zeros + "1e-0000" + std::to_string(z));
        tokens.push_back("0." + mixed + "e" + std::to_string(z + 7));
        tokens.push_back(mixed + "e-" + std::to_string(z + 5));
        tokens.push_back(mixed + "." + mixed + "e-" + std::to_string(z + 310));
        // Every exponent length on short fractions; a few on the long ones, which take time to read.
        std::vector<std::string> exponents{"123456", "123456789012", "-999999999999"};
        if (digits < 100'000) {
            exponents.insert(exponents.end(), {"1234567", "12345678", "123456789", "1234567890",
                                               "12345678901", "000000001000"});
        }
        for (const std::string& exponent : exponents) {
            tokens.push_back("0." + zeros + "1e" + exponent);
            tokens.push_back("1." + mixed + "e" + exponent);
            tokens.push_back("0." + zeros + "e" + exponent);  // zero whatever its exponent
        }
        for (std::size_t t = 0; t < tokens.size(); ++t) {
            const std::string& token = tokens[t];
            // Inside the first 1 MiB where it fits, and straddling it.
            for (const std::size_t offset : {std::size_t{20}, mib - std::min(mib - 40, token.size() / 2)}) {
                if (offset == 20 && token.size() > mib / 2) {
                    continue;  // it would straddle the boundary from here too
                }
                const std::string content = pairsFilling(offset) + "7 " + token + "\n8 9\n" + token + " 10\n";
                const std::string what = std::to_string(digits) + " digits, token " + std::to_string(t) +
                                         " at " + std::to_string(offset) + ": " + token.substr(0, 12) +
                                         "..." +
                                         token.substr(token.size() - std::min<std::size_t>(token.size(), 16));
                expectSameAsFscanf(dir.write("long.prof", content), what, static_cast<unsigned>(t),
                                   digits < 1000, Reference::linuxReading);
            }
        }
    }
}

// a + 1 in the last place, for a string of digits.
std::string incremented(std::string digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return digits;
        }
        digits[i] = '0';
    }
    return "1" + digits;
}

// Decimals of 20 to 800 digits that fall next to the point where rounding
// between two subnormal neighbours (or the smallest normal number) turns,
// on both sides of it.
TEST(ReaderDifferential, LongSubnormalDecimalsBothSidesOfTheRounding) {
    std::mt19937_64 random(17);
    std::vector<double> lows{0.0, DBL_TRUE_MIN, std::nextafter(DBL_MIN, 0.0), DBL_MIN,
                             std::nextafter(DBL_MIN, 0.0) / 2};
    for (int i = 0; i < 60; ++i) {
        lows.push_back(std::ldexp(static_cast<double>(random() % (std::uint64_t{1} << (1 + i % 52))), -1074));
    }
    std::string content;
    int pair = 0;
    for (const double low : lows) {
        const double high = std::nextafter(low, 1.0);
        // The midpoint is exact in long double; glibc prints it exactly.
        char text[1400];
        std::snprintf(text, sizeof text, "%.1100Lf",
                      (static_cast<long double>(low) + static_cast<long double>(high)) / 2);
        std::string fraction = std::string(text).substr(2);  // after "0."
        const std::size_t leading = fraction.find_first_not_of('0');
        std::string significant = fraction.substr(leading);
        significant.erase(significant.find_last_not_of('0') + 1);
        for (const std::size_t length : {20, 21, 50, 100, 300, 500, 700, 767, 768, 800}) {
            std::string below = significant.substr(0, std::min(length, significant.size()));
            below.resize(length, '0');
            std::string above = below.size() < significant.size() || below == significant.substr(0, length)
                                    ? incremented(below)
                                    : below;
            for (const std::string& digits : {below, above, significant}) {
                const std::string plain = "0." + std::string(leading, '0') + digits;
                const std::string scientific =
                    digits.substr(0, 1) + "." + digits.substr(1) + "e-" + std::to_string(leading + 1);
                content += std::to_string(pair++) + " " + plain + "\n";
                content += std::to_string(pair++) + " -" + scientific + "\n";
                content += plain + " " + std::to_string(pair++) + "\n";
            }
        }
    }
    TempDir dir;
    expectSameAsFscanf(dir.write("subnormal.prof", content), "subnormal decimals");
}

// Runs without white space that the C library splits into 100,000 pairs, in
// the ways such files are written; the last ones end in a number that does
// not convert.
TEST(ReaderDifferential, GluedRunsOfAHundredThousandPairs) {
    std::vector<std::pair<std::string, std::string>> runs;
    std::string signedPairs;     // "%+d%+.3f"
    std::string points = "1.5";  // 1.5.5.5...
    std::string exponents;       // .1e0+8.41e-01+2e1+9.09e-01.3e2...
    std::string hex;             // 0x1p3-0x1.8p1+0x1p-2...
    char number[64];
    for (int i = 0; i < 100'000; ++i) {
        std::snprintf(number, sizeof number, "%+d%+.3f", i, std::sin(i));
        signedPairs += number;
        points += i + 1 < 100'000 ? ".5.5" : ".5";
        std::snprintf(number, sizeof number, "%s%de%d%+.2e", i % 2 == 0 ? "." : "+", i % 10 + 1, i % 300,
                      std::sin(i));
        exponents += number;
        std::snprintf(number, sizeof number, "%+a%+a", static_cast<double>(i), std::sin(i));
        hex += number;
    }
    runs.emplace_back("%+d%+.3f", signedPairs);
    runs.emplace_back("1.5.5.5", points);
    runs.emplace_back("1e5e5", exponents + "e5e5");
    runs.emplace_back("0x1p3x", hex + "+0x1p3x");
    std::string exponentRun = "1";
    while (exponentRun.size() < 1'400'000) {
        exponentRun += "e5";
    }
    runs.emplace_back("1e5e5 alone", "1 2\n" + exponentRun);
    TempDir dir;
    for (const auto& [form, content] : runs) {
        expectSameAsFscanf(dir.write("glued.prof", content + "\n"), form);
    }
}

// A stop placed at and around the boundaries between the chunks of the
// parallel reader: a word, a lone x, an odd number of numbers before it; and
// a pair off the x grid there, which the spacing check must name alike.
TEST(ReaderDifferential, ParallelReaderStopsAtChunkBoundariesAsTheOthersDo) {
    TempDir dir;
    const std::string body = pairsFilling(6000);
    for (const std::size_t chunk : {std::size_t{64}, std::size_t{1000}, std::size_t{4096}}) {
        for (std::size_t at = chunk - 4; at <= chunk + 4; ++at) {
            for (const std::string stop : {"word", "7", "0x", "1e5e5", "1.5.5x", "12345.5 1"}) {
                std::string content = body.substr(0, at) + " " + stop + " 3 4\n" + body.substr(at);
                const std::string path = dir.write("stop.prof", content);
                const Reading reference = readWithFscanf(path);
                for (const unsigned threads : {1u, 2u, 3u, 7u}) {
                    for (const bool fromMemory : {false, true}) {
                        detail::ChunkSizes sizes;
                        sizes.chunk = chunk;
                        sizes.window = fromMemory ? chunk * 3 : sizes.window;
                        expectSame(readInChunks(path, threads, sizes, fromMemory), reference,
                                   "stop '" + stop + "' at " + std::to_string(at) + " (" +
                                       variantName(threads, sizes, fromMemory) + ")");
                    }
                }
            }
        }
    }
}

// A locale whose numbers have a decimal comma, installed or made with
// localedef (the Debian package locales has its sources) in a folder of the
// test's own; the process's locale stays "C".
#if defined(_WIN32)
std::string commaLocale(const TempDir&) {
    return "German_Germany.1252";  // Windows has it, with the decimal comma
}
#else
std::string commaLocale(const TempDir& dir) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        if (const locale_t installed = newlocale(LC_ALL_MASK, name, locale_t{}); installed != locale_t{}) {
            freelocale(installed);
            return name;
        }
    }
    const std::string made = (dir.path() / "de_DE.UTF-8").string();
    const std::string command = "localedef -i de_DE -f UTF-8 '" + made + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    setenv("LOCPATH", dir.path().c_str(), 1);
    return "de_DE.UTF-8";
}
#endif

// Under a locale that a program or a Python session set, the readers read
// every byte as in the "C" locale: hexadecimal floats, subnormals, dangling
// exponents and "1,5" alike, on every thread the reading uses.
TEST(ReaderDifferential, TheSameInALocaleWithADecimalComma) {
    TempDir dir;
    const std::string name = commaLocale(dir);
    ASSERT_FALSE(name.empty()) << "no locale with a decimal comma, and localedef could not make one "
                                  "(Debian package: locales)";
    std::vector<std::string> paths;
    std::mt19937 random(5);
    for (std::size_t t = 0; t < kOddTokens.size(); ++t) {
        std::string content = "0 1\n0.5 2\n";
        for (std::size_t k = 0; k < 4; ++k) {
            content += kOddTokens[(t + 7 * k) % kOddTokens.size()] + " " + randomNumber(random) + "\n";
        }
        paths.push_back(dir.write("odd" + std::to_string(t) + ".prof", content));
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(test::fixture(""))) {
        if (entry.path().extension() == ".prof") {
            paths.push_back(entry.path().string());
        }
    }
    std::vector<Reading> inC;
    for (const std::string& path : paths) {
        inC.push_back(loadProfileWithReport(path));
    }
    ASSERT_NE(std::setlocale(LC_ALL, name.c_str()), nullptr) << name;
    const std::string decimalPoint = std::localeconv()->decimal_point;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        for (const unsigned threads : {1u, 3u}) {
            expectSame(loadProfileWithReport(paths[i], ExecutionOptions{threads}), inC[i],
                       paths[i] + " under " + name + ", " + std::to_string(threads) + " threads");
        }
    }
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(decimalPoint, ",");
}

}  // namespace
}  // namespace nuvek
