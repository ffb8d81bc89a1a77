#include "json/writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <limits>
#include <string>

namespace vantoril::json {
namespace {

Object obj(std::initializer_list<std::pair<const char*, Value>> entries) {
    Object o;
    for (const auto& [k, v] : entries) o.set(k, v);
    return o;
}

struct WriteCase {
    const char* name;
    Value value;
    std::string compact;
    std::string pretty;
};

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
    for (const auto& c : cases) {
        EXPECT_EQ(write_compact(c.value), c.compact) << c.name;
        EXPECT_EQ(write_pretty(c.value), c.pretty) << c.name;
    }
}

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
        std::string out = "x";
        append_json_string(out, c.input);
        EXPECT_EQ(out, "x" + c.written);
        EXPECT_EQ(write_compact(Value(c.input)), c.written);
    }
}

// Byte-by-byte reference for the escaping rule.
std::string reference_string(std::string_view s) {
    std::string out = "\"";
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
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out + "\"";
}

TEST(Writer, StringEscapesMatchReferenceOnAllBytes) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        std::string s(rng() % 40, '\0');
        for (char& c : s) {
            // Mostly plain text with occasional bytes of every value.
            const unsigned r = rng();
            c = static_cast<char>(r % 8 == 0 ? (r >> 8) & 0xff : 'a' + (r >> 8) % 26);
        }
        std::string out;
        append_json_string(out, s);
        ASSERT_EQ(out, reference_string(s));
    }
}

TEST(Writer, NumberBuildingBlocks) {
    std::string out;
    append_float(out, 2.0);
    out.push_back(' ');
    append_float(out, std::numeric_limits<double>::infinity());
    out.push_back(' ');
    append_float32(out, 0.1f);
    out.push_back(' ');
    append_float32(out, -std::numeric_limits<float>::infinity());
    out.push_back(' ');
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
    w.value(Value(Object{}));
    w.end_object();
    EXPECT_EQ(w.take(), "{\"class\":\"failed\",\"lower\":[1,2],\"v\":{}}");
}

TEST(TextWriter, ValueInsidePrettyRecordIsIndented) {
    TextWriter w(TextForm::Pretty);
    w.begin_object();
    w.key("schema");
    w.value(Value(obj({{"type", "object"}})));
    w.end_object();
    EXPECT_EQ(w.text(), "{\n  \"schema\": {\n    \"type\": \"object\"\n  }\n}");
}

TEST(Writer, WritingIsRepeatable) {
    const Value v(obj({{"a", Array{1, 2.5, "x"}}, {"b", nullptr}}));
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(write_compact(v), R"({"a":[1,2.5,"x"],"b":null})");
        EXPECT_EQ(write_pretty(v), "{\n  \"a\": [\n    1,\n    2.5,\n    \"x\"\n  ],\n  \"b\": null\n}");
    }
}

}  // namespace
}  // namespace vantoril::json
