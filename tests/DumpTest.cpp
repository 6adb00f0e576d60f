#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "nuvek/ProfileDump.h"
#include "nuvek/ProfileReader.h"

namespace nuvek {
namespace {

using test::readFile;
using test::TempDir;

TEST(Dump, WritesFixedEightDecimalsWithAWidthOfTenOnX) {
    TempDir dir;
    const std::string out = (dir.path() / "dump.prof").string();
    dumpProfile(Profile({1.0f, 2.0f}, 0.5, 0.0), out);
    EXPECT_EQ(readFile(out), "0.00000000\t1.00000000\n0.50000000\t2.00000000\n");

    dumpProfile(Profile({0.1f, -7.0f}, 13.5, -1.0), out);
    EXPECT_EQ(readFile(out), "-1.00000000\t0.10000000\n12.50000000\t-7.00000000\n");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    dumpProfile(Profile({nan}, 1.0, std::numeric_limits<double>::infinity()), out);
    EXPECT_EQ(readFile(out), "       inf\tnan\n");
}

TEST(Dump, ReplacesEarlierContentAndEmptyProfileLeavesEmptyFile) {
    TempDir dir;
    const std::string out = dir.write("dump.prof", "old content that is longer than the new\n");
    dumpProfile(Profile({3.0f}, 1.0, 0.0), out);
    EXPECT_EQ(readFile(out), "0.00000000\t3.00000000\n");
    dumpProfile(Profile(), out);
    EXPECT_EQ(readFile(out), "");
}

TEST(Dump, MissingFolderIsSilent) {
    TempDir dir;
    const std::string out = (dir.path() / "no" / "such" / "dump.prof").string();
    EXPECT_NO_THROW(dumpProfile(Profile({1.0f}, 1.0, 0.0), out));
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Dump, ReproducesAProfileLoadedFromItsOwnFormat) {
    TempDir dir;
    std::string content;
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

std::size_t filesIn(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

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
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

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
        std::filesystem::remove(single);
        writers.emplace_back([p, out] {
            for (int i = 0; i < 20; ++i) {
                dumpProfile(p, out);
            }
        });
    }
    for (std::thread& t : writers) {
        t.join();
    }
    EXPECT_NE(std::find(expected.begin(), expected.end(), readFile(out)), expected.end());
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

}  // namespace
}  // namespace nuvek
