/*
 * Covers both ends of a tool call: how an outcome becomes a reply, and how the client sends a
 * request and reads the answer. The reply tests build outcomes by hand and compare the JSON text,
 * digest and byte count. The client tests talk to a one-shot server, or to a listener that accepts
 * no one, over loopback. One rule links the two halves: a refusal before the request is sent means
 * no effect, while trouble after it is uncertain, and the caller must then reuse the same request
 * ID. Sizes are tested right at their limits, where request, reply and line bounds have to agree.
 */
#include <gtest/gtest.h>

#include <poll.h>

#include "bridge_test_support.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "base/digests.h"
#include "tools/tool_bridge.h"

namespace vantoril::tools {
namespace {

// Compact text lets a case compare the whole reply at once, key order included.
std::string reply_text(const AppToolReply& reply) { return json::write_compact(build_tool_reply_value(reply)); }

// Success needs the exact class "applied". The class "Applied" falls through to the uncertain
// wording, and its result is left out although it has one, because a class that is not recognised
// must not pass for a success.
TEST(ToolReply, ShapesByOutcome) {
    // The fourth field is the error, the fifth the result and the last the byte count.
    AppToolReply applied{"applied", "native:ns:c1", "00000000000000ff", std::nullopt, json::Value(json::Array{1, 2}), 5};
    AppToolReply applied_without_result{"applied", "r", "d", std::nullopt, std::nullopt, 7};
    AppToolReply failed{"failed", "", "", std::string("boom"), std::nullopt, 4};
    AppToolReply failed_without_error{"failed", "r", "", std::nullopt, std::nullopt, 0};
    AppToolReply uncertain{"uncertain", "", "", std::nullopt, std::nullopt, 3};
    AppToolReply other_class{"Applied", "", "", std::nullopt, json::Value(1), 1};
    struct Case {
        AppToolReply reply;
        std::string text;
    };
    // When the matching body is absent, an object takes its place that names the receipt, digest
    // and size, so the caller can fetch the durable outcome instead of seeing an empty success or
    // failure.
    const Case cases[] = {
        {applied, R"({"result":[1,2],"success":true})"},
        {applied_without_result,
         R"({"result":{"body_unavailable_inline":true,"class":"applied","detail":"The effect was applied; read the durable result with quarryden_result.","digest":"d","receipt_id":"r","total_bytes":7},"success":true})"},
        {failed, R"({"error":"boom","success":false})"},
        {failed_without_error,
         R"({"error":{"body_unavailable_inline":true,"class":"failed","detail":"The effect did not happen; read the durable failure with quarryden_result.","digest":"","receipt_id":"r","total_bytes":0},"success":false})"},
        {uncertain,
         R"({"error":{"body_unavailable_inline":true,"class":"uncertain","detail":"The effect may exist; reconcile through quarryden_result before retrying.","digest":"","receipt_id":"","total_bytes":3},"success":false})"},
        {other_class,
         R"({"error":{"body_unavailable_inline":true,"class":"Applied","detail":"The effect may exist; reconcile through quarryden_result before retrying.","digest":"","receipt_id":"","total_bytes":1},"success":false})"},
    };
    for (const auto& c : cases) EXPECT_EQ(reply_text(c.reply), c.text);
}

// The bound applies to the whole reply text, not to the body, and 262144 is already too long. That
// leaves one byte for the newline, which makes a full line of 262144 bytes, the most the client
// reads.
TEST(ToolReply, InlineBoundAtTwoHundredFiftySixKiB) {
    for (bool applied : {true, false}) {
        AppToolReply reply;
        reply.outcome_class = applied ? "applied" : "failed";
        auto set_body = [&](std::string text) {
            if (applied) reply.result = json::Value(std::move(text));
            else reply.error = std::move(text);
        };
        set_body("");
        // The size with an empty body is what the wrapping costs, 28 bytes in both forms. Each x
        // adds one byte, as it needs no escape, so 262115 of them give 262143.
        const std::size_t overhead = reply_text(reply).size();
        set_body(std::string(262143 - overhead, 'x'));
        EXPECT_EQ(reply_text(reply).size(), 262143u);
        set_body(std::string(262144 - overhead, 'x'));
        auto replaced = build_tool_reply_value(reply);
        const json::Value* body = replaced.find(applied ? "result" : "error");
        ASSERT_TRUE(body && body->is_object());
        EXPECT_EQ(*body->find("body_unavailable_inline"), json::Value(true));
        // Replacing the body must not change the verdict: a large result is still a success.
        EXPECT_EQ(*replaced.find("success"), json::Value(applied));
    }
}

TEST(ToolReply, UncommittedClassesAndReceipt) {
    // Uncertain by its code alone, whatever its words say; the sentence is the reply's error as it is.
    struct Case {
        Failure failure;
        std::string outcome_class;
    };
    // Only the uncertain code gives the uncertain class. The default code and busy both count as
    // failed, even where the text is word for word that of an uncertain case.
    const Case cases[] = {
        {fail("refused, no effect: bridge_request_line gate limit=65536 actual=65537"), "failed"},
        {fail("Invalid local tool request"), "failed"},
        {fail("Local tool authentication failed"), "failed"},
        {fail("Provide a stable request ID up to 128 bytes"), "failed"},
        {fail("Quarryden tool queue unavailable"), "failed"},
        {fail(FailureCode::uncertain, "Provider session closed; inspect outcome before retrying"), "uncertain"},
        {fail(FailureCode::uncertain, "Quarryden closed; outcome unknown"), "uncertain"},
        {fail(FailureCode::uncertain, "Tool outcome not confirmed; retry only with the SAME request ID"), "uncertain"},
        {fail("Resource temporarily unavailable (os error 11)"), "failed"},
        {fail("Connection reset by peer (os error 104)"), "failed"},
        {fail("a read failure whose words say the peer closed"), "failed"},
        {fail("outcome unknown after a read failure"), "failed"},
        {fail("a read that was not confirmed"), "failed"},
        {fail(FailureCode::busy, "Tool outcome not confirmed"), "failed"},
    };
    for (const auto& c : cases) {
        auto reply = make_uncommitted_tool_reply(c.failure, std::string_view("req-1"));
        EXPECT_EQ(reply.outcome_class, c.outcome_class) << c.failure.text;
        // The prefix marks a receipt ID that was made up from the request ID, so it can't be taken
        // for one of a stored receipt.
        EXPECT_EQ(reply.receipt_id, "uncommitted:req-1");
        EXPECT_EQ(reply.error, c.failure.text);
        EXPECT_EQ(reply.digest, base::fnv1a_hex_digest(c.failure.text));
        EXPECT_EQ(reply.total_bytes, c.failure.text.size());
    }
    // Without a request ID there is nothing to build a receipt ID from, so it stays empty.
    EXPECT_EQ(make_uncommitted_tool_reply(fail("x"), std::nullopt).receipt_id, "");
}

TEST(ToolReply, ExecutedCallOutcomesWithoutAReceipt) {
    struct Case {
        Result<json::Value> outcome;
        const char* outcome_class;
        std::string body;  // the text the digest and byte count are of
    };
    // For a success the digest and count are taken from the compact JSON, so the array is 7 bytes;
    // for a failure they are taken from the plain message without quotes.
    Case cases[] = {
        {json::Value(json::Array{1, "a"}), "applied", "[1,\"a\"]"},
        {fail("Application refused"), "failed", "Application refused"},
        {fail(FailureCode::uncertain, "Effect may exist"), "uncertain", "Effect may exist"},
    };
    for (Case& c : cases) {
        const bool applied = c.outcome.ok();
        const AppToolReply receipt = build_tool_call_receipt_body(c.outcome);
        EXPECT_EQ(receipt.outcome_class, c.outcome_class) << c.body;
        EXPECT_EQ(receipt.receipt_id, "");
        EXPECT_EQ(receipt.digest, base::fnv1a_hex_digest(c.body));
        EXPECT_EQ(receipt.total_bytes, c.body.size());
        EXPECT_EQ(receipt.result.has_value(), applied);
        // An applied call has no error at all, which value_or turns into the empty text, so one
        // line covers both outcomes.
        EXPECT_EQ(receipt.error.value_or(""), applied ? "" : c.body);

        // The record of a call answered without a receipt has no digest and
        // knows no uncertain class.
        const AppToolReply record = make_tool_outcome_record(c.outcome);
        EXPECT_EQ(record.outcome_class, applied ? "applied" : "failed");
        EXPECT_EQ(record.digest, "");
        EXPECT_EQ(record.total_bytes, c.body.size());
    }
}

// Fixed results of 64-bit FNV-1a as 16 lower-case hex digits. The empty text gives the algorithm's
// starting value, so an empty body has a digest as well.
TEST(ToolReply, DigestIsFnv1a64) {
    EXPECT_EQ(base::fnv1a_hex_digest(""), "cbf29ce484222325");
    EXPECT_EQ(base::fnv1a_hex_digest("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(base::fnv1a_hex_digest("foobar"), "85944171f73967e8");
}

TEST(SendLocalToolRequest, EndpointChecksBeforeAnyConnection) {
    // Oversized arguments stop an accepted endpoint at the arguments gate, unsent.
    const json::Value big(std::string(70000, 'a'));
    struct Case {
        std::string endpoint;
        std::string prefix;
    };
    const Case cases[] = {
        {"127.8.9.10:5000", "refused, no effect: bridge_arguments gate limit=65536 actual=70002"},
        {"[::1]:5000", "refused, no effect: bridge_arguments gate limit=65536 actual=70002"},
        {"localhost:5000", "Invalid local tool endpoint"},
        {"", "Invalid local tool endpoint"},
        {"127.0.0.1", "Invalid local tool endpoint"},
        {"127.0.0.1:70000", "Invalid local tool endpoint"},
        {"0.0.0.0:5000", "Quarryden tool endpoint must be loopback"},
        {"10.0.0.1:5000", "Quarryden tool endpoint must be loopback"},
        {"[::2]:5000", "Quarryden tool endpoint must be loopback"},
    };
    for (const auto& c : cases) {
        auto sent = send_local_tool_request(c.endpoint, "t", "quarryden_inspect", big, "r");
        ASSERT_FALSE(sent) << c.endpoint;
        EXPECT_EQ(sent.error(), c.prefix) << c.endpoint;
    }
}

// Arguments that just pass their own gate can still be too much once the rest of the request is
// added. The limit of 65535 keeps one byte free for the newline within a request line of 65536.
TEST(SendLocalToolRequest, EnvelopeGateAroundFullArguments) {
    // A string of 65,534 bytes is 65,536 bytes of compact JSON.
    const json::Value arguments(std::string(65534, 'a'));
    const std::string token(64, 'f');
    auto sent = send_local_tool_request("127.0.0.1:9", token, "quarryden_inspect", arguments, "req");
    ASSERT_FALSE(sent);
    // The text without token and arguments is 71 bytes, and the token adds 64, so the envelope is
    // 135 and the reported total 65671. The message gives both parts, so a caller can see how much
    // the arguments have to shrink.
    const std::size_t envelope =
        std::string(R"({"token":"","request_id":"req","tool":"quarryden_inspect","arguments":})").size() + 64;
    EXPECT_EQ(sent.error(), "refused, no effect: bridge_request_envelope gate limit=65535 actual=" +
                                std::to_string(65536 + envelope) + "; arguments=65536 envelope=" +
                                std::to_string(envelope));
}

// The outer keys go out in a fixed order with the token first, not sorted. The keys inside the
// arguments are sorted: b is set first here, yet a is written first.
TEST(SendLocalToolRequest, WritesTheRequestLineInKeyOrder) {
    bridge_test::OneShotServer server("{\"result\":1,\"success\":true}\n");
    json::Object arguments;
    arguments.set("b", 1);
    arguments.set("a", "\"q\"");
    auto sent = send_local_tool_request(server.endpoint(), "tok", "quarryden_task", json::Value(arguments), "id-1");
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(*sent, "{\"result\":1,\"success\":true}\n");
    EXPECT_EQ(server.received(),
              "{\"token\":\"tok\",\"request_id\":\"id-1\",\"tool\":\"quarryden_task\",\"arguments\":{\"a\":\"\\\"q\\\"\",\"b\":1}}\n");
}

TEST(SendLocalToolRequest, ReplyLineBounds) {
    // By now the request has gone out, so the refusal can't say "no effect" and sends the caller
    // to the stored result.
    const std::string refusal_prefix = "uncertain, effect may exist: bridge_response_line gate limit=262144 actual=";
    const std::string refusal_suffix = "; reuse the same request ID and read quarryden_result";
    struct Case {
        std::string reply;
        std::optional<std::string> line;  // none: refused with the length read
        std::size_t read = 0;
    };
    // The bound includes the newline: 262143 letters and a newline just fit. A reply may also end
    // with the connection instead of a newline. Reading stops one byte past the bound, so the
    // third case reports 262145 although 262146 bytes were sent. A connection closed without a
    // byte is refused with count 0, and text after the first newline is dropped.
    const Case cases[] = {
        {std::string(262143, 'x') + "\n", std::string(262143, 'x') + "\n"},
        {std::string(262144, 'x'), std::string(262144, 'x')},
        {std::string(262145, 'x') + "\n", std::nullopt, 262145},
        {"", std::nullopt, 0},
        {"ok\nmore after the line\n", std::string("ok\n")},
    };
    for (const auto& c : cases) {
        bridge_test::OneShotServer server(c.reply);
        auto sent = send_local_tool_request(server.endpoint(), "t", "x", json::Value(json::Object{}), "r");
        if (c.line) {
            ASSERT_TRUE(sent) << sent.error();
            EXPECT_EQ(*sent, *c.line);
        } else {
            ASSERT_FALSE(sent);
            EXPECT_EQ(sent.error(), refusal_prefix + std::to_string(c.read) + refusal_suffix);
            EXPECT_EQ(sent.code(), FailureCode::uncertain);
        }
    }
}

TEST(SendLocalToolRequest, InvalidUtf8ReplyIsAnUnknownOutcome) {
    // The byte 0xFF can't occur in UTF-8. The request has been sent by the time it is read, so the
    // outcome is unknown rather than failed.
    bridge_test::OneShotServer server("{\"error\":\"\xff\"}\n");
    auto sent = send_local_tool_request(server.endpoint(), "t", "x", json::Value(json::Object{}), "r");
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().starts_with("Outcome unknown; reuse the same request ID: ")) << sent.error();
    EXPECT_EQ(sent.code(), FailureCode::uncertain);
}

// The kernel completes the connection from the backlog; nobody ever answers.
TEST(SendLocalToolRequest, ReplyTimeOutIsAnUnknownOutcome) {
    auto listener = platform::LoopbackListener::bind_any_port();
    ASSERT_TRUE(listener);
    ClientTimings timings;
    // Short, so that the test need not sit through the default wait.
    timings.reply = std::chrono::milliseconds(30);
    auto sent = send_local_tool_request(*listener->local_address(), "t", "x", json::Value(json::Object{}), "r", timings);
    ASSERT_FALSE(sent);
    // The system's text for EAGAIN follows the advice to reuse the request ID.
    EXPECT_EQ(sent.error(), "Outcome unknown; reuse the same request ID: Resource temporarily unavailable (os error 11)");
    EXPECT_EQ(sent.code(), FailureCode::uncertain);
}

// The reply read as it arrives, as a caller that polls many connections
// reads it: the same outcome as the read that waits, for every reply shape.
TEST(SendLocalToolRequest, AReplyTakenAsItArrivesIsTheOneTheWaitingReadGives) {
    // Waits as a polling caller would: take_arrived gives nothing while the reply is incomplete,
    // so the loop polls again, and gave_up turns a wait without result into the final outcome.
    auto taken = [](SentToolRequest& sent) {
        for (;;) {
            pollfd p{sent.descriptor(), POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0) return sent.gave_up();
            if (auto reply = sent.take_arrived()) return std::move(*reply);
        }
    };
    const std::string replies[] = {
        std::string(262143, 'x') + "\n", std::string(262144, 'x'), std::string(262145, 'x') + "\n", "",
        "ok\nmore after the line\n", "{\"error\":\"\xff\"}\n",
    };
    for (const std::string& reply : replies) {
        // Each way of reading gets its own server with the same reply, as one server answers a
        // single connection.
        bridge_test::OneShotServer waited_for(reply), polled(reply);
        auto expected = send_local_tool_request(waited_for.endpoint(), "t", "x", json::Value(json::Object{}), "r");
        auto sent = start_local_tool_request(polled.endpoint(), "t", "x", json::Value(json::Object{}), "r");
        ASSERT_TRUE(sent) << sent.error();
        auto got = taken(*sent);
        ASSERT_EQ(static_cast<bool>(got), static_cast<bool>(expected)) << reply.size();
        if (got) EXPECT_EQ(*got, *expected);
        else {
            EXPECT_EQ(got.error(), expected.error());
            EXPECT_EQ(got.code(), expected.code());
        }
        // A caller that keeps a list of descriptors must drop this one now, since the number may
        // be given to another connection.
        EXPECT_EQ(sent->descriptor(), -1) << "the connection is closed once answered";
    }
    // A reply that never comes: given up on with the waiting read's time-out text.
    auto listener = platform::LoopbackListener::bind_any_port();
    ASSERT_TRUE(listener);
    ClientTimings timings;
    timings.reply = std::chrono::milliseconds(30);
    auto sent = start_local_tool_request(*listener->local_address(), "t", "x", json::Value(json::Object{}), "r", timings);
    ASSERT_TRUE(sent) << sent.error();
    // The caller does the waiting itself, so it has to learn from the request how long to poll
    // before it gives up.
    EXPECT_EQ(sent->reply_wait(), timings.reply);
    // With nothing there yet, the call returns empty and leaves the request open for gave_up
    // below.
    EXPECT_FALSE(sent->take_arrived());
    // A second connection to the same listener, read the waiting way, supplies the text to compare
    // with.
    auto expected = send_local_tool_request(*listener->local_address(), "t", "x", json::Value(json::Object{}), "r", timings);
    auto given_up = sent->gave_up();
    ASSERT_FALSE(given_up);
    ASSERT_FALSE(expected);
    EXPECT_EQ(given_up.error(), expected.error());
    EXPECT_EQ(given_up.code(), FailureCode::uncertain);
}

TEST(SendLocalToolRequest, ClosedPortFailsWithTheSystemText) {
    std::string endpoint;
    {
        // The inner block ends the listener's life before the request is made, so the port is
        // known but closed.
        auto listener = platform::LoopbackListener::bind_any_port();
        ASSERT_TRUE(listener);
        endpoint = *listener->local_address();
    }
    auto sent = send_local_tool_request(endpoint, "t", "x", json::Value(json::Object{}), "r");
    ASSERT_FALSE(sent);
    // Nothing was sent, so the system's own reason comes through. Only its words are looked for,
    // not the full message.
    EXPECT_NE(sent.error().find("Connection refused"), std::string::npos) << sent.error();
}

}  // namespace
}  // namespace vantoril::tools
