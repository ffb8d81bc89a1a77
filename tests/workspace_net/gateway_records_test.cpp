// The signalling gateway's replies.
#include <gtest/gtest.h>

#include <string>

#include "support/json_text.h"
#include "workspace_net/gateway_records.h"

namespace vantoril::workspace_net {
namespace {

// Checks how the text of a gateway reply is read, from the outer object with its id, status and
// body down to the variant held in an exchange body. Tables pair an input text with either the
// values read or the failure. The outer reader is held to its exact error messages, with line and
// column, so a change in wording or in the point where reading stops fails here. The exchange body
// is read from the full message text by a separate function, and the last test covers the nesting
// limit of the whole text.
TEST(GatewayReply, Forms) {
    struct Case {
        std::string text;
        std::string result;  // the failure, or empty when read
        std::uint64_t request_id = 0;
        std::uint16_t status = 0;
        std::string body = "null";  // the body as JSON text
    };
    // Columns count from 1 and point to where reading stopped. A missing field is noticed at the
    // closing brace: the first such text is 32 characters long and fails at column 32. A duplicate
    // or unknown key fails at the key itself, before its value is read. Number ranges are tested
    // at the edge: 65535 is read as a status and 70000 is refused.
    for (const auto& c : {
             Case{R"({"request_id": 7, "status": 200, "body": {"ok": [1, "a"]}})", "", 7, 200, R"({"ok": [1, "a"]})"},
             Case{R"({"body": null, "status": 404, "request_id": 18446744073709551615})", "", 18446744073709551615u, 404},
             Case{R"({"request_id": 1, "status": 65535, "body": {"error": "busy"}})", "", 1, 65535, R"({"error": "busy"})"},
             Case{R"({"request_id": 1, "status": 0, "body": "text"})", "", 1, 0, R"("text")"},
             Case{R"([2, 500, [true, 1.5]])", "", 2, 500, "[true, 1.5]"},
             Case{R"([2, 200, null])", "", 2, 200},
             // Missing, duplicate and unknown keys.
             Case{R"({"request_id": 1, "status": 200})", "missing field `body` at line 1 column 32"},
             Case{R"({"status": 200})", "missing field `request_id` at line 1 column 15"},
             Case{R"({"request_id": 1, "body": null})", "missing field `status` at line 1 column 31"},
             Case{R"({"request_id": 1, "request_id": 2})", "duplicate field `request_id` at line 1 column 30"},
             Case{R"({"request_id": 1, "status": 200, "body": null, "error": "x"})",
                  "unknown field `error`, expected one of `request_id`, `status`, `body` at line 1 column 54"},
             Case{R"({"requestId": 1})",
                  "unknown field `requestId`, expected one of `request_id`, `status`, `body` at line 1 column 12"},
             // Value types.
             Case{R"({"request_id": 1, "status": 70000})",
                  "invalid value: integer `70000`, expected u16 at line 1 column 33"},
             Case{R"({"request_id": 1, "status": -1})", "invalid value: integer `-1`, expected u16 at line 1 column 30"},
             Case{R"({"request_id": "1"})", "invalid type: string \"1\", expected u64 at line 1 column 19"},
             Case{R"({"request_id": 1, "status": 200.0})",
                  "invalid type: floating point `200.0`, expected u16 at line 1 column 33"},
             Case{R"({"request_id": 1, "status": 200, "body": [1, ]})", "trailing comma at line 1 column 46"},
             // Array forms.
             Case{R"([1, 200])", "invalid length 2, expected struct Reply with 3 elements at line 1 column 8"},
             Case{R"([])", "invalid length 0, expected struct Reply with 3 elements at line 1 column 2"},
             Case{R"([1, 200, null, null])", "trailing characters at line 1 column 16"},
             // Other values and the whole text.
             Case{"7", "invalid type: integer `7`, expected struct Reply at line 1 column 1"},
             Case{R"({"request_id": 1, "status": 200, "body": null} [])", "trailing characters at line 1 column 48"},
         }) {
        auto r = read_gateway_reply(c.text);
        if (!c.result.empty()) {
            // If a bad text is read after all, the word "read" stands in for the error, so the
            // comparison fails with a clear message and error() is not called on a success.
            EXPECT_EQ(r ? std::string("read") : r.error(), c.result) << c.text;
            continue;
        }
        ASSERT_TRUE(r) << c.text << ": " << r.error();
        EXPECT_EQ(r->request_id, c.request_id) << c.text;
        EXPECT_EQ(r->status, c.status) << c.text;
        // Both sides are compared as parsed values, so spacing in the expected body does not
        // matter.
        EXPECT_EQ(r->body, test::parse_json(c.body)) << c.text;
    }
}

// The body of a reply with status 200 read from the message's text: what a
// parsed body cannot show, a key given twice, fails the read too.
TEST(GatewayReply, AnExchangeBodyReadFromTheText) {
    // A complete grant that already has a nonce. The case with a key given twice cuts off its last
    // brace, appends a second nonce and closes the object again.
    const std::string grant =
        R"({"protocol_version":1,"session_id":"s-1","principal":"p","source_device":"a","destination_device":"b",)"
        R"("workspace_id":"w","host_incarnation":"i","grant_revision":1,"nonce":"n","peer_fingerprint":"f",)"
        R"("connection_epoch":1,"issued_at_ms":1,"expires_at_ms":2})";
    struct Case {
        const char* what;
        std::string body;
        // The position of the alternative in the response variant, so reordering the alternatives
        // changes these numbers: target is 0, waiting 1, renewed 4 and closed 5.
        int variant;  // -1: the read fails
    };
    // Unlike the outer reply, which refuses unknown keys, a body may carry one, as the "x" in the
    // first case shows. The tag may come after the other keys, and an array with the tag first is
    // read as well, but a bare word is not. A repeated status fails even if both values are equal.
    const Case cases[] = {
        {"closed", R"({"status":"closed","x":1})", 5},
        {"status twice", R"({"status":"closed","status":"closed"})", -1},
        {"status twice, differing", R"({"status":"waiting","status":"closed"})", -1},
        {"a variant key twice",
         R"({"status":"target","workspace_id":"w","workspace_id":"w","host_device_id":"d","host_incarnation":"i"})",
         -1},
        {"the tag after the keys", R"({"workspace_id":"w","host_device_id":"d","host_incarnation":"i","status":"target"})",
         0},
        {"a grant", R"({"status":"renewed","grant":)" + grant + "}", 4},
        {"a grant key twice", R"({"status":"renewed","grant":)" + grant.substr(0, grant.size() - 1) + R"(,"nonce":"m"}})",
         -1},
        {"an array", R"(["waiting",null])", 1},
        {"a bare word", R"("closed")", -1},
        {"null", "null", -1},
    };
    for (const Case& c : cases) {
        // The function takes the text of the whole message, so each body is wrapped in a reply
        // before it is read.
        auto read = read_exchange_reply_body(R"({"request_id":1,"status":200,"body":)" + c.body + "}");
        if (c.variant < 0) {
            EXPECT_FALSE(read) << c.what;
            continue;
        }
        ASSERT_TRUE(read) << c.what << ": " << read.error();
        EXPECT_EQ(static_cast<int>(read->value.index()), c.variant) << c.what;
    }
}

// The body's nesting counts against the limit of the whole text (the reply's own object is level 1).
TEST(GatewayReply, BodyNesting) {
    // The arrays sit inside the reply's object, so a depth of n reaches level n + 1: 126 arrays
    // reach level 127 and are read, while 127 arrays reach level 128 and are refused.
    auto nested = [](int depth) {
        return R"({"request_id": 1, "status": 200, "body": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    EXPECT_TRUE(read_gateway_reply(nested(126)));
    auto r = read_gateway_reply(nested(127));
    ASSERT_FALSE(r);
    // The text before the first bracket is 41 characters long, so the 127th opening bracket stands
    // at column 41 + 127 = 168. The read stops there, at the bracket that goes too deep.
    EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 168");
}

}  // namespace
}  // namespace vantoril::workspace_net
