/*
 * Checks the text helpers: white space tests and trimming, in a Unicode and an ASCII form, then
 * collapsing, ASCII case, character counts, name order and removal of terminal escapes. Most tests
 * run a table of inputs through one function and print the input on failure. A thread through them
 * is malformed UTF-8, which is kept as it is and not taken for white space.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/text.h"

namespace vantoril::base {
namespace {

TEST(Text, BlankMeansUnicodeWhiteSpaceOnly) {
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\n\v\f\r"));
    // Ten characters in UTF-8, from U+0085 to U+3000, taking two or three bytes each.
    EXPECT_TRUE(is_blank("\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80"));
    EXPECT_FALSE(is_blank(" x "));
    EXPECT_FALSE(is_blank("\xE2\x80\x8B"));  // zero width space is not white space
    EXPECT_FALSE(is_blank("\xFF"));
    EXPECT_FALSE(is_blank("\xC0\xA0"));  // an overlong space is no character at all
    EXPECT_FALSE(is_blank(" \xE3\x80"));  // U+3000 cut short
}

TEST(Text, UnicodeWhiteSpaceIsExactlyTheListedSet) {
    const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                              0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    // Mostly the code points right beside the white ones, so a range one too wide is caught: 0x08
    // and 0x0E around 0x09 to 0x0D, 0x1FFF and 0x200B around 0x2000 to 0x200A. U+180E, U+2060 and
    // U+FEFF have no visible shape but are not white space.
    const char32_t other[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,   0xA1,   0x167F,
                              0x1681, 0x180E, 0x1FFF, 0x200B, 0x2027, 0x202A, 0x202E, 0x2030, 0x205E,
                              0x2060, 0x2FFF, 0x3001, 0xFEFF, 0xFFFD, U'x'};
    for (char32_t cp : white) EXPECT_TRUE(is_unicode_white_space(cp)) << std::hex << static_cast<std::uint32_t>(cp);
    for (char32_t cp : other) EXPECT_FALSE(is_unicode_white_space(cp)) << std::hex << static_cast<std::uint32_t>(cp);
}

TEST(Text, TrimsUnicodeWhiteSpaceFromBothEnds) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Trimming from the end has to find where the last character starts. In C2 C2 85 the last two
    // bytes are U+0085 and go, while the first C2 stays. Four stray continuation bytes before a
    // space lose the space alone.
    const Case cases[] = {
        {"", ""},
        {"  a b  ", "a b"},
        {"\v x \v", "x"},
        {"\xE3\x80\x80x\xC2\xA0", "x"},
        {"\xE2\x80\x83\xE2\x80\xA8 caf\xC3\xA9\xE2\x81\x9F", "caf\xC3\xA9"},
        {" \xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"},
        {"x\xE2\x80\x8B", "x\xE2\x80\x8B"},                    // zero width space stays
        {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},            // overlong spaces stay
        {"x \xE3\x80", "x \xE3\x80"},                          // a cut sequence stays
        {" \x80", "\x80"},                                     // a stray continuation byte stays
        {"\x80\x80\x80\x80 ", "\x80\x80\x80\x80"},
        {"\xC2\xC2\x85", "\xC2"},                              // a stray lead before U+0085
        {"\t\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.in), c.out) << c.in;
}

TEST(Text, WhiteSpaceLengthAtAPosition) {
    // The literal is split because the b would otherwise be read as another hex digit of \x83. The
    // bytes are a at 0, U+2003 at 1 to 3, b at 4, a space at 5 and a cut sequence at 6 and 7.
    const std::string text = "a\xE2\x80\x83" "b \xE2\x80";
    EXPECT_EQ(unicode_white_space_length(text, 0), 0u);
    EXPECT_EQ(unicode_white_space_length(text, 1), 3u);
    EXPECT_EQ(unicode_white_space_length(text, 2), 0u);  // inside a character
    EXPECT_EQ(unicode_white_space_length(text, 5), 1u);
    EXPECT_EQ(unicode_white_space_length(text, 6), 0u);  // cut short
}

TEST(Text, AsciiWhiteSpaceHasNoVerticalTab) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Unlike the Unicode form, this one leaves a vertical tab and a no-break space in place.
    const Case cases[] = {
        {" \t\n\f\rx y\r\n", "x y"},
        {"\vx\v", "\vx\v"},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
        {"  ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_ascii_white_space(c.in), c.out) << c.in;
    for (char c : {' ', '\t', '\n', '\f', '\r'}) EXPECT_TRUE(is_ascii_white_space(c)) << int(c);
    // 0x85 and 0xA0 are white space as code points, but as single bytes they may be part of a
    // longer character, so they must not match.
    for (char c : {'\v', '\0', 'x', '\x85', '\xA0'}) EXPECT_FALSE(is_ascii_white_space(c)) << int(c);
}

TEST(Text, CollapseWhitespaceJoinsWordsWithSingleSpaces) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Runs of mixed white space become one space, and runs at either end vanish, so blank input
    // gives an empty string. The no-break space and U+2003 count as white space here, while é and
    // the dash pass through unchanged.
    const Case cases[] = {
        {"  INPUT  ", "INPUT"},
        {"Live\ntools\t\tnow", "Live tools now"},
        {"a\u00A0\u2003b", "a b"},
        {"", ""},
        {" \n ", ""},
        {"caf\u00E9 \u2014 bar", "caf\u00E9 \u2014 bar"},
        {"two  \nwords", "two words"},
        {"  lead and trail \t", "lead and trail"},
        {"a\r\n\tb", "a b"},
        {"x \v\f y", "x y"},
    };
    for (const auto& c : cases) EXPECT_EQ(collapse_whitespace(c.in), c.out) << c.in;
}

TEST(Text, AsciiLettersAndDigitsOnly) {
    struct Case {
        std::string in;
        std::string lower;
    };
    const Case cases[] = {
        {"", ""},
        {"MiXeD-Case_09", "mixed-case_09"},
        {"@[`{", "@[`{"},  // the neighbours of A..Z and a..z
        {"\xC3\x89" "COLE", "\xC3\x89" "cole"},  // É stays as it is
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ascii_lower(c.in), c.lower) << c.in;
        // Lowering and comparing must agree, so each input has to equal its own lowered form.
        EXPECT_TRUE(equal_ignoring_ascii_case(c.in, c.lower)) << c.in;
    }
    EXPECT_EQ(ascii_lower('Q'), 'q');
    EXPECT_EQ(ascii_lower('\xC9'), '\xC9');
    // One text is the start of the other, so the lengths must be compared too.
    EXPECT_FALSE(equal_ignoring_ascii_case("mode", "model"));
    EXPECT_FALSE(equal_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));  // É and é differ
    // These differ by 0x20, the same distance as A and a, as do the last bytes of É and é above. A
    // comparison that ignored that bit without checking for a letter would call them equal.
    EXPECT_FALSE(equal_ignoring_ascii_case("[", "{"));
    for (char c : {'0', '9', 'A', 'Z', 'a', 'z'}) EXPECT_TRUE(is_ascii_alnum(c)) << c;
    // The ASCII neighbours of the three ranges, the underscore, and a byte from a longer
    // character.
    for (char c : {'/', ':', '@', '[', '`', '{', '_', '\xC3'}) EXPECT_FALSE(is_ascii_alnum(c)) << int(c);
}

TEST(Text, Utf8CharactersCountAnInvalidSequenceOnce) {
    struct Case {
        std::string in;
        std::size_t count;
    };
    // E2 80 is the start of a three-byte character and counts once although it has two bytes, so
    // a, the fragment and b make 3. Two FF bytes are two separate errors and count 2.
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA9t\xC3\xA9", 3},
        {"\xF0\x9F\x99\x82", 1},
        {"a\xE2\x80" "b", 3},  // a cut-short sequence, then b
        {"\xFF\xFF", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_char_count(c.in), c.count) << c.in;
}

TEST(Text, NamesReadNumbersByValueAndLettersWithoutCase) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    // Case and leading zeros matter only when the names are otherwise equal: "ada" comes before
    // "Bo", yet "Ada" before "ada" and "x01y" before "x1y". Equal names give false, as a strict
    // order must for sorting. The last pair has 20 and 21 digits, more than 64 bits can hold, so
    // the values cannot be compared as plain integers.
    const Case cases[] = {
        {"desk2", "desk10", true},    {"desk10", "desk2", false}, {"desk00", "desk01", true},
        {"desk03", "desk4", true},    {"Codex", "Codex 2", true}, {"Codex 9", "Codex 10", true},
        {"ada", "Bo", true},          {"Bo", "ada", false},       {"Ada", "ada", true},
        {"ada", "Ada", false},        {"a", "a", false},          {"x1y", "x01y", false},
        {"x01y", "x1y", true},        {"", "a", true},            {"99999999999999999999", "100000000000000000000", true},
    };
    for (const Case& c : cases) EXPECT_EQ(name_order_less(c.a, c.b), c.less) << c.a << " < " << c.b;
}

}  // namespace
TEST(Text, TerminalEscapesAreStripped) {
    struct Case {
        std::string_view in, out;
    };
    // Covers colour sequences ending in m, titles and links ended by the byte 07 or by ESC and a
    // backslash, and a character set choice of three bytes. Text between two link sequences stays.
    // A sequence cut off by the end of the input is dropped, as is a lone ESC. The title literal
    // is split so that the a of "after" is not read as a hex digit.
    const Case cases[] = {
        {"\x1b[2m2026-01-01T10:00:00Z\x1b[0m \x1b[31mERROR\x1b[0m codex: failed", "2026-01-01T10:00:00Z ERROR codex: failed"},
        {"plain text\n", "plain text\n"},
        {"\x1b[38;5;208morange\x1b[m", "orange"},
        {"\x1b]0;title\x07" "after", "after"},
        {"\x1b]8;;http://127.0.0.1/\x1b\\link\x1b]8;;\x1b\\", "link"},
        {"\x1b(Bset", "set"},
        {"cut at the end \x1b[3", "cut at the end "},
        {"lone \x1b", "lone "},
        {"h\xc3\xa9 \x1b[1mbold\x1b[22m", "h\xc3\xa9 bold"},
    };
    for (const Case& c : cases) EXPECT_EQ(strip_terminal_escapes(c.in), c.out) << c.in;
}

}  // namespace vantoril::base
