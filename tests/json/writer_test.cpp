/*
 * Checks that each way of turning a value into JSON text gives the same exact bytes. Fixed tables
 * pin the text for chosen values, while random and very large documents are compared with slow
 * reference writers defined here. The same value goes through write_compact, write_pretty, the
 * append functions and TextWriter, so a change to one path that leaves the others alone shows up
 * as a mismatch. The random generators start from fixed seeds. Tests share no state: each builds
 * its own values, output strings and writers.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <limits>
#include <string>
#include <vector>

#include "json/float_text.h"

namespace vantoril::json {
namespace {

// Keys are C strings and so end at their first zero byte; member() further down takes a
// std::string for keys that hold one. The list's elements are const, so each value is copied into
// the object.
Object obj(std::initializer_list<std::pair<const char*, Value>> entries) {
    Object o;
    for (const auto& [k, v] : entries) o.set(k, v);
    return o;
}

// One value with both of its expected texts. The name only labels a failure message.
struct WriteCase {
    const char* name;
    Value value;
    std::string compact;
    std::string pretty;
};

// Scalars and empty containers read the same in both forms; line breaks and indentation appear
// only once a container has a member. Infinities and NaN have no JSON form and are expected as
// null.
TEST(Writer, CompactAndPrettyForms) {
    const double inf = std::numeric_limits<double>::infinity();
    const WriteCase cases[] = {
        {"null", Value(), "null", "null"},
        {"true", Value(true), "true", "true"},
        {"false", Value(false), "false", "false"},
        {"zero", Value(0), "0", "0"},
        {"u64 max", Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615",
         "18446744073709551615"},
        {"minus one", Value(-1), "-1", "-1"},
        {"i64 min", Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808",
         "-9223372036854775808"},
        {"whole float keeps .0", Value(2.0), "2.0", "2.0"},
        {"fraction", Value(2.5), "2.5", "2.5"},
        {"large float", Value(1e300), "1e300", "1e300"},
        {"infinity", Value(inf), "null", "null"},
        {"minus infinity", Value(-inf), "null", "null"},
        {"nan", Value(std::numeric_limits<double>::quiet_NaN()), "null", "null"},
        {"string", Value("abc"), "\"abc\"", "\"abc\""},
        {"empty object", Value(Object{}), "{}", "{}"},
        {"empty array", Value(Array{}), "[]", "[]"},
        {"array", Value(Array{1, "a", nullptr}), "[1,\"a\",null]", "[\n  1,\n  \"a\",\n  null\n]"},
        {"object", Value(obj({{"b", 1}, {"a", true}})), "{\"a\":true,\"b\":1}",
         "{\n  \"a\": true,\n  \"b\": 1\n}"},
        // Keys in ascending byte order whatever the insertion order.
        {"sorted keys", Value(obj({{"workspace_id", 2}, {"id", 1}, {"display_name", "G"}})),
         "{\"display_name\":\"G\",\"id\":1,\"workspace_id\":2}",
         "{\n  \"display_name\": \"G\",\n  \"id\": 1,\n  \"workspace_id\": 2\n}"},
        {"nested", Value(obj({{"a", Array{Object{}, Array{}, obj({{"x", Array{1.5}}})}}, {"b", Object{}}})),
         "{\"a\":[{},[],{\"x\":[1.5]}],\"b\":{}}",
         "{\n  \"a\": [\n    {},\n    [],\n    {\n      \"x\": [\n        1.5\n      ]\n    }\n  ],\n  \"b\": {}\n}"},
        {"escaped key", Value(obj({{"a\"b", 1}})), "{\"a\\\"b\":1}", "{\n  \"a\\\"b\": 1\n}"},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    for (const auto& c : cases) {
        EXPECT_EQ(write_compact(c.value), c.compact) << c.name;
        EXPECT_EQ(write_pretty(c.value), c.pretty) << c.name;
    }
}

// The input is a std::string and not a C string, because one row is a single zero byte and needs
// an explicit length of 1.
struct StringCase {
    std::string input;
    std::string written;
};

TEST(Writer, StringEscapes) {
    const StringCase cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\\\b\""},
        {"line\nfeed\x01", "\"line\\nfeed\\u0001\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\0", 1), "\"\\u0000\""},
        {"\x0b\x1f", "\"\\u000b\\u001f\""},
        {"\x1a", "\"\\u001a\""},
        // Solidus, DEL and non-ASCII are written raw.
        {"a/b", "\"a/b\""},
        {"\x7f", "\"\x7f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},
        // Escapes inside and after whole eight-byte blocks.
        {"0123456789\"abcdefgh\x1f", "\"0123456789\\\"abcdefgh\\u001f\""},
        {"abcdefgh\\", "\"abcdefgh\\\\\""},
        {"\xff\xfe\xe0\x80\x80\x80\x7f\x20!\n", "\"\xff\xfe\xe0\x80\x80\x80\x7f\x20!\\n\""},
    };
    for (const auto& c : cases) {
        // Starting with a character already in the string shows that the function appends and does
        // not overwrite.
        std::string out = "x";
        append_json_string(out, c.input);
        EXPECT_EQ(out, "x" + c.written);
        EXPECT_EQ(write_compact(Value(c.input)), c.written);
    }
}

// Byte-by-byte reference for the escaping rule.
std::string reference_string(std::string_view s) {
    std::string out = "\"";
    // The bytes must be read as unsigned. Where char is signed, 0xc3 would be negative, pass the c
    // < 0x20 test below and be escaped instead of copied.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    // Everything from 0x20 up, apart from the quote and the backslash, lands here,
                    // including 0x7f and the separate bytes of a multi-byte character.
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out + "\"";
}

TEST(Writer, StringEscapesMatchReferenceOnAllBytes) {
    // A fixed seed gives the same strings on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 39, which covers the empty string and several whole blocks of
        // eight with a remainder.
        std::string s(rng() % 40, '\0');
        for (char& c : s) {
            // Mostly plain text with occasional bytes of every value.
            const unsigned r = rng();
            // The low three bits choose between the two cases and the bits from 8 up choose the
            // character, so the choices do not influence each other. For r = 0x2200 the remainder
            // is 0 and the byte is 0x22, a quote; for r = 0x0101 it is 1 and the character is 'b'.
            c = static_cast<char>(r % 8 == 0 ? (r >> 8) & 0xff : 'a' + (r >> 8) % 26);
        }
        std::string out;
        append_json_string(out, s);
        // ASSERT ends the test at the first mismatch, since a broken escape would otherwise report
        // thousands of rounds.
        ASSERT_EQ(out, reference_string(s));
    }
}

// The append functions add just the number, with no separator, so the test puts the blanks in
// itself.
TEST(Writer, NumberBuildingBlocks) {
    std::string out;
    append_float(out, 2.0);
    out.push_back(' ');
    append_float(out, std::numeric_limits<double>::infinity());
    out.push_back(' ');
    // The float must be formatted as a float. Widened to double first, 0.1f would need the digits
    // 0.10000000149011612.
    append_float32(out, 0.1f);
    out.push_back(' ');
    append_float32(out, -std::numeric_limits<float>::infinity());
    out.push_back(' ');
    // Floats already use an exponent at 1e13, while doubles stay in plain digits up to 1e16.
    append_float32(out, 1e13f);
    out.push_back(' ');
    append_u64(out, 18446744073709551615ull);
    out.push_back(' ');
    append_i64(out, -7);
    EXPECT_EQ(out, "2.0 null 0.1 null 1e13 18446744073709551615 -7");
}

// A record text writer: fields in declared order, one field written pretty at
// indentation level 1 as a line feed, two blanks, "key": value.
TEST(TextWriter, PrettyRecordInDeclaredOrder) {
    // Keys come out in the order of the calls, here "class" before "b", unlike the members of an
    // Object, which are sorted. Commas, line breaks and indentation are the writer's work; the
    // caller only has to give a key before each member's value and close what it opened.
    TextWriter w(TextForm::Pretty);
    w.begin_object();
    w.key("class");
    w.string("failed");
    w.key("trigger_kind");
    w.null();
    w.key("frame");
    w.begin_array();
    w.f32(0.1f);
    w.f32(2.0f);
    w.end_array();
    w.key("empty");
    // Closing a container straight after opening it must give [] on one line, so the line break
    // can only be written once a first element arrives.
    w.begin_array();
    w.end_array();
    w.key("inner");
    w.begin_object();
    w.end_object();
    w.key("n");
    w.u64(3);
    w.key("d");
    w.i64(-1);
    w.key("x");
    // A number that is not finite still fills its place as null, so the key before it is not left
    // without a value.
    w.f64(std::numeric_limits<double>::quiet_NaN());
    w.key("b");
    w.boolean(false);
    w.end_object();
    EXPECT_EQ(w.text(),
              "{\n  \"class\": \"failed\",\n  \"trigger_kind\": null,\n  \"frame\": [\n    0.1,\n    2.0\n  ],\n"
              "  \"empty\": [],\n  \"inner\": {},\n  \"n\": 3,\n  \"d\": -1,\n  \"x\": null,\n  \"b\": false\n}");
}

TEST(TextWriter, CompactRecordInDeclaredOrder) {
    TextWriter w(TextForm::Compact);
    w.begin_object();
    w.key("class");
    w.string("failed");
    w.key("lower");
    w.begin_array();
    w.u64(1);
    w.u64(2);
    w.end_array();
    w.key("v");
    // A finished Value can be placed in a record that is otherwise written call by call.
    w.value(Value(Object{}));
    w.end_object();
    EXPECT_EQ(w.take(), "{\"class\":\"failed\",\"lower\":[1,2],\"v\":{}}");
}

// A value written inside an open record must start from the record's depth and not from zero:
// "type" sits two levels down and gets four blanks.
TEST(TextWriter, ValueInsidePrettyRecordIsIndented) {
    TextWriter w(TextForm::Pretty);
    w.begin_object();
    w.key("schema");
    w.value(Value(obj({{"type", "object"}})));
    w.end_object();
    EXPECT_EQ(w.text(), "{\n  \"schema\": {\n    \"type\": \"object\"\n  }\n}");
}

// Writing must neither use up nor alter the value, so the second run has to give the same texts as
// the first.
TEST(Writer, WritingIsRepeatable) {
    const Value v(obj({{"a", Array{1, 2.5, "x"}}, {"b", nullptr}}));
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(write_compact(v), R"({"a":[1,2.5,"x"],"b":null})");
        EXPECT_EQ(write_pretty(v), "{\n  \"a\": [\n    1,\n    2.5,\n    \"x\"\n  ],\n  \"b\": null\n}");
    }
}


// Numbers of every kind keep their text on every path: a value, an element of an
// array, and the TextWriter's own calls.
// An object of one member; the key may hold any byte.
Value member(const std::string& key, Value value) {
    Object o;
    // The key keeps its own length, so a zero byte inside it stays part of the key.
    o.set(key, std::move(value));
    return Value(std::move(o));
}

// One expected text serves both forms, because a lone number has no layout.
struct NumberCase {
    double value;
    const char* text;
};

// The rows bracket the points where the notation changes. Upwards, 9999999999999998.0 is still
// plain and 1e16 has an exponent; downwards, 1e-5 is still 0.00001 and the next smaller value in
// the table has an exponent. Plain whole numbers keep .0 so that they read as floats, and negative
// zero keeps its sign.
TEST(Writer, FloatTextIsUnchanged) {
    const double inf = std::numeric_limits<double>::infinity();
    const NumberCase cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-1.0, "-1.0"},
        {10.0, "10.0"},
        {-250.0, "-250.0"},
        {1e15, "1000000000000000.0"},
        {9007199254740992.0, "9007199254740992.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e16"},
        {-1e16, "-1e16"},
        {123456789012345680.0, "1.2345678901234568e17"},
        {1e21, "1e21"},
        {1.5e300, "1.5e300"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {std::numeric_limits<double>::lowest(), "-1.7976931348623157e308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-std::numeric_limits<double>::denorm_min(), "-5e-324"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {4.35, "4.35"},
        {123.456, "123.456"},
        {-0.000123, "-0.000123"},
        {2.5e-5, "0.000025"},
        {1e-5, "0.00001"},
        {9.999999999999999e-6, "9.999999999999999e-6"},
        {1e-7, "1e-7"},
        {-1.2e-10, "-1.2e-10"},
        {0.1 + 0.2, "0.30000000000000004"},
        {inf, "null"},
        {-inf, "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(write_compact(Value(c.value)), c.text) << c.text;
        EXPECT_EQ(write_pretty(Value(c.value)), c.text) << c.text;
        // Two elements put a comma and then a bracket directly after the number, so a stray or
        // missing character at its end is noticed.
        EXPECT_EQ(write_compact(Value(Array{c.value, c.value})), std::string("[") + c.text + "," + c.text + "]");
        std::string out = "x";
        append_float(out, c.value);
        EXPECT_EQ(out, std::string("x") + c.text);
        TextWriter w(TextForm::Compact);
        w.begin_array();
        w.f64(c.value);
        w.end_array();
        EXPECT_EQ(w.take(), std::string("[") + c.text + "]");
    }
}

struct Float32Case {
    float value;
    const char* text;
};

// The limits differ from those for doubles: 1e12f is plain and 1e13f has an exponent, while 1e-6f
// is plain and -1e-7f has one.
TEST(Writer, Float32TextIsUnchanged) {
    const float inf = std::numeric_limits<float>::infinity();
    const Float32Case cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1.0f, "1.0"},
        {0.1f, "0.1"},
        {3.14159f, "3.14159"},
        {16777216.0f, "16777216.0"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e13"},
        {std::numeric_limits<float>::max(), "3.4028235e38"},
        {std::numeric_limits<float>::lowest(), "-3.4028235e38"},
        {std::numeric_limits<float>::min(), "1.1754944e-38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {1e-6f, "0.000001"},
        {-1e-7f, "-1e-7"},
        {inf, "null"},
        {-inf, "null"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        append_float32(out, c.value);
        EXPECT_EQ(out, std::string("x") + c.text);
        // The pretty form is used here, so the number follows a line break and indentation and not
        // just a bracket.
        TextWriter w(TextForm::Pretty);
        w.begin_array();
        w.f32(c.value);
        w.end_array();
        EXPECT_EQ(w.take(), std::string("[\n  ") + c.text + "\n]");
    }
}

TEST(Writer, EveryControlCharacterAndEscape) {
    std::string all;
    // Built by a loop because the first byte is zero, which would end a C string literal at once.
    for (int c = 0; c < 0x20; ++c) all.push_back(static_cast<char>(c));
    all += " \"\\/\x7f\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80";
    // Spelled out by hand instead of taken from reference_string, so a mistake in that reference
    // cannot hide here.
    const std::string written =
        "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
        "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d"
        "\\u001e\\u001f \\\"\\\\/\x7f\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\"";
    EXPECT_EQ(write_compact(Value(all)), written);
    // The same text serves as key and as value, since both must be escaped alike.
    EXPECT_EQ(write_compact(member(all, Value(all))), "{" + written + ":" + written + "}");
    EXPECT_EQ(write_pretty(member(all, Value(all))), "{\n  " + written + ": " + written + "\n}");
}

// Strings of every length up to 40 with one byte needing an escape at every
// offset, written by every path.
TEST(Writer, EscapeAtEveryOffsetOnEveryPath) {
    const char specials[] = {'"', '\\', '\n', '\x01', '\x1f', '\0'};
    for (std::size_t n = 1; n <= 40; ++n) {
        for (std::size_t at = 0; at < n; ++at) {
            for (char special : specials) {
                std::string s;
                // Neighbouring letters differ, so a byte that is dropped, doubled or copied from
                // the wrong offset changes the text.
                for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
                s[at] = special;
                // Set only where it still fits. With n = 5 and at = 1 the bytes are a, special, c,
                // 0xc3, e; the lone 0xc3 is an incomplete character and must still be copied as it
                // is.
                if (at + 2 < n) s[at + 2] = '\xc3';  // non-ASCII beside it
                const std::string want = reference_string(s);
                std::string out = "x";
                append_json_string(out, s);
                ASSERT_EQ(out, "x" + want) << n << " " << at;
                ASSERT_EQ(write_compact(Value(s)), want) << n << " " << at;
                ASSERT_EQ(write_pretty(Value(s)), want) << n << " " << at;
                ASSERT_EQ(write_compact(member(s, Value(s))), "{" + want + ":" + want + "}") << n << " " << at;
                TextWriter w(TextForm::Compact);
                w.begin_object();
                w.key(s);
                w.string(s);
                w.end_object();
                ASSERT_EQ(w.take(), "{" + want + ":" + want + "}") << n << " " << at;
            }
        }
        // The same length with nothing to escape, where the text is just the input between quotes.
        std::string plain(n, 'p');
        EXPECT_EQ(write_compact(Value(plain)), "\"" + plain + "\"");
    }
}

// Straightforward writers to check the fast ones against.
std::string reference_compact(const Value& v) {
    // Each kind returns from its own case; the empty string after the switch only serves a kind
    // that matches none of them.
    switch (v.kind()) {
        case Kind::Null: return "null";
        case Kind::Bool: return v.as_bool() ? "true" : "false";
        case Kind::Unsigned: return std::to_string(v.as_u64());
        case Kind::Signed: return std::to_string(v.as_i64());
        // Finite numbers go through float_text, so comparisons with this reference show agreement
        // with that function; the digits themselves are pinned by the fixed number tables above.
        // The finite test comes first because infinities and NaN are written as null.
        case Kind::Float: return std::isfinite(v.as_f64()) ? float_text(v.as_f64()) : "null";
        case Kind::String: return reference_string(v.as_string());
        case Kind::Array: {
            std::string out = "[";
            // Once an element is written, out is longer than its opening bracket, so a size above
            // 1 means a comma is due. For [1,2], out is "[" before the first element and "[1"
            // before the second.
            for (const Value& e : v.as_array()) out += (out.size() > 1 ? "," : "") + reference_compact(e);
            return out + "]";
        }
        case Kind::Object: {
            std::string out = "{";
            // Members are taken in the object's own iteration order and are not sorted here.
            for (const auto& [k, e] : v.as_object())
                out += (out.size() > 1 ? "," : "") + reference_string(k) + ":" + reference_compact(e);
            return out + "}";
        }
    }
    return "";
}

// Writes containers that have members over several lines and passes everything else to
// reference_compact, which already gives {} and [] for empty ones.
std::string reference_pretty(const Value& v, std::size_t depth = 0) {
    // Members sit one level deeper than the container's closing bracket. At depth 1 they get four
    // blanks and the bracket gets two.
    const std::string inner = "\n" + std::string(2 * depth + 2, ' ');
    if (v.is_array() && !v.as_array().empty()) {
        std::string out = "[";
        bool first = true;
        for (const Value& e : v.as_array()) {
            out += (first ? "" : ",") + inner + reference_pretty(e, depth + 1);
            first = false;
        }
        return out + "\n" + std::string(2 * depth, ' ') + "]";
    }
    if (v.is_object() && !v.as_object().empty()) {
        std::string out = "{";
        bool first = true;
        for (const auto& [k, e] : v.as_object()) {
            out += (first ? "" : ",") + inner + reference_string(k) + ": " + reference_pretty(e, depth + 1);
            first = false;
        }
        return out + "\n" + std::string(2 * depth, ' ') + "}";
    }
    return reference_compact(v);
}

// Draws one of ten kinds while depth is above zero. At zero only the first eight remain, which are
// all scalars or strings, so the recursion ends.
Value random_value(std::mt19937_64& rng, int depth) {
    // Gives between 0 and max - 1 characters, about one in sixteen of them a byte of any value and
    // the others lower-case letters.
    const auto text = [&](std::size_t max) {
        std::string s(rng() % max, '\0');
        for (char& c : s) {
            const std::uint64_t r = rng();
            c = static_cast<char>(r % 16 == 0 ? (r >> 8) & 0xff : 'a' + (r >> 8) % 26);
        }
        return s;
    };
    const unsigned pick = static_cast<unsigned>(rng() % (depth > 0 ? 10 : 8));
    switch (pick) {
        case 0: return Value();
        case 1: return Value(rng() % 2 == 0);
        // Shifting by 0 to 63 bits spreads the numbers over all magnitudes; without it nearly all
        // of them would have 18 to 20 digits.
        case 2: return Value(rng() >> (rng() % 64));
        // The shift of at least one bit leaves 0 to 2^63 - 1, which fits the signed type. Negating
        // and then subtracting 1 gives -1 down to -2^63, so the smallest value is reached without
        // overflow.
        case 3: return Value(-static_cast<std::int64_t>(rng() >> (1 + rng() % 63)) - 1);
        case 4: {
            // Any bit pattern is allowed, so NaN, infinities and subnormal numbers can occur.
            // memcpy is the defined way to reinterpret the bits.
            const std::uint64_t bits = rng();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return Value(d);
        }
        // Multiples of 1/64 are exact in binary and give short texts: 65 becomes 1.015625, and 128
        // becomes the whole number 2.0.
        case 5: return Value(static_cast<double>(static_cast<std::int64_t>(rng() % 2000001) - 1000000) / 64);
        case 6:
        // Two of the picks lead here, so strings are twice as likely as any other scalar kind. One
        // in eight may reach 2999 characters.
        case 7: return Value(text(rng() % 8 == 0 ? 3000 : 40));
        case 8: {
            Array a;
            // The count is drawn once, before the loop, and may be 0, which gives empty containers
            // at any level.
            for (std::uint64_t i = 0, n = rng() % 12; i < n; ++i) a.push_back(random_value(rng, depth - 1));
            return Value(std::move(a));
        }
        default: {
            Object o;
            // The same key can be drawn twice, above all the empty one. That does not disturb the
            // comparison, because the reference walks the finished object.
            for (std::uint64_t i = 0, n = rng() % 12; i < n; ++i) o.set(text(20), random_value(rng, depth - 1));
            return Value(std::move(o));
        }
    }
}

// Random documents of every kind of value, long strings among them, so the
// text grows many times while it is written.
TEST(Writer, RandomDocumentsMatchReferenceWriters) {
    std::mt19937_64 rng(2024);
    for (int round = 0; round < 300; ++round) {
        // The depth limit runs through 1 to 6 and starts again, so shallow and deep documents
        // alternate.
        const Value v = random_value(rng, 1 + round % 6);
        ASSERT_EQ(write_compact(v), reference_compact(v)) << round;
        ASSERT_EQ(write_pretty(v), reference_pretty(v)) << round;
        TextWriter w(TextForm::Compact);
        // Here the value is the whole text, with no record or array open around it.
        w.value(v);
        ASSERT_EQ(w.take(), reference_compact(v)) << round;
    }
}

// Texts of several megabytes, written in blocks: escapes and members fall on
// every kind of boundary, and one string is longer than any block.
TEST(Writer, CompactTextsOfSeveralMegabytes) {
    std::mt19937_64 rng(96);
    Array items;
    for (int i = 0; i < 2500; ++i) {
        // Lengths average about 1500, so 2500 of these strings give some 3.7 million bytes before
        // escapes are counted.
        std::string s(rng() % 3000, 'q');
        for (char& c : s)
            if (rng() % 64 == 0) c = "\"\\\n\x01\xc3"[rng() % 5];
        Object o;
        o.set("text", Value(s));
        o.set("n", Value(rng()));
        items.push_back(Value(std::move(o)));
    }
    // Over three million plain bytes in one string, with a quote near its end, so escaping must
    // still work after a very long run without escapes.
    items.push_back(Value(std::string(3u << 20, 'L') + "\"end"));
    const Value v(std::move(items));
    const std::string text = write_compact(v);
    // Makes sure the text really is as large as the test needs, should the sizes above be changed.
    EXPECT_GT(text.size(), 6u << 20);
    EXPECT_EQ(text, reference_compact(v));
}

TEST(Writer, DeepNestingAndEmptyContainers) {
    constexpr int depth = 300;
    Value arrays = Value(Array{});
    Value objects = Value(Object{});
    // Each round wraps the previous value and puts empty containers beside it. The member "k" is
    // set before "e" but is expected after it, because members are written in key order.
    for (int i = 0; i < depth; ++i) {
        arrays = Value(Array{std::move(arrays), Value(Object{}), Value(Array{})});
        Object o;
        o.set("k", std::move(objects));
        o.set("e", Value(Array{}));
        objects = Value(std::move(o));
    }
    std::string compact_arrays = "[]";
    // The expected text grows from the inside out in step with the value, without using a writer.
    for (int i = 0; i < depth; ++i) compact_arrays = "[" + compact_arrays + ",{},[]]";
    EXPECT_EQ(write_compact(arrays), compact_arrays);
    std::string compact_objects = "{}";
    for (int i = 0; i < depth; ++i) compact_objects = "{\"e\":[],\"k\":" + compact_objects + "}";
    EXPECT_EQ(write_compact(objects), compact_objects);
    EXPECT_EQ(write_pretty(arrays), reference_pretty(arrays));
    EXPECT_EQ(write_pretty(objects), reference_pretty(objects));
    // The innermost line of the pretty text is indented by its depth.
    EXPECT_NE(write_pretty(objects).find("\n" + std::string(2 * depth, ' ') + "\"k\": {}\n"), std::string::npos);
}

// The text so far, then more written after it; appends leave the text before
// them as it was, whatever room the string had.
TEST(Writer, TextSoFarAndAppendsKeepTheirText) {
    TextWriter w(TextForm::Compact);
    w.begin_array();
    w.u64(1);
    // text() may be called while containers are open and gives the unfinished text; the writer can
    // go on afterwards.
    EXPECT_EQ(w.text(), "[1");
    // Long enough to make the output grow, which must not lose or move the "[1" already written.
    const std::string long_text(100000, 'z');
    w.string(long_text);
    w.end_array();
    EXPECT_EQ(w.text(), "[1,\"" + long_text + "\"]");
    EXPECT_EQ(w.take(), "[1,\"" + long_text + "\"]");

    std::string out(1000, 'x');
    // With this much spare capacity the appends need no reallocation, and the unused room must not
    // count as text.
    out.reserve(1 << 20);
    append_json_string(out, "a\nb");
    append_float(out, 2.0);
    append_float32(out, 0.5f);
    append_u64(out, 7);
    append_i64(out, -7);
    // No separators are added: 2.0, 0.5, 7 and -7 run together as 2.00.57-7.
    EXPECT_EQ(out, std::string(1000, 'x') + "\"a\\nb\"2.00.57-7");
}

}  // namespace
}  // namespace vantoril::json
