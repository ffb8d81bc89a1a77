/*
 * Feeds request lines through serve_mcp_lines over in-memory streams and compares the answers with
 * exact expected text. Three bridges stand in for the far side of a tool call: one answers at once
 * and records what it got, one holds its replies on a condition variable, and one answers over
 * real loopback sockets. Tests with the first run the server on the test's own thread. Those with
 * the other two run it on a second thread, so the test can check what has gone out, release
 * replies in an order of its choice, then join before it reads the output. Custom stream buffers
 * add output that fails or blocks and input that counts what was read.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <set>
#include <thread>
#include <sstream>
#include <streambuf>

#include "json/text_reader.h"
#include "json/writer.h"
#include "platform/environment.h"
#include "platform/loopback.h"
#include "providers/tool_bridge_env.h"
#include "tools/mcp_server.h"
#include "tools/request_ids.h"
#include "tools/tool_bridge.h"
#include "support/wait.h"

namespace vantoril::tools {
namespace {

struct SentCall {
    std::string tool;
    std::string arguments;
    std::string request_id;
};

// A bridge that records each call and answers with a fixed reply line or failure.
struct FakeBridge {
    // The default reply succeeds but lists no tools and carries no content, so a test that only
    // looks at the recorded calls can leave it alone. Tests replace it before serving to choose
    // another reply or a failure.
    Result<std::string> answer = std::string("{\"result\":{},\"success\":true}\n");
    std::vector<SentCall> calls;

    // The returned callable holds a pointer to this object, so the bridge must stay alive, at the
    // same address, until serving is over.
    BridgeSend send() {
        return [this](std::string_view tool, const json::Value& arguments, std::string_view id) -> Result<std::string> {
            // The views are borrowed from the caller, so the record takes its own strings.
            // Arguments are kept as compact JSON, which lets tests compare them as plain text.
            calls.push_back({std::string(tool), json::write_compact(arguments), std::string(id)});
            return answer;
        };
    }
};

// Runs the server until the input ends and returns all it wrote. Use it only where serving should
// succeed; tests that expect a failure call serve_mcp_lines themselves to look at the error.
std::string serve(const std::string& input, FakeBridge& bridge) {
    std::istringstream in(input);
    std::ostringstream out;
    auto served = serve_mcp_lines(in, out, bridge.send());
    // A fatal ASSERT needs a function returning void, so this is an EXPECT: a failure is reported
    // and the output written so far is still returned for the caller's comparison.
    EXPECT_TRUE(served) << served.error();
    return out.str();
}

std::string serve(const std::string& input) {
    FakeBridge bridge;
    return serve(input, bridge);
}

TEST(McpServer, FramingAndJsonRpcErrors) {
    const std::string big_valid = R"({"id":1,"method":"ping","x":")";
    struct Case {
        std::string name;
        std::string input;
        std::string output;
    };
    // Expected answers have their keys in sorted order and end with one line feed. Lines that are
    // blank after trimming, a batch array and messages without an id get no answer at all. The
    // no-break space C2 A0 and the ideographic space E3 80 80 count as blanks. A frame that can't
    // be parsed is answered with a null id, because no id could be read from it.
    const Case cases[] = {
        {"empty line", "\n", ""},
        {"blank line", " \t \r\n", ""},
        {"unicode blanks only", "\xC2\xA0\xE3\x80\x80\n", ""},
        {"padded request", "  {\"id\":1,\"method\":\"ping\"}\t\r\n", R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n"},
        {"last line without a line feed", R"({"id":"a","method":"x"})",
         R"({"error":{"code":-32601,"message":"This server implements initialize, tools/list and tools/call"},"id":"a","jsonrpc":"2.0"})"
         "\n"},
        {"open brace", "{\n", R"({"error":{"code":-32700,"message":"Frame is not valid JSON"},"id":null,"jsonrpc":"2.0"})" "\n"},
        {"ping with id 7", R"({"jsonrpc":"2.0","id":7,"method":"ping"})" "\n", R"({"id":7,"jsonrpc":"2.0","result":{}})" "\n"},
        {"ping with params", R"({"jsonrpc":"2.0","id":"p","method":"ping","params":{"x":1}})" "\n",
         R"({"id":"p","jsonrpc":"2.0","result":{}})" "\n"},
        {"ping without id", R"({"jsonrpc":"2.0","method":"ping"})" "\n", ""},
        {"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n", ""},
        {"missing method", R"({"id":{"k":[1]}})" "\n",
         R"({"error":{"code":-32601,"message":"This server implements initialize, tools/list and tools/call"},"id":{"k":[1]},"jsonrpc":"2.0"})"
         "\n"},
        {"method not a string", R"({"id":1.5,"method":7})" "\n",
         R"({"error":{"code":-32601,"message":"This server implements initialize, tools/list and tools/call"},"id":1.5,"jsonrpc":"2.0"})"
         "\n"},
        {"batch array", R"([{"id":1,"method":"initialize"}])" "\n", ""},
        {"tools/call without params", R"({"id":2,"method":"tools/call"})" "\n",
         R"({"error":{"code":-32602,"message":"tools/call requires a tool name"},"id":2,"jsonrpc":"2.0"})" "\n"},
        {"tools/call name number", R"({"id":2,"method":"tools/call","params":{"name":3}})" "\n",
         R"({"error":{"code":-32602,"message":"tools/call requires a tool name"},"id":2,"jsonrpc":"2.0"})" "\n"},
        {"tools/call params array", R"({"id":2,"method":"tools/call","params":["quarryden_inspect"]})" "\n",
         R"({"error":{"code":-32602,"message":"tools/call requires a tool name"},"id":2,"jsonrpc":"2.0"})" "\n"},
        {"reserved listing name", R"({"id":3,"method":"tools/call","params":{"name":"quarryden_mcp_tools"}})" "\n",
         R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"That name is not a Quarryden tool.","type":"text"}],"isError":true}})"
         "\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(serve(c.input), c.output) << c.name;
}

// A response carries the request's id exactly as it was written.
TEST(McpServer, IdsAreEchoedAsWritten) {
    // A one followed by 299 zeros, 300 digits in all, far more than any integer type or a double
    // can hold digit for digit.
    const std::string digits300 = "1" + std::string(299, '0');
    const std::string ids[] = {
        "7", "0", "-0", "1.5e3", "1E+3", "-2.50", "18446744073709551616", "18446744073709551615",
        "-9223372036854775809", "0.1", "1e-400", digits300, "-" + digits300 + ".000e-10",
        R"("a")", R"("")", R"("\u0041\/\n")", R"("é")", "null", "true", R"({"k":[1]})", "[]",
    };
    for (const std::string& id : ids) {
        // One method succeeds and the other is unknown, so each id passes through both the result
        // path and the error path.
        for (const std::string& method : {std::string("ping"), std::string("no/such")}) {
            const std::string input = R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":")" + method + "\"}\n";
            // The id is pasted in unquoted, since string ids in the list already carry their own
            // quotes.
            const std::string expected =
                method == "ping"
                    ? R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})" "\n"
                    : R"({"error":{"code":-32601,"message":"This server implements initialize, tools/list and tools/call"},"id":)" +
                          id + R"(,"jsonrpc":"2.0"})" "\n";
            EXPECT_EQ(serve(input), expected) << id << " " << method;
        }
    }
    struct Case {
        std::string name;
        std::string input;
        std::string output;
    };
    // The id that counts is the last one at the top level of the request: with 1.0 and then 2.0
    // the answer carries 2.0, and the 5 inside params is ignored. The key is compared after its
    // escapes are decoded. Numbers keep their spelling, as 1.50 does, while an object id loses the
    // white space between its tokens.
    const Case cases[] = {
        {"white space around the id", "{\"id\" :\t 1.50 , \"method\":\"ping\"}\n", R"({"id":1.50,"jsonrpc":"2.0","result":{}})" "\n"},
        {"the last of repeated ids", R"({"id":1.0,"method":"ping","id":2.0})" "\n", R"({"id":2.0,"jsonrpc":"2.0","result":{}})" "\n"},
        {"an id key written with an escape", R"({"\u0069d":1e2,"method":"ping"})" "\n", R"({"id":1e2,"jsonrpc":"2.0","result":{}})" "\n"},
        {"a nested id is not the request's", R"({"params":{"id":5},"method":"ping","id":3e0})" "\n",
         R"({"id":3e0,"jsonrpc":"2.0","result":{}})" "\n"},
        {"an object id written compactly", "{\"id\": { \"k\" : [ 1 ] }, \"method\":\"ping\"}\n",
         R"({"id":{"k":[1]},"jsonrpc":"2.0","result":{}})" "\n"},
        {"initialize", R"({"id":1e300,"method":"initialize","params":{"protocolVersion":"v"}})" "\n",
         R"({"id":1e300,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},"instructions":")"
         "Quarryden app tools for this conversation. Authority is the same as this session's shell bridge; a call outside "
         "your role is refused with a reason. Prefer quarryden_read_image for local PNG/JPEG image reads: it resizes "
         "oversized images and returns JPEG image content without changing the original."
         R"(","protocolVersion":"v","serverInfo":{"name":"brinmarsh-quarryden","version":"0.1.4"}}})" "\n"},
        {"tools/call", R"({"id":-0,"method":"tools/call","params":{"name":"quarryden_mcp_tools"}})" "\n",
         R"({"id":-0,"jsonrpc":"2.0","result":{"content":[{"text":"That name is not a Quarryden tool.","type":"text"}],"isError":true}})"
         "\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(serve(c.input), c.output) << c.name;
    // tools/list does reach the bridge, and the default reply has no tools member, so the listing
    // comes back empty under the untouched id.
    FakeBridge bridge;
    EXPECT_EQ(serve(R"({"id":18446744073709551616,"method":"tools/list"})" "\n", bridge),
              R"({"id":18446744073709551616,"jsonrpc":"2.0","result":{"tools":[]}})" "\n");
}

TEST(McpServer, FrameBoundOnTheTrimmedLine) {
    const std::string head = R"({"id":9,"method":"ping","pad":")";
    const std::string tail = "\"}";
    // The padding makes the request exactly 65536 bytes: head takes 31 and tail 2, which leaves
    // 65503 for the x characters.
    const std::string at_limit = head + std::string(65536 - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(at_limit.size(), 65536u);
    // With five spaces around it the raw line is longer than 65536 bytes, yet it is answered
    // normally, because the bound applies to what is left after trimming.
    EXPECT_EQ(serve("   " + at_limit + "  \n"), R"({"id":9,"jsonrpc":"2.0","result":{}})" "\n");
    // One more byte of padding gives 65537 bytes, the smallest size that is refused. The answer
    // has a null id although the line holds id 9.
    const std::string over = head + std::string(65537 - head.size() - tail.size(), 'x') + tail;
    EXPECT_EQ(serve(over + "\n"),
              R"({"error":{"code":-32600,"message":"Frame exceeds the Quarryden bridge request bound"},"id":null,"jsonrpc":"2.0"})"
              "\n");
}

// Lines are read in pieces of 64 KiB: white space at either end of a line may
// run past the bound, characters may straddle pieces, and an over-long line is
// answered once however long it is.
TEST(McpServer, LinesLongerThanAPiece) {
    // The answer to an unknown method serves as the sign that a line was accepted and parsed; a
    // line that was cut short would give a parse error instead.
    const std::string unknown =
        R"({"error":{"code":-32601,"message":"This server implements initialize, tools/list and tools/call"},"id":1,"jsonrpc":"2.0"})"
        "\n";
    const std::string over_long =
        R"({"error":{"code":-32600,"message":"Frame exceeds the Quarryden bridge request bound"},"id":null,"jsonrpc":"2.0"})"
        "\n";
    const std::string request = R"({"id":1,"method":"x"})";
    const std::string head = R"({"id":1,"method":"x","pad":")";
    // head is 28 bytes and the closing quote and brace are 2, so 65506 padding bytes bring the
    // text to exactly 65536.
    const std::string at_limit = head + std::string(65536 - head.size() - 2, 'x') + "\"}";
    // 150000 bytes of three-byte blanks. 65536 is not a multiple of three, so some of these
    // characters are split between two pieces and must still be recognised as white space.
    std::string ideographic_spaces;
    for (int i = 0; i < 50000; ++i) ideographic_spaces += "\xE3\x80\x80";
    std::string accents;
    for (int i = 0; i < 20000; ++i) accents += "\xC3\xA9";
    struct Case {
        std::string name;
        std::string input;
        std::string output;
    };
    // White space after the text can't be judged until the line ends. Text at the bound followed
    // by blanks is accepted, but the same text followed by blanks and a single x is over-long,
    // since the blanks then lie inside the text. An over-long line is consumed up to its line
    // feed, so the request after it gets its own answer.
    const Case cases[] = {
        {"white space before the text past the bound", std::string(200000, ' ') + request + "\n", unknown},
        {"white space after the text past the bound", request + std::string(200000, ' ') + "\t\r\n", unknown},
        {"text at the bound, then wide white space across pieces", at_limit + ideographic_spaces + "\n", unknown},
        {"text at the bound, white space, then more text", at_limit + std::string(100000, ' ') + "x\n", over_long},
        {"two-byte characters across a piece boundary",
         std::string(65535, ' ') + R"({"id":1,"method":"x","pad":")" + accents + "\"}\n", unknown},
        {"over-long line, then a request", head + std::string(1 << 20, 'x') + "\"}\n" + request + "\n",
         over_long + unknown},
        {"over-long last line without a line feed", std::string(300000, 'x'), over_long},
    };
    for (const auto& c : cases) EXPECT_EQ(serve(c.input), c.output) << c.name;
}

TEST(McpServer, InitializeVersions) {
    struct Case {
        std::string request;
        std::string id;
        std::string version;
    };
    // A protocolVersion that is a string is echoed unchecked, be it an old date or empty. When
    // params are missing or the value is a number, the answer falls back to 2025-11-25. A null id
    // is still an id, so that request is answered.
    const Case cases[] = {
        {R"({"id":null,"method":"initialize"})", "null", "2025-11-25"},
        {R"({"id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})", "1", "1999-01-01"},
        {R"({"id":"s","method":"initialize","params":{"protocolVersion":""}})", "\"s\"", ""},
        {R"({"id":[1],"method":"initialize","params":{"protocolVersion":20250101}})", "[1]", "2025-11-25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serve(c.request + "\n"),
                  R"({"id":)" + c.id +
                      R"(,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},"instructions":"Quarryden app tools for this conversation. Authority is the same as this session's shell bridge; a call outside your role is refused with a reason. Prefer quarryden_read_image for local PNG/JPEG image reads: it resizes oversized images and returns JPEG image content without changing the original.","protocolVersion":")" +
                      c.version + R"(","serverInfo":{"name":"brinmarsh-quarryden","version":"0.1.4"}}})" "\n");
}

TEST(McpServer, ToolsListMapsTheWindowsEntries) {
    FakeBridge bridge;
    // Three entries test the mapping. The first loses its type member and keeps the rest, the one
    // whose name is the number 42 is dropped, and the one with only a name gets an empty
    // description and a schema of type object.
    bridge.answer = std::string(
        R"({"result":{"tools":[{"name":"a","type":"function","description":"da","inputSchema":{"type":"object"}},{"name":42},{"name":"b"}]},"success":true})"
        "\n");
    EXPECT_EQ(serve(R"({"id":1,"method":"tools/list","params":{"cursor":"x"}})" "\n", bridge),
              R"({"id":1,"jsonrpc":"2.0","result":{"tools":[{"description":"da","inputSchema":{"type":"object"},"name":"a"},{"description":"","inputSchema":{"type":"object"},"name":"b"}]}})"
              "\n");
    // One listing makes one bridge call, under a reserved tool name and a fixed request ID. The
    // client's cursor is not passed on; the arguments are an empty object.
    ASSERT_EQ(bridge.calls.size(), 1u);
    EXPECT_EQ(bridge.calls[0].tool, "quarryden_mcp_tools");
    EXPECT_EQ(bridge.calls[0].arguments, "{}");
    EXPECT_EQ(bridge.calls[0].request_id, "mcp-tools-list");

    struct Case {
        std::string reply;
    };
    // A reply without tools, one that is not JSON and one whose tools is an object all give an
    // empty list. An error is reserved for a call that itself fails.
    for (const char* reply : {"{\"result\":{},\"success\":true}", "not json", "{\"result\":{\"tools\":{}}}"}) {
        FakeBridge other;
        other.answer = std::string(reply);
        EXPECT_EQ(serve(R"({"id":1,"method":"tools/list"})" "\n", other),
                  R"({"id":1,"jsonrpc":"2.0","result":{"tools":[]}})" "\n")
            << reply;
    }
}

TEST(McpServer, NoBridgeRequestWithoutId) {
    FakeBridge bridge;
    // Both methods would normally reach the bridge. Without an id nobody could receive the result,
    // so neither is sent and nothing is written.
    EXPECT_EQ(serve(R"({"method":"tools/list"})" "\n" R"({"method":"tools/call","params":{"name":"quarryden_inspect"}})" "\n",
                    bridge),
              "");
    EXPECT_TRUE(bridge.calls.empty());
}

TEST(McpServer, ToolCallResults) {
    struct Case {
        std::string name;
        Result<std::string> reply;
        std::string result;
    };
    // isError is false only when the reply's success is the JSON value true; the text "true"
    // counts as a failure. An mcp result is passed through whole only if the reply succeeded and
    // its content is an array, otherwise the reply line itself becomes the text. A reply that is
    // not JSON is trimmed and sent as an error, and so is the message of a failed bridge call.
    const Case cases[] = {
        {"applied", std::string(R"({"result":{"n":1},"success":true})" "\n"),
         R"({"content":[{"text":"{\"result\":{\"n\":1},\"success\":true}","type":"text"}],"isError":false})"},
        {"failed", std::string(R"({"error":"no","success":false})" "\n"),
         R"({"content":[{"text":"{\"error\":\"no\",\"success\":false}","type":"text"}],"isError":true})"},
        {"mcp passthrough", std::string(R"({"result":{"mcp":{"content":[],"isError":true,"x":1}},"success":true})"),
         R"({"content":[],"isError":true,"x":1})"},
        {"mcp content not an array",
         std::string(R"({"result":{"mcp":{"content":"s"}},"success":true})"),
         R"({"content":[{"text":"{\"result\":{\"mcp\":{\"content\":\"s\"}},\"success\":true}","type":"text"}],"isError":false})"},
        {"mcp on a failed reply", std::string(R"({"result":{"mcp":{"content":[]}},"success":false})"),
         R"({"content":[{"text":"{\"result\":{\"mcp\":{\"content\":[]}},\"success\":false}","type":"text"}],"isError":true})"},
        {"success as text", std::string(R"({"result":1,"success":"true"})"),
         R"({"content":[{"text":"{\"result\":1,\"success\":\"true\"}","type":"text"}],"isError":true})"},
        {"not JSON", std::string("  garbage reply \n"),
         R"({"content":[{"text":"garbage reply","type":"text"}],"isError":true})"},
        {"null reply", std::string("null\n"), R"({"content":[{"text":"null","type":"text"}],"isError":true})"},
        {"bridge failure", Result<std::string>(fail("connect failed, refused")),
         R"({"content":[{"text":"connect failed, refused","type":"text"}],"isError":true})"},
    };
    for (const auto& c : cases) {
        FakeBridge bridge;
        // Each case has its own bridge, so the count of one call below belongs to that case alone.
        bridge.answer = c.reply;
        EXPECT_EQ(serve(R"({"id":"c","method":"tools/call","params":{"name":"quarryden_inspect","arguments":{"b":1,"a":2}}})" "\n",
                        bridge),
                  R"({"id":"c","jsonrpc":"2.0","result":)" + c.result + "}\n")
            << c.name;
        ASSERT_EQ(bridge.calls.size(), 1u);
        EXPECT_EQ(bridge.calls[0].tool, "quarryden_inspect");
        // The request gave b before a. The arguments are forwarded with sorted keys, so the order
        // in which a client writes them doesn't show.
        EXPECT_EQ(bridge.calls[0].arguments, R"({"a":2,"b":1})");
        EXPECT_EQ(bridge.calls[0].request_id.size(), 20u);
    }
}

// The request ID comes from the tool and its arguments; a call without
// arguments is sent with an empty object and the ID of one.
TEST(McpServer, RequestIdsOfForwardedCalls) {
    FakeBridge bridge;
    // Four requests in two pairs: the first two differ only in leaving out the arguments or giving
    // an empty object, the last two only in key order and white space.
    serve(R"({"id":1,"method":"tools/call","params":{"name":"quarryden_inspect"}})" "\n"
          R"({"id":2,"method":"tools/call","params":{"name":"quarryden_inspect","arguments":{}}})" "\n"
          R"({"id":3,"method":"tools/call","params":{"name":"quarryden_inspect","arguments":{"b":1, "a":2}}})" "\n"
          R"({"id":4,"method":"tools/call","params":{"name":"quarryden_inspect","arguments":{"a":2,"b":1}}})" "\n",
          bridge);
    ASSERT_EQ(bridge.calls.size(), 4u);
    EXPECT_EQ(bridge.calls[0].arguments, "{}");
    // The ID is computed here with the same function from the tool name and an empty object, which
    // pins down what goes into it: the JSON-RPC id plays no part.
    EXPECT_EQ(bridge.calls[0].request_id, derive_tool_request_id("quarryden_inspect", json::Value(json::Object{})));
    // Equal calls share an ID even though their JSON-RPC ids differ, 1 and 2 here, and other
    // arguments give another ID.
    EXPECT_EQ(bridge.calls[0].request_id, bridge.calls[1].request_id);
    EXPECT_EQ(bridge.calls[2].request_id, bridge.calls[3].request_id);
    EXPECT_NE(bridge.calls[0].request_id, bridge.calls[2].request_id);
}

TEST(McpServer, ImageReadResults) {
    // The longest data accepted: this many characters pass in the largest image case, and the
    // oversized case adds one more, 218457, and is refused.
    const std::string pixels(218456, 'A');
    struct Case {
        std::string name;
        std::string reply;
        std::string result;
    };
    // A good reply becomes two content items: the metadata as text with data taken out, so that
    // the pixels are sent only once, and the image itself. The case with image/png shows that
    // another type is refused. A reply that reports failure skips the image checks and is shown as
    // an ordinary failed call.
    const Case cases[] = {
        {"image", R"({"result":{"width":2,"mimeType":"image/jpeg","data":"QUJD"},"success":true})",
         R"({"content":[{"text":"{\"mimeType\":\"image/jpeg\",\"width\":2}","type":"text"},{"data":"QUJD","mimeType":"image/jpeg","type":"image"}],"isError":false})"},
        {"largest image", R"({"result":{"mimeType":"image/jpeg","data":")" + pixels + R"("},"success":true})",
         R"({"content":[{"text":"{\"mimeType\":\"image/jpeg\"}","type":"text"},{"data":")" + pixels +
             R"(","mimeType":"image/jpeg","type":"image"}],"isError":false})"},
        {"missing result", R"({"success":true})",
         R"({"content":[{"text":"Image reply is missing pixels","type":"text"}],"isError":true})"},
        {"oversized", R"({"result":{"mimeType":"image/jpeg","data":")" + pixels + R"(A"},"success":true})",
         R"({"content":[{"text":"Invalid or oversized image reply","type":"text"}],"isError":true})"},
        {"png", R"({"result":{"mimeType":"image/png","data":""},"success":true})",
         R"({"content":[{"text":"Invalid or oversized image reply","type":"text"}],"isError":true})"},
        {"failed read", R"({"error":"Cannot resolve image path: x","success":false})",
         R"({"content":[{"text":"{\"error\":\"Cannot resolve image path: x\",\"success\":false}","type":"text"}],"isError":true})"},
    };
    for (const auto& c : cases) {
        FakeBridge bridge;
        bridge.answer = c.reply + "\n";
        // The tool name is what selects the image handling; the same replies under another name
        // would go through the general rules.
        EXPECT_EQ(serve(R"({"id":1,"method":"tools/call","params":{"name":"quarryden_read_image","arguments":{"path":"a.png"}}})" "\n",
                        bridge),
                  R"({"id":1,"jsonrpc":"2.0","result":)" + c.result + "}\n")
            << c.name;
    }
}

TEST(McpServer, ToolCallArgumentsDefaultToAnEmptyObject) {
    FakeBridge bridge;
    // A call without arguments is sent with an empty object. Arguments that are present are
    // forwarded even when they are not an object, so 42 arrives as 42, and an empty name still
    // counts as a name.
    serve(R"({"id":1,"method":"tools/call","params":{"name":""}})" "\n" R"({"id":2,"method":"tools/call","params":{"name":"x","arguments":42}})" "\n",
          bridge);
    ASSERT_EQ(bridge.calls.size(), 2u);
    EXPECT_EQ(bridge.calls[0].arguments, "{}");
    EXPECT_EQ(bridge.calls[1].arguments, "42");
}

TEST(McpServer, FailedListingIsAnInternalError) {
    FakeBridge bridge;
    bridge.answer = fail("connect failed, refused");
    // A failed tools/call is reported inside a result, with isError set. A listing has no such
    // place, so the bridge's message goes out as a JSON-RPC error under the request's id.
    EXPECT_EQ(serve(R"({"id":5,"method":"tools/list"})" "\n", bridge),
              R"({"error":{"code":-32603,"message":"connect failed, refused"},"id":5,"jsonrpc":"2.0"})" "\n");
}

// Output that takes a fixed number of bytes, then fails every write.
class FailingOutput : public std::streambuf {
public:
    explicit FailingOutput(std::size_t room) : room_(room) {}
    std::string taken;

protected:
    // Takes what still fits and returns the short count, which the stream treats as a failed
    // write. taken never grows past room_, so the subtraction can't wrap around.
    std::streamsize xsputn(const char* bytes, std::streamsize n) override {
        const auto count = std::min(static_cast<std::size_t>(n), room_ - taken.size());
        taken.append(bytes, count);
        return static_cast<std::streamsize>(count);
    }
    // No put area is set up, so single characters written to the buffer arrive here as well and
    // must obey the same limit.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()) || taken.size() >= room_) return traits_type::eof();
        taken.push_back(traits_type::to_char_type(c));
        return c;
    }

private:
    // Total bytes accepted over the life of the buffer, not per write.
    std::size_t room_;
};

// A failed write ends the server with its text; no later line is forwarded.
TEST(McpServer, AWriteFailureEndsTheServer) {
    const std::string first = R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n";
    // The first answer is 37 bytes. Room 0 fails on it at once, room 37 takes it whole and fails
    // on the second, and room 42 fails five bytes into the second.
    for (const std::size_t room : {std::size_t{0}, first.size(), first.size() + 5}) {
        FakeBridge bridge;
        std::istringstream in(R"({"id":1,"method":"ping"})" "\n" R"({"id":2,"method":"tools/call","params":{"name":"quarryden_inspect"}})" "\n"
                              R"({"id":3,"method":"tools/call","params":{"name":"quarryden_inspect"}})" "\n");
        FailingOutput sink(room);
        std::ostream out(&sink);
        auto served = serve_mcp_lines(in, out, bridge.send());
        ASSERT_FALSE(served) << room;
        EXPECT_EQ(served.error(), "failed to write to standard output");
        // With no room the ping's answer fails before any tool call is sent. In the other two
        // cases the second request is forwarded and its answer fails, so the third is not sent.
        EXPECT_EQ(bridge.calls.size(), room == 0 ? 0u : 1u) << room;
        EXPECT_EQ(sink.taken.size(), room);
        // substr stops at the end of the string, so one comparison serves all rooms: nothing
        // against nothing for room 0, and the whole first answer for 37 and 42.
        EXPECT_EQ(sink.taken.substr(0, first.size()), first.substr(0, room)) << room;
    }
}

// The reserved listing name is answered without a bridge request.
TEST(McpServer, TheReservedListingNameIsNeverForwarded) {
    FakeBridge bridge;
    serve(R"({"id":3,"method":"tools/call","params":{"name":"quarryden_mcp_tools","arguments":{}}})" "\n", bridge);
    EXPECT_TRUE(bridge.calls.empty());
}

TEST(McpServer, InvalidUtf8EndsTheServerAfterEarlierAnswers) {
    FakeBridge bridge;
    // The byte FF occurs nowhere in UTF-8, so the middle line is invalid by itself. The answer
    // before it must already be written, and the valid request after it must not be answered.
    std::istringstream in(R"({"id":1,"method":"x"})" "\n" "\xff\n" R"({"id":2,"method":"x"})" "\n");
    std::ostringstream out;
    auto served = serve_mcp_lines(in, out, bridge.send());
    ASSERT_FALSE(served);
    EXPECT_NE(out.str().find("\"id\":1"), std::string::npos);
    EXPECT_EQ(out.str().find("\"id\":2"), std::string::npos);
}

// UTF-8 is checked on the whole line, the part dropped past the bound included.
TEST(McpServer, InvalidUtf8AnywhereInALineEndsTheServer) {
    const std::string answered = R"({"id":1,"method":"x"})" "\n";
    const std::string unanswered = R"({"id":2,"method":"x"})" "\n";
    struct Case {
        std::string name;
        std::string rest;
    };
    // E3 starts a three-byte character. After 65535 filler bytes it is the last byte of the first
    // 64 KiB piece and 80 the first of the next, so the check must carry its state across pieces.
    // There the third byte is an x, which is invalid; in the last case the input ends before a
    // third byte comes.
    const Case cases[] = {
        {"past the bound", std::string(200000, 'x') + "\xff" + std::string(10, 'x') + "\n" + unanswered},
        {"a character cut at a piece boundary", std::string(65535, 'x') + "\xE3\x80" + "x\n" + unanswered},
        {"a character cut by the end of input", std::string(65535, 'x') + "\xE3\x80"},
    };
    for (const auto& c : cases) {
        FakeBridge bridge;
        std::istringstream in(answered + c.rest);
        std::ostringstream out;
        auto served = serve_mcp_lines(in, out, bridge.send());
        EXPECT_FALSE(served) << c.name;
        EXPECT_NE(out.str().find("\"id\":1"), std::string::npos) << c.name;
        EXPECT_EQ(out.str().find("\"id\":2"), std::string::npos) << c.name;
    }
}

// A bridge in two steps whose replies the test lets go one by one: call n is
// answered {"result":n,"success":true} once released.
class HeldBridge {
public:
    BridgeStart start() {
        return [this](std::string_view, const json::Value& arguments, std::string_view) {
            std::size_t n = 0;
            {
                // The number is taken and the arguments stored under one lock, so call n is the
                // entry at index n of sent_.
                std::lock_guard lock(mutex_);
                n = sent_.size();
                sent_.push_back(json::write_compact(arguments));
            }
            changed_.notify_all();
            // The first step ends here with the call recorded but no answer yet. The waiting
            // function captures n by value because it runs after this lambda has returned.
            return BridgeCall{std::nullopt, [this, n]() -> Result<std::string> {
                                  std::unique_lock lock(mutex_);
                                  // The predicate looks in the set, so a release that came before
                                  // the wait began still counts.
                                  changed_.wait(lock, [&] { return released_.count(n) > 0; });
                                  return "{\"result\":" + std::to_string(n) + ",\"success\":true}\n";
                              }};
        };
    }
    // Waits until `count` calls went out; their arguments, in the order sent.
    std::vector<std::string> sent(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The wait is limited to 30 seconds. After that the shorter list is returned and the
        // caller's comparison fails. The list may also hold more than count entries, which lets
        // tests check that nothing extra was sent.
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return sent_.size() >= count; });
        return sent_;
    }
    void release(std::size_t n) {
        {
            std::lock_guard lock(mutex_);
            released_.insert(n);
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> sent_;
    // Numbers stay in the set, so releasing a call twice, or before it was sent, does no harm.
    std::set<std::size_t> released_;
};

std::string call_line(int id) {
    // The id is used as the argument n too, so the recorded arguments show which line a call came
    // from. call_line(2) sends the arguments {"n":2}.
    return R"({"id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":"quarryden_inspect","arguments":{"n":)" +
           std::to_string(id) + "}}}\n";
}

std::string text_result_line(int id, const std::string& text, bool is_error) {
    // text is pasted straight between JSON quotes, so callers must pass it already escaped, as in
    // {\"result\":0,\"success\":true}.
    return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{"content":[{"text":")" + text +
           R"(","type":"text"}],"isError":)" + (is_error ? "true" : "false") + "}}\n";
}

// Later lines' calls go out, in line order, while earlier calls wait; the
// answers keep the order of the lines whatever order the replies come in,
// an answer that needs no call included.
TEST(McpServer, LaterCallsGoOutWhileEarlierOnesWait) {
    HeldBridge bridge;
    std::istringstream in(call_line(0) + call_line(1) + call_line(2) + R"({"id":3,"method":"ping"})" "\n");
    std::ostringstream out;
    Result<void> served;
    std::thread server([&] { served = serve_mcp_lines(in, out, bridge.start()); });
    // All three calls are seen before any is released, which proves that sending the later ones
    // did not depend on an earlier reply.
    const std::vector<std::string> sent = bridge.sent(3);
    EXPECT_EQ(sent, (std::vector<std::string>{R"({"n":0})", R"({"n":1})", R"({"n":2})"}));
    // Replies come in the reverse of line order, while the expected output below still runs 0, 1,
    // 2 and then the ping, whose answer was ready without any call.
    for (std::size_t n : {2, 1, 0}) bridge.release(n);
    server.join();
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(out.str(), text_result_line(0, R"({\"result\":0,\"success\":true})", false) +
                             text_result_line(1, R"({\"result\":1,\"success\":true})", false) +
                             text_result_line(2, R"({\"result\":2,\"success\":true})", false) +
                             R"({"id":3,"jsonrpc":"2.0","result":{}})" "\n");
}

// A server keeps at most kMcpCallsAtOnce calls waiting: the next line's call
// goes out only when one of them is answered.
TEST(McpServer, AtMostABoundOfCallsWaitAtOnce) {
    HeldBridge bridge;
    // Two calls more than the limit: one to go out when a place becomes free, and one that must
    // still be held back after that.
    const int calls = static_cast<int>(kMcpCallsAtOnce) + 2;
    std::string input;
    for (int i = 0; i < calls; ++i) input += call_line(i);
    std::istringstream in(input);
    std::ostringstream out;
    Result<void> served;
    std::thread server([&] { served = serve_mcp_lines(in, out, bridge.start()); });
    // No call is answered yet, so no further one can have gone out.
    EXPECT_EQ(bridge.sent(kMcpCallsAtOnce).size(), kMcpCallsAtOnce);
    // The last of the waiting calls is released, not the first. Its place becomes free although
    // call 0 is unanswered and its own answer can't be written yet, so the limit counts open
    // calls, not unwritten answers.
    bridge.release(kMcpCallsAtOnce - 1);
    EXPECT_EQ(bridge.sent(kMcpCallsAtOnce + 1).size(), kMcpCallsAtOnce + 1);
    // Releases every number, the one already released and the one perhaps not sent yet included;
    // the latter then finds its reply ready when it waits.
    for (int i = 0; i < calls; ++i) bridge.release(static_cast<std::size_t>(i));
    server.join();
    ASSERT_TRUE(served) << served.error();
    std::string expected;
    for (int i = 0; i < calls; ++i)
        expected += text_result_line(i, R"({\"result\":)" + std::to_string(i) + R"(,\"success\":true})", false);
    EXPECT_EQ(out.str(), expected);
}

// Input handed out one line at a time, counting the lines taken.
class CountedLines : public std::streambuf {
public:
    explicit CountedLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    // Atomic because the server thread advances it while the test thread reads it.
    std::atomic<std::size_t> taken{0};

protected:
    // The stream calls this when its get area is used up. The next line is loaded only then, so
    // taken shows how far the server has really read. Lines must not be empty, since the first
    // character of the new area is returned at once.
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const std::size_t next = taken.load();
        if (next >= lines_.size()) return traits_type::eof();
        current_ = lines_[next];
        taken.store(next + 1);
        setg(current_.data(), current_.data(), current_.data() + current_.size());
        return traits_type::to_int_type(*gptr());
    }

private:
    std::vector<std::string> lines_;
    // Storage behind the get area. It is replaced only after all its characters were consumed, so
    // the pointers given to setg stay valid while in use.
    std::string current_;
};

// Answers behind a call that waits are held up to a bound: past it, no more
// lines are read until the call is answered.
TEST(McpServer, AnswersHeldBehindAWaitingCallAreBounded) {
    HeldBridge bridge;
    std::vector<std::string> lines{call_line(0)};
    // The pings need no bridge call, so their answers are ready at once, but they can't be written
    // before the answer to call 0.
    for (int i = 1; i <= 200; ++i) lines.push_back(R"({"id":)" + std::to_string(i) + R"(,"method":"ping"})" "\n");
    CountedLines input(lines);
    std::istream in(&input);
    std::ostringstream out;
    Result<void> served;
    std::thread server([&] { served = serve_mcp_lines(in, out, bridge.start()); });
    ASSERT_EQ(bridge.sent(1).size(), 1u);
    // Reaching 60 lines shows that reading goes on behind the waiting call; the upper limit
    // checked next shows that it stops well before the 201 lines run out.
    ASSERT_TRUE(vantoril::test::wait_until([&] { return input.taken.load() >= 60; }));
    // The reader stops within a line of the bound while the call waits.
    EXPECT_LT(input.taken.load(), 70u);
    bridge.release(0);
    server.join();
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(input.taken.load(), lines.size());
    const std::string written = out.str();
    // One line feed per answer: call 0 and the 200 pings.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 201);
}

// A failed write ends serving once the calls that went out are answered, and
// lines read after it send nothing.
TEST(McpServer, AWriteFailureEndsServingWithCallsOut) {
    HeldBridge bridge;
    std::istringstream in(call_line(0) + call_line(1));
    FailingOutput sink(0);
    std::ostream out(&sink);
    Result<void> served;
    std::thread server([&] { served = serve_mcp_lines(in, out, bridge.start()); });
    // Both calls must be out before the first reply is released. Otherwise the failed write of the
    // first answer could end serving before the second line was sent.
    ASSERT_EQ(bridge.sent(2).size(), 2u);
    bridge.release(0);
    bridge.release(1);
    server.join();
    ASSERT_FALSE(served);
    EXPECT_EQ(served.error(), "failed to write to standard output");
    EXPECT_EQ(sink.taken, "");
}


// An output that takes nothing until it is let go; it says when a write waits.
class HeldOutput : public std::streambuf {
public:
    // Reports whether a write has begun, giving up after 30 seconds. waiting_ is never cleared, so
    // it also returns true for a write that began before this call.
    bool wait_for_write() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return waiting_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    std::string taken() {
        std::lock_guard lock(mutex_);
        return taken_;
    }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // The wait below gives up the mutex, so the test thread can see waiting_ and call release.
        // Once released_ is set, later writes pass straight through.
        std::unique_lock lock(mutex_);
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        taken_.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        // xsputn takes the mutex itself. Locking it here as well would deadlock, because
        // std::mutex can't be locked twice by one thread.
        xsputn(&ch, 1);
        return c;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool released_ = false;
    std::string taken_;
};

// A bridge endpoint taking calls in the order they connect: call n is answered
// {"result":n,"success":true} once let go (a call named in `closed` gets its
// connection closed with no reply), and the endpoint notes when the caller
// closed the connection after reading its reply.
class LoopbackReplies {
public:
    explicit LoopbackReplies(std::size_t calls, std::set<std::size_t> closed = {})
        : closed_(std::move(closed)), read_(calls, false), go_(calls, false) {
        // Any free port is taken, so tests running side by side don't compete for one. The address
        // is stored before the listener moves into the accepting thread, which owns it from then
        // on.
        auto listener = platform::LoopbackListener::bind_any_port();
        EXPECT_TRUE(listener);
        if (!listener) return;
        endpoint_ = *listener->local_address();
        accepting_ = std::thread([this, calls, listener = std::move(listener).value()] {
            for (std::size_t n = 0; n < calls; ++n) {
                std::optional<platform::UniqueFd> client;
                // accept can return with no connection yet, so it is tried again until a client
                // arrives, an error occurs or the wait runs out. In the last two cases the thread
                // stops accepting.
                vantoril::test::wait_until([&] {
                    auto accepted = listener.accept();
                    if (accepted && accepted->has_value()) client = std::move(**accepted);
                    return !accepted || client.has_value();
                });
                if (!client) return;
                // Each connection gets a thread of its own, so a call whose reply is held back
                // doesn't delay the others. The descriptor moves into that thread's function and
                // lives as long as it does.
                answering_.emplace_back([this, n, fd = std::move(*client)] { answer(n, fd.get()); });
            }
        });
    }
    ~LoopbackReplies() {
        // Every call is released first so that no answering thread stays blocked. The accepting
        // thread is joined before answering_ is walked, because it is the one that adds to that
        // vector.
        for (std::size_t n = 0; n < go_.size(); ++n) release(n);
        if (accepting_.joinable()) accepting_.join();
        for (std::thread& t : answering_) t.join();
    }
    BridgeStart start() const { return loopback_bridge_start(providers::ToolBridge{"", endpoint_, "t"}); }
    // The same, call n waiting for its reply no longer than waits[n] when given.
    BridgeStart start(std::vector<std::chrono::milliseconds> waits) const {
        // The counter is shared, so copies of this callable go on counting together. Calls are
        // numbered as they start, which matches the endpoint's numbering as long as they also
        // connect in that order.
        return [this, waits, n = std::make_shared<std::size_t>(0)](std::string_view tool, const json::Value& arguments,
                                                                   std::string_view request_id) {
            ClientTimings timings;
            // Calls past the end of waits keep the default reply wait.
            if (*n < waits.size()) timings.reply = waits[*n];
            ++*n;
            auto sent = start_local_tool_request(endpoint_, "t", tool, arguments, request_id, timings);
            // A request that could not be sent already has its outcome, so the failure goes in as
            // the ready answer and there is nothing left to wait for.
            if (!sent) return BridgeCall{Result<std::string>(sent.failure()), {}};
            return BridgeCall{std::nullopt, {}, std::make_shared<SentToolRequest>(std::move(sent).value())};
        };
    }
    void release(std::size_t n) {
        {
            std::lock_guard lock(mutex_);
            // The flag stays set, so a call may be released before it has even connected.
            go_[n] = true;
        }
        changed_.notify_all();
    }
    // Whether call n's reply was read and its connection closed, waiting for it a while.
    bool read_by_caller(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return read_[n]; });
    }

private:
    // Plays one call on the endpoint's side. The request line is read before anything else,
    // because closing a TCP connection with unread data can reset it, and the caller would then
    // see an error where the test wants a plain end of input.
    void answer(std::size_t n, int fd) {
        (void)platform::set_read_timeout(fd, std::chrono::seconds(30));
        (void)platform::read_line_bounded(fd, 1 << 20);
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return go_[n]; });
        }
        // Returning without a word ends this thread and with it the connection; read_ stays false
        // for such a call.
        if (closed_.count(n)) return;
        (void)platform::write_all(fd, "{\"result\":" + std::to_string(n) + ",\"success\":true}\n");
        char byte = 0;
        // recv returns 0 only when the caller has closed its side, which it does after taking the
        // reply. A timeout or a further byte gives another value and leaves the call marked as not
        // read.
        const bool closed = ::recv(fd, &byte, 1, 0) == 0;
        {
            std::lock_guard lock(mutex_);
            read_[n] = closed;
        }
        changed_.notify_all();
    }

    std::string endpoint_;
    std::set<std::size_t> closed_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_ as a whole. vector<bool> packs neighbouring flags into shared bytes, so
    // even threads that touch different calls would otherwise interfere with each other.
    std::vector<bool> read_, go_;
    std::thread accepting_;
    std::vector<std::thread> answering_;
};

// While an answer waits for standard output to take it, the replies of the
// other calls are still read as they come: the window's write of a reply is
// never held up by a slow reader of the answers.
TEST(McpServer, RepliesAreReadWhileAnAnswerWaitsForTheOutput) {
    LoopbackReplies endpoint(2);
    std::istringstream in(call_line(0) + call_line(1));
    HeldOutput held;
    std::ostream out(&held);
    Result<void> served;
    std::thread server([&] { served = serve_mcp_lines(in, out, endpoint.start()); });
    endpoint.release(0);
    // From here the first answer is stuck inside the output's write, and it stays there until
    // held.release().
    ASSERT_TRUE(held.wait_for_write());
    endpoint.release(1);
    // The second reply must be read and its connection closed while that write is still blocked.
    // If one thread did both the writing and the reading, this wait would run out.
    EXPECT_TRUE(endpoint.read_by_caller(1));
    held.release();
    server.join();
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(held.taken(), text_result_line(0, R"({\"result\":0,\"success\":true})", false) +
                                text_result_line(1, R"({\"result\":1,\"success\":true})", false));
}

// Every call waits on its own: replies are read as they come, in any order,
// while an earlier call's endpoint stays silent; a connection closed with no
// reply, and one silent past its own wait, are answered with the texts of the
// waiting read.
TEST(McpServer, EachCallWaitsForItsOwnReply) {
    // The default wait is passed for the first three calls, so only the last one, with 100
    // milliseconds, is meant to run out.
    const std::chrono::milliseconds wait = ClientTimings{}.reply;
    LoopbackReplies endpoint(4, {0});
    std::istringstream in(call_line(0) + call_line(1) + call_line(2) + call_line(3));
    std::ostringstream out;
    Result<void> served;
    std::thread server([&] {
        served = serve_mcp_lines(in, out, endpoint.start({wait, wait, wait, std::chrono::milliseconds(100)}));
    });
    // Call 2 and then call 1 are read to the end while call 0, first in line, has had nothing from
    // the endpoint. Call 3 is not released here at all, so its own short wait decides its outcome.
    endpoint.release(2);
    EXPECT_TRUE(endpoint.read_by_caller(2));
    endpoint.release(1);
    EXPECT_TRUE(endpoint.read_by_caller(1));
    // Call 0 is in the closed set, so releasing it closes the connection without a reply. Its
    // answer reports 0 bytes read and warns that the effect may exist, since the request had
    // already been delivered.
    endpoint.release(0);
    server.join();
    ASSERT_TRUE(served) << served.error();
    // Answers follow line order although the outcomes came in another one. Call 3 carries the
    // system's text for EAGAIN, the error a socket read gives when its timeout expires.
    EXPECT_EQ(out.str(),
              text_result_line(0,
                               "uncertain, effect may exist: bridge_response_line gate limit=262144 actual=0; reuse "
                               "the same request ID and read quarryden_result",
                               true) +
                  text_result_line(1, R"({\"result\":1,\"success\":true})", false) +
                  text_result_line(2, R"({\"result\":2,\"success\":true})", false) +
                  text_result_line(3, "Outcome unknown; reuse the same request ID: " + platform::os_error_text(EAGAIN),
                                   true));
}

}  // namespace
}  // namespace vantoril::tools
