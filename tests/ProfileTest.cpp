/*
 * Pins down how a profile is built from raw samples, averaged and extended with a fill value. The
 * expected numbers are exact, so the tests compare with plain equality.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "nuvek/Profile.h"

namespace nuvek {
namespace {

TEST(Profile, ConstructionCopiesSamplesAndKeepsCoordinates) {
    std::vector<float> samples{1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    Profile p(samples.data(), 5, 0.5, 10.0);
    samples[0] = 99.0f;  // the profile owns an independent copy
    EXPECT_EQ(p.values, (std::vector<float>{1, 2, 3, 4, 5}));
    // The last of five samples sits at 4 * 0.5 + 10 = 12.
    EXPECT_EQ(4 * p.xStep + p.xStart, 12.0);

    Profile empty(samples.data(), 0, 0.25, -3.0);
    EXPECT_TRUE(empty.values.empty());
    EXPECT_EQ(empty.xStep, 0.25);
    EXPECT_EQ(empty.xStart, -3.0);
}

TEST(Profile, MeanIsTheLeftToRightDoubleSum) {
    EXPECT_EQ(profileMean(Profile({1, 2, 3, 4, 5}, 1.0, 0.0)), 3.0);
    // A profile without samples has no mean, and the result is NaN rather than 0.
    EXPECT_TRUE(std::isnan(profileMean(Profile())));
    // Partial sums in float would lose the first 1 against 1e8 and give 0.25.
    const Profile mixed({1e8f, 1.0f, -1e8f, 1.0f}, 1.0, 0.0);
    // In double the running sum is 1e8, 100000001, 1, 2, and 2 / 4 = 0.5.
    EXPECT_EQ(profileMean(mixed), 0.5);
}

TEST(Profile, PaddedCopyAppendsTheFill) {
    const Profile source({1, 2, 3}, 0.5, 2.0);
    const Profile padded = source.makePaddedCopy(8, 2.5f);
    EXPECT_EQ(padded.values, (std::vector<float>{1, 2, 3, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f}));
    EXPECT_EQ(padded.xStep, 0.5);
    EXPECT_EQ(padded.xStart, 2.0);

    // Padding to the length it already has adds nothing, so the 7 must not appear.
    const Profile same = source.makePaddedCopy(3, 7.0f);
    EXPECT_EQ(same.values, source.values);
    EXPECT_EQ(Profile().makePaddedCopy(2, 4.0f).values, (std::vector<float>{4, 4}));
}

}  // namespace
}  // namespace nuvek
