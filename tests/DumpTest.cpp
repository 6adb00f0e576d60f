/*
 * Checks how profiles are written to disk: the text of a dump, how the destination is replaced,
 * and the number formatting underneath. The first tests call dumpProfile and read the file back,
 * then look at links, blocked destinations, competing threads and a dump running in the
 * background. The later ones hold the fast formatter and the threaded line writer against standard
 * streams, whose output is the reference. Folder contents are counted after failures and races,
 * because a temporary left behind would show up there.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/NewFile.h"
#include "nuvek/ProfileDump.h"
#include "nuvek/ProfileReader.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

using test::readFile;
using test::TempDir;

TEST(Dump, WritesFixedEightDecimalsWithAWidthOfTenOnX) {
    TempDir dir;
    const std::string out = (dir.path() / "dump.prof").string();
    // The arguments after the samples are the spacing and the first x, so the second sample lies
    // at 0 + 1 * 0.5.
    dumpProfile(Profile({1.0f, 2.0f}, 0.5, 0.0), out);
    EXPECT_EQ(readFile(out), "0.00000000\t1.00000000\n0.50000000\t2.00000000\n");

    dumpProfile(Profile({0.1f, -7.0f}, 13.5, -1.0), out);
    EXPECT_EQ(readFile(out), "-1.00000000\t0.10000000\n12.50000000\t-7.00000000\n");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // An ordinary value with eight decimals already fills ten characters, so a short text such as
    // inf is needed to see the padding. It gets seven blanks as an x; a height is not padded, as
    // the bare nan shows.
    dumpProfile(Profile({nan}, 1.0, std::numeric_limits<double>::infinity()), out);
    EXPECT_EQ(readFile(out), "       inf\tnan\n");
}

TEST(Dump, ReplacesEarlierContentAndEmptyProfileLeavesEmptyFile) {
    TempDir dir;
    // The old text is longer than the new, so a writer that overwrote in place without truncating
    // would leave a tail behind.
    const std::string out = dir.write("dump.prof", "old content that is longer than the new\n");
    dumpProfile(Profile({3.0f}, 1.0, 0.0), out);
    EXPECT_EQ(readFile(out), "0.00000000\t3.00000000\n");
    dumpProfile(Profile(), out);
    EXPECT_EQ(readFile(out), "");
}

// Failure to write is neither thrown nor repaired: the call returns normally and the missing
// folders are not created.
TEST(Dump, MissingFolderIsSilent) {
    TempDir dir;
    const std::string out = (dir.path() / "no" / "such" / "dump.prof").string();
    EXPECT_NO_THROW(dumpProfile(Profile({1.0f}, 1.0, 0.0), out));
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Dump, ReproducesAProfileLoadedFromItsOwnFormat) {
    TempDir dir;
    std::string content;
    // The longest line, with x at 749.75 and a negative height, takes 25 characters, so 64 leave
    // ample room.
    char line[64];
    for (int i = 0; i < 3000; ++i) {
        // Multiples of 1/256 are exact in single precision with eight decimals.
        std::snprintf(line, sizeof line, "%10.8f\t%.8f\n", i * 0.25, ((i * 37) % 211 - 105) / 256.0);
        content += line;
    }
    const Profile loaded = loadProfile(dir.write("in.prof", content));
    const std::string out = (dir.path() / "dump.prof").string();
    dumpProfile(loaded, out);
    EXPECT_EQ(readFile(out), content);
}

}  // namespace
}  // namespace nuvek

namespace nuvek {
namespace {

// Counts direct entries of any kind, folders and links included, without descending into them.
std::size_t filesIn(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// The link itself is replaced by a regular file, and the file it pointed to keeps its content.
TEST(Dump, ReplacesALinkInsteadOfFollowingIt) {
    TempDir dir;
    const std::string target = dir.write("elsewhere.txt", "keep me\n");
    const std::string out = (dir.path() / "dump.prof").string();
    std::filesystem::create_symlink(target, out);
    dumpProfile(Profile({1.0f}, 1.0, 0.0), out);
    EXPECT_FALSE(std::filesystem::is_symlink(out));
    EXPECT_EQ(readFile(out), "0.00000000\t1.00000000\n");
    EXPECT_EQ(readFile(target), "keep me\n");
}

TEST(Dump, FailureLeavesNoTemporaryFile) {
    TempDir dir;
    const std::filesystem::path blocked = dir.path() / "dump.prof";
    std::filesystem::create_directory(blocked);  // rename cannot replace a folder
    dumpProfile(Profile({1.0f, 2.0f}, 1.0, 0.0), blocked.string());
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    // The one entry left is the blocking folder; a temporary that had not been removed would make
    // it two.
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

// Each writer has its own constant height, so the eight possible files all differ and a mixture of
// two writers would match none of them. Which writer comes last is left open; the result just has
// to be one of the eight, whole.
TEST(Dump, OverlappingWritersLeaveOneWholeDump) {
    TempDir dir;
    const std::string out = (dir.path() / "dump.prof").string();
    std::vector<std::string> expected;
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w) {
        Profile p(std::vector<float>(2000, static_cast<float>(w)), 0.5, 0.0);
        const std::string single = (dir.path() / ("single" + std::to_string(w))).string();
        dumpProfile(p, single);
        expected.push_back(readFile(single));
        // Removed at once, so that the final count of entries covers the shared dump alone.
        std::filesystem::remove(single);
        // The profile and the path are captured by copy, since the loop's own `p` is gone while
        // the thread still runs.
        writers.emplace_back([p, out] {
            for (int i = 0; i < 20; ++i) {
                dumpProfile(p, out);
            }
        });
    }
    // The threads must be joined before the file is read, and before the vector of threads is
    // destroyed, which would end the program.
    for (std::thread& t : writers) {
        t.join();
    }
    EXPECT_NE(std::find(expected.begin(), expected.end(), readFile(out)), expected.end());
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

// The temporary beside a dump or a batch's output: new every time, with the
// mode the umask gives a new file (not mkstemp's 0600, and the umask left
// as it was), and not passed on to programs the process runs.
TEST(NewFile, IsNewWithTheUmasksModeAndClosedOnExec) {
    TempDir dir;
    // The umask belongs to the whole process. It is set to a value that shows in the result: 0666
    // without the bits of 027 is 0640.
    const mode_t before = umask(027);
    std::string first = (dir.path() / "out.XXXXXX").string();
    std::string second = first;
    const int a = detail::createNewFile(first);
    const int b = detail::createNewFile(second);
    // Restores the old mask and, by the value it returns, checks that createNewFile left 027 in
    // place. It comes before the first ASSERT, which could otherwise leave the test with the mask
    // still changed.
    EXPECT_EQ(umask(before), 027);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // The name is filled into the string passed in, so two equal patterns have to come back as two
    // different paths.
    EXPECT_NE(first, second);
    struct stat status {};
    ASSERT_EQ(fstat(a, &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_NE(fcntl(a, F_GETFD) & FD_CLOEXEC, 0);
    close(a);
    close(b);
    std::string noPlaceholder = (dir.path() / "out").string();
    EXPECT_EQ(detail::createNewFile(noPlaceholder), -1);
    EXPECT_EQ(errno, EINVAL);
}

// A dump long enough for a thread of its own: the destination keeps the
// earlier dump until finish() puts the new one there whole, whether finish()
// is called or the dump is let go; and an unwritable one leaves nothing.
TEST(Dump, InTheBackgroundTheEarlierDumpStaysUntilTheNewOneIsWhole) {
    TempDir dir;
    std::vector<float> samples(300'000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The cast to int comes before the subtraction: in the unsigned type, remainders below 498
        // would wrap to huge values.
        samples[i] = static_cast<float>(static_cast<int>(i % 997) - 498) / 256.0f;
    }
    const Profile p(samples, 0.125, -3.0);
    const std::string single = (dir.path() / "single.prof").string();
    dumpProfile(p, single);
    const std::string expected = readFile(single);
    // Checks the reference itself before it is used: the first height is -498 / 256 = -1.9453125,
    // and the second x is -3 + 0.125.
    ASSERT_EQ(expected.substr(0, 36), "-3.00000000\t-1.94531250\n-2.87500000\t");

    const std::string out = dir.write("dump.prof", "earlier\n");
    {
        DumpInBackground dump(p, out);
        EXPECT_EQ(readFile(out), "earlier\n");
        dump.finish();
        EXPECT_EQ(readFile(out), expected);
        dump.finish();  // once is enough
    }
    // With the old file gone, the content read after the next line can only come from the dump
    // that was let go without finish().
    std::filesystem::remove(out);
    { DumpInBackground dump(p, out); }
    EXPECT_EQ(readFile(out), expected);

    const std::filesystem::path blocked = dir.path() / "blocked.prof";
    std::filesystem::create_directory(blocked);
    DumpInBackground(p, blocked.string()).finish();
    EXPECT_EQ(filesIn(dir.path()), 3u);  // single.prof, dump.prof, the folder
}

}  // namespace
}  // namespace nuvek

#include <cstring>
#include <iomanip>
#include <random>
#include <sstream>

#include "profile/dump/DumpFormat.h"

namespace nuvek {
namespace {

// What the stream writer prints for one value.
std::string streamFixed8(double value, int width) {
    // A fresh stream for each value, so that no format state carries over. The width counts for
    // the next output alone, which here is the value.
    std::ostringstream out;
    out << std::fixed << std::setprecision(8) << std::setw(width) << value;
    return out.str();
}

std::string fastFixed8(double value, std::size_t width) {
    char text[detail::kFixed8Capacity + 16];
    // The returned end bounds the text, so the buffer needs no terminating zero.
    return std::string(text, detail::appendFixed8(text, value, width));
}

double fromBits(std::uint64_t bits) {
    double value = 0.0;
    // Copies the bytes, because reading an integer through a pointer to double would break the
    // aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Values where a formatter most easily goes wrong: exact ties at the ninth
// decimal and their neighbours, the edges of the exact integer path, signed
// zeros, values that round to zero, huge and tiny magnitudes, inf and NaN.
std::vector<double> awkwardValues() {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1e-9,
                                  -1e-9,
                                  5e-9,
                                  -5e-9,
                                  4.9999999999999e-9,
                                  0.5,
                                  99999999.999999995,
                                  0.999999995,
                                  -0.999999995,
                                  68719476736.0,  // 2^36
                                  68719476735.99999,
                                  92233720368.54775807,
                                  1e11,
                                  1e15,
                                  1e22,
                                  3.4028234663852886e38,
                                  -3.4028234663852886e38,
                                  1.7976931348623157e308,
                                  -1.7976931348623157e308,
                                  4.9406564584124654e-324,
                                  2.2250738585072014e-308,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN()};
    // k / 2^9 has nine decimals ending in 5: a tie at the eighth; ties to even.
    for (int k = -4000; k <= 4000; ++k) {
        // For k = 1 this is 0.001953125, halfway between two texts of eight decimals, and the even
        // digit wins: 0.00195312. For k = 3, 0.005859375 becomes 0.00585938. The neighbours one
        // step to either side must round away from the tie in their own direction.
        const double tie = std::ldexp(static_cast<double>(k), -9);
        values.insert(values.end(), {tie, std::nextafter(tie, 1e300), std::nextafter(tie, -1e300)});
    }
    // Powers of two from 2^-60 to 2^70 run from values that print as zero to ones with 22 digits
    // before the point. The tenth of each adds numbers without a short binary form.
    for (int e = -60; e <= 70; ++e) {
        const double p = std::ldexp(1.0, e);
        values.insert(values.end(), {p, -p, std::nextafter(p, 0.0), 3.0 * p, p * 0.1});
    }
    return values;
}

TEST(DumpFormat, EachValueAsTheStreamPrintsIt) {
    std::vector<double> values = awkwardValues();
    // A fixed seed repeats the same values from run to run, so a failure can be reproduced.
    std::mt19937_64 random(11);
    for (int i = 0; i < 5'000; ++i) {
        values.push_back(fromBits(random()));  // any magnitude, sign, NaN payload
    }
    std::uniform_real_distribution<double> plain(-1e4, 1e4);
    for (int i = 0; i < 20'000; ++i) {
        values.push_back(plain(random));
        values.push_back(static_cast<double>(static_cast<float>(plain(random) * 1e-4)));
    }
    for (const double v : values) {
        for (const int width : {0, 10}) {
            // Texts are compared, not numbers, so NaN and the sign of zero are checked too. ASSERT
            // stops at the first mismatch instead of reporting thousands, and hexfloat prints the
            // value without rounding.
            ASSERT_EQ(fastFixed8(v, static_cast<std::size_t>(width)), streamFixed8(v, width))
                << std::hexfloat << v << " width " << width;
        }
    }
    // Heights take a path of their own: every exponent, ties included.
    std::vector<float> heights;
    for (const double v : awkwardValues()) {
        heights.push_back(static_cast<float>(v));
    }
    // All 256 exponent fields of a float, from 0 for zero and subnormals to 255 for infinity and
    // NaN, each with five mantissas and both signs.
    for (std::uint32_t exponent = 0; exponent < 256; ++exponent) {
        for (const std::uint32_t mantissa : {0u, 1u, 0x400000u, 0x7FFFFFu, 0x123457u}) {
            const std::uint32_t bits = exponent << 23 | mantissa;
            heights.push_back(std::bit_cast<float>(bits));
            heights.push_back(std::bit_cast<float>(bits | 0x80000000u));
        }
    }
    for (int i = 0; i < 100'000; ++i) {
        heights.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
    }
    for (const float h : heights) {
        char text[detail::kFixed8Capacity + 16];
        // Widening a float to double is exact, so the stream prints the very value that the float
        // overload was given.
        ASSERT_EQ(std::string(text, detail::appendFixed8(text, h)), streamFixed8(static_cast<double>(h), 0))
            << std::hexfloat << h;
    }
}

// "" when the texts are equal, else the first line where they differ (a
// whole-text comparison message would be as long as the files).
std::string firstDifference(const std::string& got, const std::string& want) {
    if (got == want) {
        return "";
    }
    // The comparison ends with the shorter text, so when one text begins with the other the
    // difference lies at the end of the shorter one.
    const auto at = static_cast<std::size_t>(
        std::mismatch(got.begin(),
                      got.begin() + static_cast<std::ptrdiff_t>(std::min(got.size(), want.size())),
                      want.begin())
            .first -
        got.begin());
    // Looks back from the byte before the difference to the start of its line. For "a\nb\n"
    // against "a\nc\n" the difference is at byte 2, the line end before it at 1, and the excerpts
    // start at 2. At most 80 characters of each text are shown.
    const std::size_t line = got.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = line == std::string::npos ? 0 : line + 1;
    return "at byte " + std::to_string(at) + " of " + std::to_string(got.size()) + " (want " +
           std::to_string(want.size()) + "): got \"" + got.substr(from, 80) + "\", want \"" +
           want.substr(from, 80) + "\"";
}

// Whole files, byte for byte, from the fast writer on any number of threads
// and the stream writer; lines of every length, some too long for a piece.
TEST(DumpFormat, FilesMatchTheStreamWriter) {
    TempDir dir;
    std::mt19937 random(3);
    std::vector<float> samples;
    for (const double v : awkwardValues()) {
        samples.push_back(static_cast<float>(v));
    }
    std::uniform_int_distribution<std::uint32_t> anyBits;
    for (int i = 0; i < 20'000; ++i) {
        std::uint32_t bits = anyBits(random);
        float f = 0.0f;
        std::memcpy(&f, &bits, sizeof f);
        samples.push_back(f);
    }
    samples.insert(samples.end(), 20'000, -3.4e38f);  // 40 digits before the point
    struct Axis {
        double step;
        double start;
    };
    const std::string reference = (dir.path() / "reference.prof").string();
    const std::string fast = (dir.path() / "fast.prof").string();
    // The axes vary the length of x: fractions with a negative start, large values that pass
    // through zero after 400 samples, a spacing of zero, and multiples of 1/512, whose odd ones
    // are ties at the ninth decimal.
    for (const Axis axis :
         {Axis{0.1, -12345.678}, Axis{2.5e9, -1e12}, Axis{0.0, -0.0}, Axis{std::ldexp(1.0, -9), 0.0}}) {
        const Profile p(samples, axis.step, axis.start);
        ASSERT_TRUE(detail::writeDumpLinesWithStreams(p, reference));
        const std::string expected = readFile(reference);
        // The thread count must not show in the file: 0 is accepted as well, and all five counts
        // are held against one reference written once per axis.
        for (const unsigned threads : {0u, 1u, 2u, 3u, 7u}) {
            ASSERT_TRUE(detail::writeDumpLines(p, fast, threads));
            ASSERT_EQ(firstDifference(readFile(fast), expected), "")
                << "step " << axis.step << " start " << axis.start << ", " << threads << " threads";
        }
    }
    // 8191 lines stay one short of a piece, 8192 fill it exactly and 8193 leave a single line for
    // the next. With 0 both writers must still succeed and give the same file.
    for (const std::size_t n : {0u, 1u, 8191u, 8192u, 8193u}) {  // around one piece
        const Profile p(std::vector<float>(samples.begin(), samples.begin() + n), 0.25, 1.0);
        ASSERT_TRUE(detail::writeDumpLinesWithStreams(p, reference));
        ASSERT_TRUE(detail::writeDumpLines(p, fast, 3));
        ASSERT_EQ(firstDifference(readFile(fast), readFile(reference)), "") << n;
    }
}

}  // namespace
}  // namespace nuvek
