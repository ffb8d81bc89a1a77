#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"

namespace vantoril::base {
namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
    char32_t code_point;
    std::size_t length;
    bool valid;
};

// Each case decodes the first code point of `bytes`.
const DecodeCase kDecodeCases[] = {
    // Well-formed, 1 to 4 bytes, at the edges of each length.
    {"nul", std::string(1, '\0'), 0x00, 1, true},
    {"ascii", "A", 0x41, 1, true},
    {"last one-byte", "\x7F", 0x7F, 1, true},
    {"first two-byte", "\xC2\x80", 0x80, 2, true},
    {"two-byte", "\xC3\xA9", 0xE9, 2, true},
    {"last two-byte", "\xDF\xBF", 0x7FF, 2, true},
    {"first three-byte", "\xE0\xA0\x80", 0x800, 3, true},
    {"before the surrogates", "\xED\x9F\xBF", 0xD7FF, 3, true},
    {"after the surrogates", "\xEE\x80\x80", 0xE000, 3, true},
    {"replacement character itself", "\xEF\xBF\xBD", 0xFFFD, 3, true},
    {"last three-byte", "\xEF\xBF\xBF", 0xFFFF, 3, true},
    {"first four-byte", "\xF0\x90\x80\x80", 0x10000, 4, true},
    {"four-byte", "\xF0\x9F\x98\x80", 0x1F600, 4, true},
    {"last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
    {"followed by more", "\xC3\xA9z", 0xE9, 2, true},
    // Bytes that never start a sequence.
    {"stray continuation", "\x80", 0xFFFD, 1, false},
    {"stray last continuation", "\xBF\xBF", 0xFFFD, 1, false},
    {"C0 lead", "\xC0\x80", 0xFFFD, 1, false},
    {"C1 lead", "\xC1\xBF", 0xFFFD, 1, false},
    {"F5 lead", "\xF5\x80\x80\x80", 0xFFFD, 1, false},
    {"five-byte form", "\xF8\x88\x80\x80\x80", 0xFFFD, 1, false},
    {"FF", "\xFF", 0xFFFD, 1, false},
    // Overlong forms: the second byte is out of range, so only the lead is taken.
    {"overlong three-byte", "\xE0\x80\x80", 0xFFFD, 1, false},
    {"overlong three-byte top", "\xE0\x9F\xBF", 0xFFFD, 1, false},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0xFFFD, 1, false},
    // Surrogates.
    {"first surrogate", "\xED\xA0\x80", 0xFFFD, 1, false},
    {"last surrogate", "\xED\xBF\xBF", 0xFFFD, 1, false},
    // Above U+10FFFF.
    {"just above the last", "\xF4\x90\x80\x80", 0xFFFD, 1, false},
    {"far above the last", "\xF7\xBF\xBF\xBF", 0xFFFD, 1, false},
    // Cut short: the bytes that could still begin the sequence are taken.
    {"two-byte cut at the end", "\xC3", 0xFFFD, 1, false},
    {"three-byte cut after one", "\xE2", 0xFFFD, 1, false},
    {"three-byte cut after two", "\xE2\x82", 0xFFFD, 2, false},
    {"four-byte cut after three", "\xF0\x9F\x98", 0xFFFD, 3, false},
    {"cut by ascii", "\xE2\x82" "A", 0xFFFD, 2, false},
    {"cut by a new lead", "\xF0\x9F\xC3\xA9", 0xFFFD, 2, false},
};

TEST(Utf8Decode, Table) {
    for (const auto& c : kDecodeCases) {
        const DecodedCodePoint d = decode_utf8(c.bytes, 0);
        EXPECT_EQ(d.code_point, c.code_point) << c.name;
        EXPECT_EQ(d.length, c.length) << c.name;
        EXPECT_EQ(d.valid, c.valid) << c.name;
        // The validator accepts exactly the sequences the decoder reads whole.
        EXPECT_EQ(is_valid_utf8(c.bytes.substr(0, c.length)), c.valid) << c.name;
        // A valid code point encodes back to the bytes it came from.
        if (c.valid) {
            std::string out;
            append_utf8(out, d.code_point);
            EXPECT_EQ(out, c.bytes.substr(0, c.length)) << c.name;
        }
    }
}

// The validator's runs of ASCII end anywhere: each case, between runs of
// every length, is valid exactly when the decoder reads it whole.
TEST(Utf8Decode, ValidatorAgreesAtEveryOffset) {
    for (const auto& c : kDecodeCases) {
        for (std::size_t before = 0; before <= 17; ++before) {
            for (std::size_t after : {0, 1, 7, 8, 16}) {
                const std::string bytes = std::string(before, 'a') + c.bytes.substr(0, c.length) + std::string(after, 'z');
                EXPECT_EQ(is_valid_utf8(bytes), c.valid) << c.name << " after " << before << " bytes";
                // Twice in a row, the second right behind the first.
                const std::string twice = std::string(before, 'a') + c.bytes.substr(0, c.length) +
                                          c.bytes.substr(0, c.length) + std::string(after, 'z');
                EXPECT_EQ(is_valid_utf8(twice), c.valid) << c.name << " twice after " << before << " bytes";
            }
        }
    }
}

TEST(Utf8Decode, OneReplacementPerInvalidSequence) {
    const std::string bytes = "a\xF0\x9F\x98 b\xE2\x82\xAC" "c\xED\xA0\x80\xC3";
    std::vector<char32_t> decoded;
    for (std::size_t at = 0; at < bytes.size();) {
        const DecodedCodePoint d = decode_utf8(bytes, at);
        decoded.push_back(d.code_point);
        at += d.length;
    }
    const std::vector<char32_t> expected = {U'a', 0xFFFD, U' ', U'b', 0x20AC, U'c', 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD};
    EXPECT_EQ(decoded, expected);
}

TEST(Utf8Decode, StartsAtTheGivenOffset) {
    const DecodedCodePoint d = decode_utf8("a\xC3\xA9", 1);
    EXPECT_EQ(d.code_point, 0xE9u);
    EXPECT_EQ(d.length, 2u);
    EXPECT_TRUE(d.valid);
    // The end of the view cuts a sequence even when more bytes follow in memory.
    const std::string_view cut = std::string_view("\xC3\xA9", 2).substr(0, 1);
    EXPECT_FALSE(decode_utf8(cut, 0).valid);
}

}  // namespace
}  // namespace vantoril::base
