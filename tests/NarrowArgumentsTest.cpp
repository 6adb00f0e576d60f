#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace nuvek {
namespace {

TEST(NarrowArguments, KeepsTheLowByteOfEachUnit) {
    const char16_t program[] = u"nuvek";
    const char16_t latin[] = u"caf\u00e9.prof";  // U+00E9 stays the byte 0xE9
    const char16_t slashL[] = u"a\u0141b";       // U+0141 keeps only 0x41
    const char16_t cut[] = u"ab\u0100cd";        // U+0100 has a zero low byte: ends early
    const char16_t empty[] = u"";
    const char16_t leadingCut[] = u"\u0200xyz";
    const char16_t* argv[] = {program, latin, slashL, cut, empty, leadingCut};

    const std::vector<std::string> narrowed = narrowArguments(6, argv);
    ASSERT_EQ(narrowed.size(), 6u);
    EXPECT_EQ(narrowed[0], "nuvek");
    EXPECT_EQ(narrowed[1], "caf\xe9.prof");
    EXPECT_EQ(narrowed[2], "aAb");
    EXPECT_EQ(narrowed[3], "ab");
    EXPECT_EQ(narrowed[4], "");
    EXPECT_EQ(narrowed[5], "");
}

}  // namespace
}  // namespace nuvek
