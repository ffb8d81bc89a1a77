/*
 * Feeds JSON documents to parse and parse_bytes and checks either the exact error text, with its
 * line and column, or the value that comes back. Expected results come from three sources:
 * literals written by hand, strtod for floating-point numbers, and the parser's own reading of a
 * simpler or isolated form of the same text. Many tests build their documents in loops, moving one
 * feature across lengths, offsets and trailing text so that block-wise and byte-wise reading must
 * agree. Pseudo-random inputs start from fixed seeds, so each run sees the same texts. Where both
 * entry points are tried on one document, they are expected to give the same outcome; invalid
 * UTF-8 is where they are shown to differ.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "json/text_reader.h"

namespace vantoril::json {
namespace {

// One document that must fail, with the complete message expected. The position stands at the end
// of the message, which a later test relies on to move the column. Built from a plain literal, the
// input ends at its first NUL, so a case holding a NUL byte needs a string made with an explicit
// length.
struct FailCase {
    std::string input;
    std::string error;
};

class ParseFailure : public testing::TestWithParam<FailCase> {};

// Goes through parse_bytes because some cases hold invalid UTF-8, which parse lets through.
TEST_P(ParseFailure, GivesMessageAndPosition) {
    const auto& c = GetParam();
    auto result = parse_bytes(c.input);
    // Asserted rather than expected, so that error() is not asked of a result that succeeded. The
    // input is printed since the generated test names carry only an index.
    ASSERT_FALSE(result.ok()) << c.input;
    EXPECT_EQ(result.error(), c.error) << c.input;
}

// Writes open levels times, then inner, then close levels times: nested(2, "{\"a\":", "}") gives
// {"a":{"a":0}}. With zero levels only inner is left. An inner that opens a bracket itself adds
// one to the depth.
std::string nested(int levels, const std::string& open, const std::string& close, const std::string& inner = "0") {
    std::string s;
    for (int i = 0; i < levels; ++i) s += open;
    s += inner;
    for (int i = 0; i < levels; ++i) s += close;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, ParseFailure,
    testing::Values(
        FailCase{"", "EOF while parsing a value at line 1 column 0"},
        FailCase{" \t\r\n ", "EOF while parsing a value at line 2 column 1"},
        FailCase{"\n", "EOF while parsing a value at line 2 column 0"},
        FailCase{"{\"a\":1} x", "trailing characters at line 1 column 9"},
        FailCase{"{}\n\n x", "trailing characters at line 3 column 2"},
        FailCase{"\f{}", "expected value at line 1 column 1"},
        FailCase{"{}\f", "trailing characters at line 1 column 3"},
        FailCase{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        FailCase{"// c\n{}", "expected value at line 1 column 1"},
        FailCase{"{} /* c */", "trailing characters at line 1 column 4"},
        FailCase{"[1, 2", "EOF while parsing a list at line 1 column 5"},
        FailCase{"[", "EOF while parsing a list at line 1 column 1"},
        FailCase{"{", "EOF while parsing an object at line 1 column 1"},
        FailCase{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        FailCase{"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        FailCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        FailCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        FailCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        FailCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        FailCase{"tru", "EOF while parsing a value at line 1 column 3"},
        FailCase{"trux", "expected ident at line 1 column 4"},
        FailCase{"nul}", "expected ident at line 1 column 4"},
        FailCase{"[fals", "EOF while parsing a value at line 1 column 5"},
        FailCase{"[nulL]", "expected ident at line 1 column 5"},
        FailCase{"[-]", "invalid number at line 1 column 3"},
        FailCase{"[-", "EOF while parsing a value at line 1 column 2"},
        FailCase{"[00]", "invalid number at line 1 column 3"},
        FailCase{"[12a]", "expected `,` or `]` at line 1 column 4"},
        FailCase{"x", "expected value at line 1 column 1"},
        FailCase{"[,1]", "expected value at line 1 column 2"},
        FailCase{"\"a\\x\"", "invalid escape at line 1 column 4"},
        FailCase{"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        FailCase{"\"\\u12\"", "invalid escape at line 1 column 6"},
        FailCase{"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        FailCase{"07", "invalid number at line 1 column 2"},
        FailCase{"-", "EOF while parsing a value at line 1 column 1"},
        FailCase{"-x", "invalid number at line 1 column 2"},
        FailCase{"1.", "EOF while parsing a value at line 1 column 2"},
        FailCase{"1.x", "invalid number at line 1 column 3"},
        FailCase{"1e", "EOF while parsing a value at line 1 column 2"},
        FailCase{"1e+x", "invalid number at line 1 column 4"},
        FailCase{"1e400", "number out of range at line 1 column 5"},
        FailCase{"-1e400", "number out of range at line 1 column 6"},
        FailCase{std::string(400, '9'), "number out of range at line 1 column 400"},
        FailCase{"\"\xC3\x28\"", "invalid unicode code point at line 1 column 4"},
        FailCase{"{\"\xFF\":1}", "invalid unicode code point at line 1 column 4"},
        FailCase{"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
        FailCase{"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        FailCase{"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        FailCase{"{1:2}", "key must be a string at line 1 column 2"},
        FailCase{"{,}", "key must be a string at line 1 column 2"},
        FailCase{"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        FailCase{"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        FailCase{"[1,]", "trailing comma at line 1 column 4"},
        FailCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        FailCase{"[1,", "EOF while parsing a value at line 1 column 3"},
        FailCase{"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
        FailCase{"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        FailCase{"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
        FailCase{nested(128, "[", "]"), "recursion limit exceeded at line 1 column 128"},
        FailCase{nested(128, "{\"a\":", "}"), "recursion limit exceeded at line 1 column 636"},
        FailCase{std::string(100000, '['), "recursion limit exceeded at line 1 column 128"}));

TEST(Parse, AcceptsSurroundingWhiteSpace) {
    // All four JSON white space bytes stand before and after the object, so both the skip ahead of
    // the value and the check for trailing characters have to accept them.
    auto result = parse(" \t\r\n{\"a\": [1, 2]} \t\r\n");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->find("a")->as_array().size(), 2u);
}

// Items on lines of one indent are read past their white space at once; an
// indent that changes, white space of other kinds, or a fault after a comma
// must read as anywhere else. The tails keep sixteen bytes after each comma.
TEST(Parse, IndentedItemsReadAsCompactOnes) {
    // Being white space, the tail changes no value, and in the failing cases the fault comes
    // before it, so the expected positions are unaffected.
    const std::string tail(16, ' ');
    // Exactly one of compact and error is filled in each case. The loop below picks the branch by
    // whether compact is empty, so a failing case must leave it empty.
    struct Case {
        const char* name;
        std::string input;
        const char* compact;  // what it reads as, or empty
        const char* error;    // else its failure
    };
    for (const auto& c : {
             Case{"one indent", "{\n  \"a\": 1,\n  \"b\": [\n    2,\n    3\n  ],\n  \"c\": \"x\"\n}" + tail,
                  R"({"a":1,"b":[2,3],"c":"x"})", ""},
             Case{"indent changes", "{\n  \"a\": 1,\n    \"b\": 2,\n \"c\": 3,\n \"d\": [1,\n 2, 3,\n\t4]}" + tail,
                  R"({"a":1,"b":2,"c":3,"d":[1,2,3,4]})", ""},
             Case{"other white space", "{\r\n\t\"a\": 1,\r\n\t\"b\": 2,\n\t \"c\": 3}" + tail, R"({"a":1,"b":2,"c":3})",
                  ""},
             Case{"no white space", "{\"a\":1,\"b\":2,\"c\":[1,2,3]}" + tail, R"({"a":1,"b":2,"c":[1,2,3]})", ""},
             Case{"control in the indent", "{\n  \"a\": 1,\n \x01\"b\": 2}" + tail, "",
                  "key must be a string at line 3 column 2"},
             Case{"trailing comma in an object", "{\n  \"a\": 1,\n  }" + tail, "", "trailing comma at line 3 column 3"},
             Case{"no key at the indent", "{\n  \"a\": 1,\n  2}" + tail, "", "key must be a string at line 3 column 3"},
             Case{"trailing comma in an array", "[\n  1,\n  ]" + tail, "", "trailing comma at line 3 column 3"},
             Case{"control in an array's indent", "[\n  1,\n \x01 2]" + tail, "", "expected value at line 3 column 2"},
             Case{"long indent", "[" + std::string(20, ' ') + "1," + std::string(20, ' ') + "2]" + tail, "[1,2]", ""},
         }) {
        auto result = parse_bytes(c.input);
        // An empty compact form marks a case that must fail; the rest of the loop body is for
        // documents that parse.
        if (*c.compact == 0) {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error(), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
        // The reference is the parser's own reading of the compact text, so a mistake common to
        // both forms would not show here. What is proved is that layout makes no difference to the
        // value.
        auto compact = parse_bytes(c.compact);
        ASSERT_TRUE(compact.ok()) << c.name;
        EXPECT_EQ(*result, *compact) << c.name;
    }
}

TEST(Parse, DepthLimitCountsObjectsAndArraysTogether) {
    // 127 open levels are the most that is accepted, for arrays and objects alike; the 128th
    // fails.
    EXPECT_TRUE(parse(nested(127, "[", "]")).ok());
    EXPECT_TRUE(parse(nested(127, "{\"a\":", "}")).ok());
    std::string mixed;
    // Each copy is six bytes and opens two levels, so 64 copies reach level 128 at the brace of
    // the last one: 63 * 6 + 2 = 380. Separate counters for arrays and objects would each see only
    // 64 and miss the limit. The text is never closed, yet the depth error comes first because it
    // is raised on the way in.
    for (int i = 0; i < 64; ++i) mixed += "[{\"k\":";
    EXPECT_EQ(parse(mixed).error(), "recursion limit exceeded at line 1 column 380");
}

// The position of a depth failure is the bracket that opens one level too many:
// its column counts that bracket.
TEST(Parse, DepthLimitNamesTheBracketOneLevelTooDeep) {
    struct Case {
        const char* name;
        std::string input;
        const char* error;
    };
    std::string spaced;
    // Two bytes a level put the 128th bracket at column 256, which shows that the column counts
    // bytes and not levels.
    for (int i = 0; i < 128; ++i) spaced += " [";
    std::string lines;
    for (int i = 0; i < 127; ++i) lines += "[\n";
    lines += "{\"a\": 1}";
    for (const auto& c : {
             // For the objects, 127 complete openings of five bytes come before the failing brace:
             // 127 * 5 + 1 = 636. "object last" has 127 arrays around an empty object, so even a
             // container with nothing in it uses up a level.
             Case{"arrays", nested(128, "[", "]"), "recursion limit exceeded at line 1 column 128"},
             Case{"objects", nested(128, "{\"a\":", "}"), "recursion limit exceeded at line 1 column 636"},
             Case{"object last", nested(127, "[", "]", "{}"), "recursion limit exceeded at line 1 column 128"},
             Case{"blanks between", spaced, "recursion limit exceeded at line 1 column 256"},
             Case{"own line", lines, "recursion limit exceeded at line 128 column 1"},
             Case{"unclosed", std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
         }) {
        // Both entry points are held to the same text and position, since the limit has nothing to
        // do with the UTF-8 check.
        EXPECT_EQ(parse(c.input).error(), c.error) << c.name;
        EXPECT_EQ(parse_bytes(c.input).error(), c.error) << c.name;
    }
    // 126 arrays and the empty object make 127 levels, just inside the limit, so the failure above
    // is not caused by the object itself.
    EXPECT_TRUE(parse(nested(126, "[", "]", "{}")).ok());
}

TEST(Parse, NumberClasses) {
    struct Case {
        const char* text;
        Kind kind;
    };
    // The cases sit on both sides of each class boundary. A whole number without a sign is
    // Unsigned up to 2^64 - 1, a negative one is Signed down to -2^63, and one step further either
    // way becomes Float. A fraction or an exponent makes a Float even of a whole value such as 2.0
    // or 1e2. -0 is a Float because no integer can keep its sign.
    for (auto c : {Case{"0", Kind::Unsigned}, Case{"18446744073709551615", Kind::Unsigned},
                   Case{"18446744073709551616", Kind::Float}, Case{"-1", Kind::Signed},
                   Case{"-9223372036854775808", Kind::Signed}, Case{"-9223372036854775809", Kind::Float},
                   Case{"-0", Kind::Float}, Case{"2.0", Kind::Float}, Case{"1e2", Kind::Float},
                   Case{"1E-2", Kind::Float}}) {
        auto result = parse(c.text);
        ASSERT_TRUE(result.ok()) << c.text << ": " << result.error();
        EXPECT_EQ(result->kind(), c.kind) << c.text;
    }
    // The extreme integers are compared as integers: going through a double would round 2^64 - 1
    // up to 2^64 and hide a lost digit.
    EXPECT_EQ(parse("18446744073709551615")->as_u64(), 18446744073709551615u);
    EXPECT_EQ(parse("-9223372036854775808")->as_i64(), INT64_MIN);
    // signbit is needed because -0.0 == 0.0 holds, so a plain comparison would pass with the sign
    // lost.
    EXPECT_TRUE(std::signbit(parse("-0")->as_f64()));
    // Numbers too small for a double read as zero and keep their sign, while those too large, such
    // as 1e400, are errors.
    EXPECT_EQ(parse("1e-400")->as_f64(), 0.0);
    EXPECT_TRUE(std::signbit(parse("-1e-400")->as_f64()));
    // An exponent too large for 32 bits does no harm when the digits are zero: the value is zero,
    // not out of range.
    EXPECT_EQ(parse("0e999999999999999999")->as_f64(), 0.0);
    // The smallest subnormal double, and two lines on the largest finite one, must come through
    // exactly.
    EXPECT_EQ(parse("4.9e-324")->as_f64(), 4.9e-324);
    EXPECT_EQ(parse("0.1")->as_f64(), 0.1);
    EXPECT_EQ(parse("1.7976931348623157e308")->as_f64(), 1.7976931348623157e308);
}

// Decimal numbers read as the nearest double, as strtod reads them: those whose
// digits fit 53 bits with a power of ten up to 22 are worked out directly, all
// others by the general conversion, and the edges of both are here.
TEST(Parse, FloatsReadAsTheNearestDouble) {
    // Each text has a point or an exponent, since the loop below demands Kind::Float.
    // 9007199254740993.0 is 2^53 + 1, halfway between two doubles, and goes to the even one,
    // 9007199254740992. Zeros padding the exponent, as in 1e0000000000000000000005, must not make
    // it overflow.
    std::vector<std::string> texts = {
        "0.0", "-0.0", "0.1", "-0.1", "1.5", "2.25e3", "1e22", "1e23", "-1e22", "1e-22", "1e-23", "4.9e-324",
        "2.2250738585072014e-308", "1.7976931348623157e308", "9007199254740992.0", "9007199254740993.0",
        "9007199254740991.5", "900719925474099.25", "0.9007199254740993", "123456789012345678e-5",
        "1234567890123456.7e6", "12345678901234567.0", "0.000000000000000000000012345", "1.0e+22", "1.0E-22",
        "1000000000000000000000.0", "10000000000000000000000.0", "3.141592653589793", "2.718281828459045e-10",
        "57.38495938201843", "0.30000000000000004", "5e-1", "5E+0", "1e0000000000000000000005", "-2.5e-0",
        "0.00000000000000000000000000000000000000000000001"};
    // Shortest and long forms of doubles spread over every magnitude.
    std::uint64_t seed = 0x2545F4914F6CDD1Dull;
    // The shifts are a xorshift generator. Its state must not be zero, or every later number would
    // be zero as well.
    for (int i = 0; i < 4000; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        double d;
        // Keeps the random sign and the 52 fraction bits and puts in an exponent field from 0x3A0
        // to 0x45F. Less the bias of 1023 that is 2^-95 to 2^96, so no infinity, NaN or subnormal
        // can come out, none of which this loop could use as a plain decimal text.
        const std::uint64_t bits = (seed & 0x800FFFFFFFFFFFFFull) | ((0x3A0ull + seed % 0xC0) << 52);
        // Copying the bytes gives the double with this bit pattern without breaking the aliasing
        // rules.
        std::memcpy(&d, &bits, 8);
        char buffer[64];
        // Seventeen digits name the double exactly; fifteen may name a neighbour. That does no
        // harm, because the expected value is taken from the text and not from d.
        std::snprintf(buffer, sizeof buffer, i % 2 ? "%.17g" : "%.15g", d);
        std::string text = buffer;
        // %g drops the point from whole values, and the text would then read as an integer and
        // fail the check for Kind::Float. Adding .0 keeps the value and fixes the class.
        if (text.find_first_of(".e") == std::string::npos) text += ".0";
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        // The number stands at the very end of the text, then before a single byte, then with 24
        // more bytes after the array, so that reading several bytes at once is tried both with and
        // without room for it.
        for (const std::string& doc : {text, "[" + text + "]", "[" + text + "]" + std::string(24, ' ')}) {
            auto result = parse(doc);
            ASSERT_TRUE(result.ok()) << doc << ": " << result.error();
            const Value& v = result->is_array() ? result->as_array()[0] : *result;
            ASSERT_EQ(v.kind(), Kind::Float) << doc;
            // Converts text rather than doc, as strtod would stop at the bracket and return zero.
            const double expect = std::strtod(text.c_str(), nullptr);
            // Exact equality is meant: a result one unit off in the last place is a wrong rounding
            // and has to fail.
            EXPECT_EQ(v.as_f64(), expect) << doc;
            EXPECT_EQ(std::signbit(v.as_f64()), std::signbit(expect)) << doc;
        }
    }
}

// Up to nineteen significant digits with a power of ten up to 27 either way
// are worked out with 128-bit products: random digits at every such scale,
// halfway points between two doubles written out exactly and the numbers
// one last digit either side of them, and zeros leading or trailing.
TEST(Parse, NineteenDigitsAtEveryScaleReadAsTheNearestDouble) {
    // 4503599627370496.5 is 2^52 + 0.5, where neighbouring doubles are 1 apart, so it is a tie and
    // goes to the even 4503599627370496; 4503599627370497.5 goes up to ...498. The forms ending in
    // .49 and .51 lie just off the tie and must go to the nearer side.
    std::vector<std::string> texts = {"4503599627370496.5",   "4503599627370497.5",  "2251799813685248.25",
                                      "2251799813685248.75",  "1125899906842624.125", "1125899906842624.375",
                                      "4503599627370496.49",  "4503599627370496.51", "9223372036854775807e-27",
                                      "9999999999999999999e-27", "9999999999999999999e27", "1000000000000000000e-19",
                                      "0.0000000000000000000000000012345678901234567", "12345678901234567000e-3",
                                      "1.8446744073709551615", "0.99999999999999999999", "17976931348623157.0e-20"};
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    // Holds seed by reference, so each call moves the one shared state on. An added or removed
    // call changes all the numbers drawn after it.
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    // Halfway points (2^53 + 2t + 1) / 2^j and their neighbours in the last digit.
    for (int i = 0; i < 300; ++i) {
        // An odd integer between 2^53 and 2^54 needs 54 bits, one more than a double has, so it
        // lies exactly between two doubles. Dividing by 2^j only changes the exponent and leaves
        // it a tie.
        const std::uint64_t odd = (std::uint64_t{1} << 53) + 2 * (next() % (std::uint64_t{1} << 51)) + 1;
        const int j = 1 + i % 3;
        std::uint64_t scaled = odd;
        // With t = 0 and j = 1, odd is 9007199254740993 and scaled is 45035996273704965, written
        // as 4503599627370496.5. At most j is 3, so scaled stays below 1.7e18: it fits 64 bits and
        // has no more than nineteen digits.
        for (int k = 0; k < j; ++k) scaled *= 5;  // odd / 2^j = odd * 5^j / 10^j
        // The exact tie must round to even, while one less and one more in the last digit must go
        // down and up. A conversion that drops the low bits of its product would treat all three
        // alike.
        for (const std::uint64_t digits : {scaled, scaled - 1, scaled + 1}) {
            std::string t = std::to_string(digits);
            // The point goes j digits from the end. There are at least seventeen digits, so it
            // always has digits on both sides.
            t.insert(t.size() - static_cast<std::size_t>(j), ".");
            texts.push_back(t);
        }
    }
    for (int i = 0; i < 6000; ++i) {
        const int count = 1 + static_cast<int>(next() % 19);
        // The first digit is 1 to 9, so the number has exactly count significant digits and no
        // leading zero, which JSON forbids.
        std::string digits = std::to_string(1 + next() % 9);
        while (static_cast<int>(digits.size()) < count) digits += static_cast<char>('0' + next() % 10);
        // Gives -27 to 27, both ends included.
        const int scale = static_cast<int>(next() % 55) - 27;
        const std::string sign = next() % 4 == 0 ? "-" : "";
        if (i % 2 == 0) {
            // Written even when scale is 0, as in 12e0, since the exponent is what makes the
            // number a Float.
            texts.push_back(sign + digits + "e" + std::to_string(scale));
        } else if (scale < 0 && -scale < count) {
            // The point falls inside the digits: 12345 with scale -2 becomes 123.45. Adding the
            // negative scale after its cast to an unsigned type wraps round to a plain
            // subtraction, and the condition above keeps the result at 1 or more.
            texts.push_back(sign + digits.substr(0, digits.size() + static_cast<std::size_t>(scale)) + "." +
                            digits.substr(digits.size() + static_cast<std::size_t>(scale)));
        } else if (scale < 0) {
            // The point falls before all the digits: 12 with scale -5 becomes 0.00012, with 5 - 2
            // = 3 zeros put in. When scale equals -count no zero is needed.
            texts.push_back(sign + "0." + std::string(static_cast<std::size_t>(-scale - count), '0') + digits);
        } else {
            // Zeros carry the scale and .0 makes it a Float: 12 with scale 3 becomes 12000.0. The
            // zeros can take the text well past nineteen digits though the significant ones stay
            // within them.
            texts.push_back(sign + digits + std::string(static_cast<std::size_t>(scale), '0') + ".0");
        }
    }
    for (const std::string& text : texts) {
        for (const std::string& doc : {text, "[" + text + "]", "{\"x\":" + text + "}" + std::string(24, ' ')}) {
            auto result = parse(doc);
            ASSERT_TRUE(result.ok()) << doc << ": " << result.error();
            const Value& v = result->is_array() ? result->as_array()[0]
                             : result->is_object() ? result->as_object().begin()->second
                                                   : *result;
            ASSERT_EQ(v.kind(), Kind::Float) << doc;
            const double expect = std::strtod(text.c_str(), nullptr);
            EXPECT_EQ(v.as_f64(), expect) << doc;
            EXPECT_EQ(std::signbit(v.as_f64()), std::signbit(expect)) << doc;
        }
    }
}

// Integers of every length, in every place a value stands, keep their class and
// value: short ones are read on a path of their own, long ones are not.
TEST(Parse, IntegersOfEveryLengthKeepClassAndValue) {
    // 2^64 - 1 has twenty digits, so a length of 21 is sure to pass both integer limits.
    for (std::size_t length = 1; length <= 21; ++length) {
        // The two leads fall on either side of the limits. At twenty digits 17418529630741852963
        // still fits 64 bits and a leading 9 does not; at nineteen digits 9741852963074185296 is
        // Unsigned, but its negative is below -2^63 and becomes a Float.
        for (const char lead : {'1', '9'}) {
            std::string digits(1, lead);
            for (std::size_t i = 1; i < length; ++i) digits.push_back(static_cast<char>('0' + (i * 7) % 10));
            // Twenty-one digits overflow 64 bits, so the reference value is summed in the 128-bit
            // type that GCC and Clang offer. It is worked out apart from the parser.
            unsigned __int128 magnitude = 0;
            for (const char d : digits) magnitude = magnitude * 10 + static_cast<unsigned>(d - '0');
            for (const bool negative : {false, true}) {
                const std::string text = (negative ? "-" : "") + digits;
                // The magnitude a negative number may have is 2^63, one more than the largest
                // positive signed value.
                const unsigned __int128 limit = negative ? (static_cast<unsigned __int128>(1) << 63)
                                                         : static_cast<unsigned __int128>(UINT64_MAX);
                // Text going on past the number is read eight bytes at a time.
                const std::string tail(24, ' ');
                // The percent sign marks where the number goes. The shapes vary the byte that ends
                // it: end of text, bracket, comma, space, brace, a stray letter, or a point or
                // exponent that turns the digits read so far into the start of a Float.
                for (const std::string& shape : {std::string("%"), std::string("[%]"), std::string("[%,1]"),
                                                 std::string("[% ]"), std::string("{\"k\":%}"), "[%]" + tail,
                                                 "[%,1]" + tail, "{\"k\":%}" + tail, "[%x]" + tail, "[%.5]" + tail,
                                                 "[%e1]" + tail}) {
                    std::string doc = shape;
                    doc.replace(doc.find('%'), 1, text);
                    auto result = parse(doc);
                    // The stray letter comes after the opening bracket and the digits: for 12 the
                    // document starts [12x, and x is at column 2 + 2 = 4. A minus is part of text
                    // and so is counted.
                    if (shape.starts_with("[%x]")) {
                        EXPECT_EQ(result.error(), "expected `,` or `]` at line 1 column " +
                                                      std::to_string(text.size() + 2))
                            << doc;
                        continue;
                    }
                    ASSERT_TRUE(result.ok()) << doc << ": " << result.error();
                    if (shape.starts_with("[%.") || shape.starts_with("[%e")) {
                        // Cuts out what lies between the brackets, for instance 12.5 from [12.5],
                        // so that strtod sees the whole number and not just the integer part.
                        const std::string number = doc.substr(1, doc.find(']') - 1);
                        EXPECT_EQ(result->as_array()[0].as_f64(), std::strtod(number.c_str(), nullptr)) << doc;
                        continue;
                    }
                    const Value& v = result->is_array()    ? result->as_array()[0]
                                     : result->is_object() ? *result->find("k")
                                                           : *result;
                    // Integers beyond their class are not errors; they turn into the nearest
                    // double.
                    if (magnitude > limit) {
                        EXPECT_EQ(v.kind(), Kind::Float) << doc;
                        EXPECT_EQ(v.as_f64(), std::strtod(text.c_str(), nullptr)) << doc;
                    } else if (negative) {
                        ASSERT_EQ(v.kind(), Kind::Signed) << doc;
                        // The negation is done in unsigned arithmetic, where it is defined for all
                        // magnitudes up to 2^63: 17 becomes 2^64 - 17, which converts to -17.
                        EXPECT_EQ(v.as_i64(), static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(magnitude)))
                            << doc;
                    } else {
                        ASSERT_EQ(v.kind(), Kind::Unsigned) << doc;
                        EXPECT_EQ(v.as_u64(), static_cast<std::uint64_t>(magnitude)) << doc;
                    }
                }
            }
        }
    }
    // Leading zeros and a lone minus fail as in short text, with text going on after them.
    const std::string tail(24, ' ');
    // An empty error means the document must parse. The second digit after a leading zero is the
    // one named, so [-01] fails at column 4. The 22-digit integer is accepted, as it only becomes
    // a Float.
    for (const auto& [doc, error] : {std::pair<std::string, std::string>{"[00]" + tail, "invalid number at line 1 column 3"},
                                     {"[0123456789012]" + tail, "invalid number at line 1 column 3"},
                                     {"[-01]" + tail, "invalid number at line 1 column 4"},
                                     {"[-]" + tail, "invalid number at line 1 column 3"},
                                     {"[1234567890123456789012]" + tail, ""},
                                     {"[12345678,9]" + tail, ""}}) {
        auto result = parse(doc);
        if (error.empty()) {
            EXPECT_TRUE(result.ok()) << doc;
        } else {
            EXPECT_EQ(result.error(), error) << doc;
        }
    }
    for (const char* text : {"[0]", "[-0]", "[0.5]", "[-7e1]", "[12E0]"}) {
        auto result = parse(text);
        ASSERT_TRUE(result.ok()) << text;
        const Value& v = result->as_array()[0];
        // Only the bare 0 stays an integer; a sign on zero, a fraction or an exponent each makes a
        // Float.
        EXPECT_EQ(v.kind(), std::string(text) == "[0]" ? Kind::Unsigned : Kind::Float) << text;
    }
}

TEST(Parse, StringsAndEscapes) {
    EXPECT_EQ(parse(R"("a\"\\\/\b\f\n\r\t")")->as_string(), "a\"\\/\b\f\n\r\t");
    // The length is given because the expected string holds a NUL, at which a plain literal would
    // end. The four bytes are C3 A9 for the escaped letter, 00, and x.
    EXPECT_EQ(parse(R"("\u00e9\u0000x")")->as_string(), std::string("\xC3\xA9\0x", 4));
    // The two halves join into one code point: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which
    // takes four UTF-8 bytes. Encoding each half by itself would give six invalid ones.
    EXPECT_EQ(parse(R"("\uD83D\uDE00")")->as_string(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(parse("\"\xE2\x82\xAC\"")->as_string(), "\xE2\x82\xAC");
    // 7F is accepted unescaped: only bytes below 20 count as control characters.
    EXPECT_EQ(parse("\"\x7F\"")->as_string(), "\x7F");
}

// Escaped strings after one another in one document, as values and as keys:
// none keeps anything of the one before.
TEST(Parse, EscapedStringsInOneDocumentStandAlone) {
    const std::string long_text(40, 'x');
    struct Case {
        std::string input;
        std::vector<std::string> strings;  // array elements, or keys then values
    };
    // A long escaped string comes first and shorter ones after it, so leftovers in a shared buffer
    // would show up as extra text. In the object the expected order is that of the sorted keys, so
    // "A" and its value come before the key that was written first.
    const Case cases[] = {
        {"[\"" + long_text + "\\n\", \"a\\tb\", \"c\"]", {long_text + "\n", "a\tb", "c"}},
        {R"(["\u00e9", "", "\"", "plain", "\\"])", {"\xC3\xA9", "", "\"", "plain", "\\"}},
        {"{\"k\\n" + long_text + "\": \"v\\/\", \"\\u0041\": \"\\b\"}",
         {"A", "k\n" + long_text, "\b", "v/"}},
    };
    for (const Case& c : cases) {
        auto result = parse(c.input);
        ASSERT_TRUE(result.ok()) << c.input << ": " << result.error();
        std::vector<std::string> got;
        if (result->is_array()) {
            for (const Value& v : result->as_array()) got.push_back(v.as_string());
        } else {
            // Two passes over the same object, because strings lists all the keys before all the
            // values.
            for (const auto& [key, value] : result->as_object()) got.push_back(key);
            for (const auto& [key, value] : result->as_object()) got.push_back(value.as_string());
        }
        EXPECT_EQ(got, c.strings) << c.input;
    }
}

// Long strings are decoded sixteen bytes at a time: escapes at every offset of
// such a run, as values and as keys, read as the short ones do.
TEST(Parse, EscapesAtEveryOffsetOfALongString) {
    // The decoded form is a std::string and not a pointer since one of the escapes yields a NUL.
    struct Escape {
        const char* text;
        std::string decoded;
    };
    // Covers results of one to four UTF-8 bytes, with 7F and 80 on either side of the step from
    // one byte to two. Some entries go on with plain text or further escapes, so decoding has to
    // resume correctly right after the first.
    const Escape escapes[] = {
        {R"(\n)", "\n"}, {R"(\")", "\""}, {R"(\\)", "\\"}, {R"(\/)", "/"}, {R"(\u00e9)", "\xC3\xA9"},
        {R"(\u20AC)", "\xE2\x82\xAC"}, {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"}, {R"(\u0000)", std::string(1, '\0')},
        {R"(\u001b[0m)", "\x1b[0m"}, {R"(\u007F)", "\x7F"}, {R"(\u0080)", "\xC2\x80"}, {R"(\u00FF)", "\xC3\xBF"},
        {R"(\u0041\b\f\r\t\u0007)", "A\b\f\r\t\x07"},
    };
    for (const Escape& e : escapes) {
        // head and tail always add up to 40 bytes, so the string stays longer than two blocks
        // while the escape moves from offset 0 to 33, across both block edges.
        for (std::size_t before = 0; before < 34; ++before) {
            const std::string head(before, 'a');
            const std::string tail(40 - before, 'z');
            const std::string text = head + e.text + tail;
            const std::string expect = head + e.decoded + tail;
            // One document holds the text as an array element, as a key and as a member's value,
            // so each place a string may stand is tried at the same offset.
            auto value = parse_bytes("[\"" + text + "\", {\"" + text + "\": \"" + text + "\"}]");
            ASSERT_TRUE(value.ok()) << text << ": " << value.error();
            EXPECT_EQ(value->as_array()[0].as_string(), expect) << text;
            // Binds to the pair inside value rather than to a copy of the document, so value has
            // to stay alive while key and member are used.
            const auto& [key, member] = *value->as_array()[1].as_object().begin();
            EXPECT_EQ(std::string(key), expect) << text;
            EXPECT_EQ(member.as_string(), expect) << text;
        }
    }
}

// Faulty strings long enough to be scanned a run at a time fail as short ones do,
// at the same place.
TEST(Parse, FaultyLongStringsFailWhereShortOnesDo) {
    const FailCase cases[] = {
        {R"("a\x")", "invalid escape at line 1 column 4"},
        {R"("\u12G4")", "invalid escape at line 1 column 6"},
        {R"("\u00/1")", "invalid escape at line 1 column 6"},
        {R"("\u001/")", "invalid escape at line 1 column 7"},
        {R"("\u0x41")", "invalid escape at line 1 column 5"},
        {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\uD800x")", "unexpected end of hex escape at line 1 column 8"},
        {"\"a\x01b\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 4"},
    };
    const std::string pad(24, 'p');
    for (const FailCase& c : cases) {
        // The same fault 24 bytes further in, with text after it.
        const std::string input = "\"" + pad + c.input.substr(1) + std::string(40, ' ');
        const std::size_t at = c.error.rfind(' ');
        // Takes the number after the last space as the column and adds the 24 padding bytes: "...
        // column 4" becomes "... column 28".
        const std::string expect = c.error.substr(0, at + 1) + std::to_string(std::stoul(c.error.substr(at + 1)) + 24);
        auto result = parse_bytes(input);
        ASSERT_FALSE(result.ok()) << input;
        EXPECT_EQ(result.error(), expect) << input;
    }
}

// Bytes past ASCII are checked wherever they stand in a string: at any offset
// of the run scanned sixteen or eight bytes at a time, before or after an
// escape, in a value or a key.
TEST(Parse, Utf8IsCheckedAtEveryOffsetOfAString) {
    // In turn: a lead byte without its continuation, a byte that UTF-8 does not use, an encoded
    // surrogate, and a three-byte sequence cut short. What follows the last one is a letter, a
    // backslash or a quote, so it is never completed by accident.
    const std::string bad[] = {"\xC3\x28", "\xFF", "\xED\xA0\x80", "\xE2\x82"};
    for (std::size_t k = 0; k <= 40; ++k) {
        for (const std::string& around : {std::string(), std::string("\\n")}) {
            for (std::size_t tail : {0, 5, 20}) {
                const std::string head = around + std::string(k, 'a');
                const std::string rest = std::string(tail, 'b') + around;
                for (const std::string& b : bad) {
                    const std::string text = "\"" + head + b + rest + "\"";
                    // The error is placed at the closing quote, wherever in the string the bad
                    // byte is, so the column is the length of the whole quoted text. The same
                    // string as a key has a brace before it and moves one column on.
                    const std::string expect = "invalid unicode code point at line 1 column " + std::to_string(text.size());
                    EXPECT_EQ(parse_bytes(text).error(), expect) << k << " " << tail;
                    EXPECT_EQ(parse_bytes("{" + text + ": 1}").error(),
                              "invalid unicode code point at line 1 column " + std::to_string(text.size() + 1))
                        << k << " " << tail;
                }
                const std::string good = head + "\xC3\xA9" + rest;
                auto value = parse_bytes("[\"" + good + "\"]");
                ASSERT_TRUE(value.ok()) << value.error();
                // With an escape at both ends, the two bytes of each written \n are cut off and a
                // real newline is put in their place; four bytes go and two come back.
                const std::string decoded = around.empty() ? good : "\n" + good.substr(2, good.size() - 4) + "\n";
                EXPECT_EQ(std::string(value->as_array()[0].as_string()), decoded);
            }
        }
    }
}

// Short keys and strings are taken sixteen bytes at a time where the text
// goes on that far: every length around that block, keys alike in their first
// eight bytes, and the document ending right after them, read as expected.
TEST(Parse, ShortKeysAndStringsOfEveryLengthNearTheEnd) {
    for (std::size_t length = 0; length <= 34; ++length) {
        // Keys of this length that differ only in their last byte, unsorted.
        const std::string stem(length > 0 ? length - 1 : 0, 'k');
        // The last byte decides the order, so from nine bytes on, a comparison of the first eight
        // alone finds the keys equal and must look further.
        const std::string keys[] = {stem + "c", stem + "a", stem + "b"};
        const std::string value(length, 'v');
        std::string object = "{";
        for (const std::string& key : keys) {
            // Anything beyond the opening brace means a member has been written, so a comma is
            // due.
            if (object.size() > 1) object += ",";
            // At length 0 there is no last byte to tell the keys apart, so all three are written
            // as the empty key and end up as one member.
            object += "\"" + (length > 0 ? key : std::string()) + "\":\"" + value + "\"";
        }
        object += "}";
        const std::string tail(40, ' ');
        // Chooses the entry point: parse_bytes when true, parse when false. Both must give the
        // same members.
        for (const bool checked : {false, true}) {
            // As the whole document, so that its last strings end near the text's end,
            // and with text going on after it.
            for (const std::string& doc : {object, object + tail}) {
                auto read = checked ? parse_bytes(doc) : parse(doc);
                ASSERT_TRUE(read.ok()) << doc << ": " << read.error();
                std::string got;
                for (const auto& [key, member] : read->as_object()) {
                    got += std::string(key) + "=" + member.as_string() + ";";
                }
                // Members come back in key order a, b, c, which are entries 1, 2 and 0 of the
                // unsorted array. Length 0 leaves a single member with an empty key and an empty
                // value, printed as "=;".
                const std::string expect = length == 0 ? "=;"
                                                       : keys[1] + "=" + value + ";" + keys[2] + "=" + value + ";" +
                                                             keys[0] + "=" + value + ";";
                EXPECT_EQ(got, expect) << doc;
            }
            // A lone string and one in an array, ending the text or not.
            for (const std::string& text : {"\"" + value + "\"", "[\"" + value + "\"]", "\"" + value + "\"" + tail,
                                            "[\"" + value + "\"]" + tail}) {
                auto lone = checked ? parse_bytes(text) : parse(text);
                ASSERT_TRUE(lone.ok()) << text << ": " << lone.error();
                EXPECT_EQ(lone->is_array() ? lone->as_array()[0].as_string() : lone->as_string(), value) << text;
            }
        }
    }
}

// Keys and strings past sixteen bytes that stop being plain in their second
// block (escape, byte past ASCII, control byte, no closing quote) read as
// anywhere else.
TEST(Parse, KeysAndStringsThatStopBeingPlainInTheirSecondBlock) {
    const std::string tail(40, ' ');
    // At least sixteen plain bytes come first, so the first block passes whole and the
    // interruption is met only afterwards, at offsets 16 to 33.
    for (std::size_t at = 16; at < 34; ++at) {
        const std::string head(at, 'k');
        struct Case {
            std::string inner;  // the string's text between its quotes
            std::string value;  // what it reads as, or empty when it fails
        };
        // An empty value can stand for failure because head is never empty, so no string that
        // parses reads as empty here.
        for (const Case& c : {Case{head + "\\n", head + "\n"}, Case{head + "\xC3\xA9", head + "\xC3\xA9"},
                              Case{head + "\\u00e9z", head + "\xC3\xA9z"}, Case{head + "\x01", ""},
                              Case{head + "\xC3(", ""}}) {
            for (const bool as_key : {false, true}) {
                const std::string doc = (as_key ? "{\"" + c.inner + "\":1}" : "[\"" + c.inner + "\"]") + tail;
                auto read = parse_bytes(doc);
                if (c.value.empty()) {
                    EXPECT_FALSE(read.ok()) << doc;
                    continue;
                }
                ASSERT_TRUE(read.ok()) << doc << ": " << read.error();
                const std::string got =
                    as_key ? std::string(read->as_object().begin()->first) : std::string(read->as_array()[0].as_string());
                EXPECT_EQ(got, c.value) << doc;
            }
        }
        // Cut off in the second block.
        EXPECT_EQ(parse_bytes("[\"" + head + tail).error(),
                  "EOF while parsing a string at line 1 column " + std::to_string(at + 2 + tail.size()));
    }
}

TEST(Parse, InvalidUtf8PassesOnlyTheTextEntry) {
    const std::string input = "[\"\xC3\x28\"]";
    EXPECT_EQ(parse_bytes(input).error(), "invalid unicode code point at line 1 column 5");
    // parse takes the same bytes without the UTF-8 check, so the tests for invalid sequences have
    // to call parse_bytes.
    EXPECT_TRUE(parse(input).ok());
}

TEST(Parse, ObjectKeysSortedAndRepeatedKeyKeepsLaterValue) {
    auto result = parse(R"({"b": 1, "a": 1, "ab": 0, "a_b": 0, "a": 2})");
    ASSERT_TRUE(result.ok());
    std::string keys;
    for (const auto& [key, value] : result->as_object()) keys += key + ",";
    // Keys are ordered by their bytes: "a" comes before the longer keys it begins, and the
    // underscore (5F) sorts before b (62), which puts a_b ahead of ab. The repeated "a" is listed
    // once.
    EXPECT_EQ(keys, "a,a_b,ab,b,");
    EXPECT_EQ(result->find("a")->as_u64(), 2u);
}


// Objects of one shape repeated in a document read as each does alone, also
// where later ones share the key prefixes but not the keys' order, or repeat a key.
TEST(Parse, RepeatedUnsortedShapesReadAsEachAlone) {
    // The shapes share keys or long common prefixes but differ in order, in a repeated key or in
    // the number of members. An order worked out for one and applied to another would mix up the
    // members.
    const std::string shapes[] = {
        R"({"state": 1, "id": 2, "title": 3, "attempts": 4})",
        R"({"longer_key_b": 1, "longer_key_a": 2, "longer_key_c": 3})",
        R"({"longer_key_a": 1, "longer_key_b": 2, "longer_key_c": 3})",
        R"({"longer_key_c": 1, "longer_key_b": 2, "longer_key_a": 3})",
        R"({"longer_key_b": 1, "longer_key_b": 2, "longer_key_c": 3})",
        R"({"state": 1, "id": 2, "title": 3, "id": 4})",
        R"({"state": 1, "state": 2, "title": 3, "attempts": 4})",
        R"({"z": 1, "y": 2, "x": 3, "w": 4, "v": 5})",
        R"({"z": 1, "y": 2, "x": 3, "w": 4, "v": 5, "u": 6})",
    };
    std::string doc = "[";
    std::vector<Value> alone;
    for (int round = 0; round < 12; ++round) {
        for (std::size_t k = 0; k < std::size(shapes); ++k) {
            // Each shape many times in a row, then all of them interleaved.
            const std::string& one = shapes[round < 6 ? (k + static_cast<std::size_t>(round)) % 2 : k];
            if (doc.size() > 1) doc += ",";
            doc += one;
            alone.push_back(parse(one).value());
        }
    }
    doc += "]";
    auto all = parse(doc);
    ASSERT_TRUE(all.ok()) << all.error();
    ASSERT_EQ(all->as_array().size(), alone.size());
    for (std::size_t i = 0; i < alone.size(); ++i) {
        // The keys are also compared as a sequence below, so the test shows their order whatever
        // equality of two values takes into account.
        EXPECT_EQ(all->as_array()[i], alone[i]) << i;
        std::string keys;
        for (const auto& [key, value] : all->as_array()[i].as_object()) keys += key + ",";
        std::string expect;
        for (const auto& [key, value] : alone[i].as_object()) expect += key + ",";
        EXPECT_EQ(keys, expect) << i;
    }
    // The last round ends with shapes 0 to 8, so four from the end is shape 5, which has "id"
    // twice and must keep the later 4. Adding a shape or changing their order moves this index.
    const Value& last = all->as_array()[alone.size() - 4];
    EXPECT_EQ(last.find("id")->as_u64(), 4u);
}

// Objects that repeat the keys of an earlier one read them without copying or
// sorting them again; any that stop repeating them (at any key, by ending
// early or going on, by a longer, shorter, escaped or repeated key), and an
// outer object whose inner ones replace the keys it repeats, read as alone.
TEST(Parse, ObjectsRepeatingEarlierKeysReadAsEachAlone) {
    // The keys of base are not in sorted order and one is longer than sixteen bytes, while those
    // of sorted are in order already, so both kinds of object are repeated.
    const std::string base = R"({"id": 1, "state": 2, "title": 3, "a_key_of_twenty_bytes": 4, "attempts": 5})";
    const std::string sorted = R"({"a": 1, "b": 2, "c": 3, "d": 4})";
    const std::string others[] = {
        base,
        R"({"id": 1, "state": 2, "title": 3, "a_key_of_twenty_bytes": 4})",
        R"({"id": 1, "state": 2, "title": 3, "a_key_of_twenty_bytes": 4, "attempts": 5, "zz": 6})",
        R"({"id": 1, "state": 2, "titles": 3, "a_key_of_twenty_bytes": 4, "attempts": 5})",
        R"({"id": 1, "stat": 2, "title": 3, "a_key_of_twenty_bytes": 4, "attempts": 5})",
        R"({"id": 1, "state": 2, "title": 3, "a_key_of_twenty_bytez": 4, "attempts": 5})",
        R"({"id": 1, "st\u0061te": 2, "title": 3, "a_key_of_twenty_bytes": 4, "attempts": 5})",
        R"({"id": 1, "state": 2, "title": 3, "a_key_of_twenty_bytes": 4, "id": 5})",
        R"({"id": 1, "state": 2, "state": 3, "a_key_of_twenty_bytes": 4, "attempts": 5})",
        R"({"id": 1, "state": {"id": 7, "x": 8}, "title": 3, "a_key_of_twenty_bytes": 4, "attempts": 5})",
        R"({"id": 1, "state": [{"id": 7, "x": 8}, {"id": 9, "x": 10}], "title": 3, "a_key_of_twenty_bytes": 4, "attempts": 5})",
        R"({"id": {"id": {"id": 1, "state": 2}, "state": 3}, "state": 4, "title": 5, "a_key_of_twenty_bytes": 6, "attempts": 7})",
        R"({"id": 1, "state": {"id": 7, "zq": 8, "title": 9, "a_key_of_twenty_bytes": 10, "attempts": 11}, "title": 3, "a_key_of_twenty_bytes": 4, "attempts": 5})",
        R"({"id": 1})",
        R"({"id": 1, "state": 2})",
        sorted,
        R"({"a": 1, "b": 2, "c": 3})",
        R"({"a": 1, "b": 2, "c": 3, "d": 4, "d": 5})",
        R"({"a": 1, "c": 2, "b": 3, "d": 4})",
    };
    std::vector<Value> alone;
    std::string doc = "[";
    for (const std::string& other : others) {
        // The keys are met before, then the object that may stop repeating them.
        for (const std::string& one : {base, sorted, base, sorted, other, other, base}) {
            // The newline and indent put each object on a line of its own, so the reading of
            // indented items is used along with the repeated keys.
            if (doc.size() > 1) doc += ",\n  ";
            doc += one;
            alone.push_back(parse(one).value());
        }
    }
    doc += "\n]";
    for (const bool checked : {false, true}) {
        auto all = checked ? parse_bytes(doc) : parse(doc);
        ASSERT_TRUE(all.ok()) << all.error();
        ASSERT_EQ(all->as_array().size(), alone.size());
        for (std::size_t i = 0; i < alone.size(); ++i) {
            const Value& got = all->as_array()[i];
            EXPECT_EQ(got, alone[i]) << i;
            std::string keys;
            for (const auto& [key, value] : got.as_object()) keys += key + ",";
            std::string expect;
            for (const auto& [key, value] : alone[i].as_object()) expect += key + ",";
            EXPECT_EQ(keys, expect) << i;
        }
    }
    // A second document read by the same text keeps nothing of the first one's keys.
    const std::string again = doc;
    auto first = parse(again);
    auto second = parse(again);
    // Both results are still held here, so the comparison also shows that the second parse left
    // the first value as it was.
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(*first, *second);
}

}  // namespace
}  // namespace vantoril::json
