/*
 * Encodes code points to UTF-8 and validates byte strings, comparing both with bytes written out
 * by hand. The encoder appends to the string it is given, so the results of earlier calls must
 * still stand in front of later ones.
 */
#include <gtest/gtest.h>

#include "base/utf8.h"

namespace vantoril::base {
namespace {

TEST(Utf8, AppendsEachLength) {
    std::string out;
    append_utf8(out, 0x41);
    append_utf8(out, 0xE9);
    append_utf8(out, 0x2014);
    append_utf8(out, 0x1F600);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80");
    EXPECT_TRUE(is_valid_utf8(out));
}

TEST(Utf8, AppendsNothingAboveTheLastCodePoint) {
    std::string out = "x";
    append_utf8(out, 0x110000);
    EXPECT_EQ(out, "x");
    append_utf8(out, 0x10FFFF);
    EXPECT_EQ(out, "x\xF4\x8F\xBF\xBF");
}

TEST(Utf8, FindsABadByteAfterLongAsciiRuns) {
    for (std::size_t at = 0; at < 24; ++at) {
        std::string bytes(24, 'a');
        EXPECT_TRUE(is_valid_utf8(bytes));
        bytes[at] = '\xFF';
        EXPECT_FALSE(is_valid_utf8(bytes)) << at;
        bytes[at] = '\xC3';
        EXPECT_FALSE(is_valid_utf8(bytes)) << at;
        // A C3 lead is refused before an 'a' and at the end of the string, and passes once A9
        // follows it. At index 23 no byte is left to hold the continuation, so that step is
        // skipped.
        if (at + 1 < bytes.size()) {
            bytes[at + 1] = '\xA9';
            EXPECT_TRUE(is_valid_utf8(bytes)) << at;
        }
    }
}

TEST(Utf8, RefusesOverlongSurrogatesAndOutOfRangeLeads) {
    EXPECT_FALSE(is_valid_utf8("\xC1\xBF"));
    EXPECT_FALSE(is_valid_utf8("\xE0\x9F\xBF"));
    EXPECT_FALSE(is_valid_utf8("\xF0\x8F\xBF\xBF"));
    EXPECT_FALSE(is_valid_utf8("\xED\xBF\xBF"));
    EXPECT_FALSE(is_valid_utf8("\xF5\x80\x80\x80"));
    EXPECT_FALSE(is_valid_utf8("\xF8\x88\x80\x80\x80"));
    EXPECT_TRUE(is_valid_utf8("\xEF\xBF\xBF"));
    EXPECT_TRUE(is_valid_utf8("\xF4\x8F\xBF\xBF"));
}

}  // namespace
}  // namespace vantoril::base
