/*
 * Pins how a request ID is made: the arguments become canonical text, that text is hashed together
 * with the tool name, and calls that need a fresh ID each time get a suffix on top. The literal
 * IDs are fixed results, so a change to the text form, the separator or the hash fails here. Such
 * a change would also give a retried call a new ID, and the retry would no longer match the first
 * attempt.
 */
#include <gtest/gtest.h>

#include "json/text_reader.h"
#include "tools/request_ids.h"
#include "support/json_text.h"

namespace vantoril::tools {
namespace {

// String values keep their quotes and escapes, while keys lose both. Control characters are
// escaped, but a slash and a non-ASCII letter stay as they are.
TEST(CanonicalText, RawSortedKeysWithoutWhiteSpace) {
    struct Case {
        std::string json;
        std::string canonical;
    };
    const Case cases[] = {
        {R"({"b": [1, {"y": null, "x": "s"}], "a": true})", R"({a:true,b:[1,{x:"s",y:null}]})"},
        {"{}", "{}"},
        {"[]", "[]"},
        {R"("a\"b")", R"("a\"b")"},
        {"-5", "-5"},
        {"42", "42"},
        {R"({"k\"ey": 1})", R"({k"ey:1})"},
        {R"("caf\u00e9/\u0007")", "\"caf\u00e9/\\u0007\""},
        // Keys are written raw: these two objects read alike.
        {R"({"a": 1, "b": 2})", "{a:1,b:2}"},
        {R"({"a:1,b": 2})", "{a:1,b:2}"},
    };
    for (const auto& c : cases) EXPECT_EQ(canonical_json_text(test::parse_json(c.json)), c.canonical) << c.json;
}

TEST(RequestIds, StableForTheSameCall) {
    const std::string a = derive_tool_request_id("quarryden_inspect", test::parse_json(R"({"b":1,"a":[2, 3]})"));
    EXPECT_EQ(a, derive_tool_request_id("quarryden_inspect", test::parse_json(R"({ "a" : [2,3], "b" : 1 })")));
    EXPECT_EQ(a, "mcp-326d7a2f513f6115");
    // Four characters of prefix and 16 hex digits.
    EXPECT_EQ(a.size(), 20u);
    EXPECT_TRUE(a.starts_with("mcp-"));
    EXPECT_NE(a, derive_tool_request_id("quarryden_result", test::parse_json(R"({"b":1,"a":[2, 3]})")));
    // Tool name, unit separator, canonical text.
    EXPECT_EQ(derive_tool_request_id("t", json::Value(json::Object{})), "mcp-a3704feee88de800");
    // Raw keys can make two calls one ID; the window refuses the second as a conflicting replay.
    EXPECT_EQ(derive_tool_request_id("t", test::parse_json(R"({"a": 1, "b": 2})")),
              derive_tool_request_id("t", test::parse_json(R"({"a:1,b": 2})")));
}

// application_invoke keeps a stable ID only when it carries a non-null idempotency_key or
// expected_revision; 0 counts as given, null does not. Tool names match by exact case, so
// "Application_observe" is treated as any other tool.
TEST(RequestIds, UniqueWhereStateIsOnlyRead) {
    struct Case {
        std::string tool;
        std::string arguments;
        bool unique;
        const char* id;  // the part derived from the call
    };
    const Case cases[] = {
        {"application_observe", R"({"connection_id":"c"})", true, "mcp-f5c2dd203f17e0bc"},
        {"application_actions", R"({"connection_id":"c"})", true, "mcp-efce61ec1ef3c7ef"},
        {"application_connections", "{}", true, "mcp-e1b2815bff5dad78"},
        {"application_invoke", R"({"idempotency_key":"k"})", false, "mcp-5ef948fa1141f42b"},
        {"application_invoke", R"({"idempotency_key":0})", false, "mcp-c32ba4e91ab20e42"},
        {"application_invoke", R"({"idempotency_key":null})", true, "mcp-2a1303fb2ef52a1f"},
        {"application_invoke", R"({"expected_revision":3})", false, "mcp-7a584c113ed005c6"},
        {"application_invoke", R"({"expected_revision":null})", true, "mcp-9b5e80f509fef52e"},
        {"application_invoke", R"("not an object")", true, "mcp-ba11b9743656cde4"},
        {"quarryden_inspect", "{}", false, "mcp-de6e06427b96eb24"},
        {"Application_observe", "{}", false, "mcp-623a770b36cde53b"},
    };
    for (const auto& c : cases) {
        const json::Value arguments = test::parse_json(c.arguments);
        const std::string first = derive_tool_request_id(c.tool, arguments);
        const std::string second = derive_tool_request_id(c.tool, arguments);
        // The suffix adds "-r" and 16 more characters: 20 + 2 + 16 = 38.
        EXPECT_EQ(first.size(), c.unique ? 38u : 20u) << c.tool << c.arguments;
        EXPECT_EQ(first == second, !c.unique) << c.tool << c.arguments;
        // The first 20 characters stay the same in both, so even a unique ID still tells which
        // call it came from.
        EXPECT_EQ(first.substr(0, 20), c.id);
        EXPECT_EQ(second.substr(0, 20), c.id);
        if (c.unique) {
            EXPECT_EQ(first.substr(20, 2), "-r");
        }
    }
}

}  // namespace
}  // namespace vantoril::tools
