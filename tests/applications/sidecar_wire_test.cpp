// The request and response lines of an application sidecar.
#include <gtest/gtest.h>

#include <string>

#include "applications/sidecar_wire.h"
#include "json/writer.h"
#include "support/json_text.h"

namespace vantoril::applications {
namespace {

namespace cmd = sidecar_command;

// Gives the encoded line on success and the error text of the failing step otherwise, so a test
// can compare accepted and refused requests with one string equality. A refusal by
// new_sidecar_request returns before the encoder runs.
std::string line_of(SidecarCommand command, std::string id = "r1") {
    auto request = new_sidecar_request(std::move(id), std::move(command));
    if (!request) return request.error();
    auto line = encode_sidecar_request(*request);
    return line ? *line : line.error();
}

// Lines are compared byte for byte, so field order and spacing are part of what is pinned. The
// version, requestId and command fields lead, then come the command's own fields. An optional
// field without a value is left out rather than written as null, as expiresAt is in the pair case.
TEST(SidecarRequestLine, Forms) {
    struct Case {
        SidecarCommand command;
        std::string line;
        // False for list_actions and observe; connect, disconnect and close_session count as
        // mutating alongside invoke and open_session.
        bool mutating;
    };
    // The arguments name b before a, but the expected lines have a before b: object keys come out
    // in sorted order, not input order. Arrays are left alone, so the requestedCapabilities of the
    // open_session case stay as b, a.
    cmd::Invoke invoke{"a7-g1", 1, "paint", 2, test::parse_json(R"({"b":1,"a":[true]})"), "call-1"};
    cmd::Invoke invoke_full = invoke;
    // Revision 0 is a value, not an absence. The line must carry "expectedRevision":0, which an
    // encoder that tests for non-zero instead of for presence would drop.
    invoke_full.expected_revision = 0;
    invoke_full.idempotency_key = "k";
    for (const auto& c : {
             Case{{cmd::Connect{"runner", ConnectMode::Discover}},
                  R"({"version":1,"requestId":"r1","command":"connect","runnerKey":"runner","mode":"discover"})", true},
             Case{{cmd::Connect{"runner", ConnectMode::Pair, "/d", "/c", Pairing{"http://127.0.0.1:9", "tok", std::nullopt}}},
                  R"({"version":1,"requestId":"r1","command":"connect","runnerKey":"runner","mode":"pair","discoveryPath":"/d",)"
                  R"("credentialPath":"/c","pairing":{"endpoint":"http://127.0.0.1:9","connectionToken":"tok"}})",
                  true},
             Case{{cmd::Connect{"runner", ConnectMode::Reconnect, std::nullopt, std::nullopt, Pairing{"e", "t", "2030"}}},
                  R"({"version":1,"requestId":"r1","command":"connect","runnerKey":"runner","mode":"reconnect",)"
                  R"("pairing":{"endpoint":"e","connectionToken":"t","expiresAt":"2030"}})",
                  true},
             Case{{cmd::OpenSession{"a7-g1", 1, "polvane:w3:capp-1:a7:g1", build_agent_identity(7, "Ada"), {"b", "a"}, "n", "v"}},
                  R"({"version":1,"requestId":"r1","command":"open_session","sessionId":"a7-g1","generation":1,)"
                  R"("streamId":"polvane:w3:capp-1:a7:g1","identity":{"mode":"local_ephemeral_agent",)"
                  R"("agentId":"quarryden-agent-7","displayName":"Ada","visiblyAgent":true},)"
                  R"("requestedCapabilities":["b","a"],"clientName":"n","clientVersion":"v"})",
                  true},
             Case{{cmd::ListActions{"a7-g1", 1}},
                  R"({"version":1,"requestId":"r1","command":"list_actions","sessionId":"a7-g1","generation":1})", false},
             Case{{cmd::Observe{"a7-g1", 1, 4, 64}},
                  R"({"version":1,"requestId":"r1","command":"observe","sessionId":"a7-g1","generation":1,"afterRevision":4,"limit":64})",
                  false},
             Case{{invoke},
                  R"({"version":1,"requestId":"r1","command":"invoke","sessionId":"a7-g1","generation":1,"actionName":"paint",)"
                  R"("definitionRevision":2,"arguments":{"a":[true],"b":1},"actionRequestId":"call-1"})",
                  true},
             Case{{invoke_full},
                  R"({"version":1,"requestId":"r1","command":"invoke","sessionId":"a7-g1","generation":1,"actionName":"paint",)"
                  R"("definitionRevision":2,"arguments":{"a":[true],"b":1},"actionRequestId":"call-1","expectedRevision":0,)"
                  R"("idempotencyKey":"k"})",
                  true},
             Case{{cmd::CloseSession{"a7-g1", 1, "Owner closed"}},
                  R"({"version":1,"requestId":"r1","command":"close_session","sessionId":"a7-g1","generation":1,"reason":"Owner closed"})",
                  true},
             Case{{cmd::Disconnect{}}, R"({"version":1,"requestId":"r1","command":"disconnect"})", true},
         }) {
        // The expected texts in the table leave out the newline that ends an encoded request, so
        // it is added here.
        EXPECT_EQ(line_of(c.command), c.line + "\n");
        EXPECT_EQ(c.command.mutating(), c.mutating) << c.line;
    }
}

TEST(SidecarRequestLine, Bounds) {
    // The disconnect line with an empty ID would be 51 bytes, and its newline makes 52. The
    // longest accepted ID of 128 bytes therefore gives 180.
    EXPECT_EQ(line_of({cmd::Disconnect{}}, std::string(128, 'r')).size(), 52u + 128u);
    // One case for each edge of the rule: one byte too long, empty, an inner space, and 0x7f,
    // which is ASCII but a control character and so not visible. They share one message, which
    // does not say which part of the rule was broken.
    for (const std::string& id : {std::string(129, 'r'), std::string(), std::string("r 1"), std::string("r\x7f")})
        EXPECT_EQ(line_of({cmd::Disconnect{}}, id), "request ID must be 1-128 visible ASCII bytes without whitespace");

    // {"version":1,"requestId":"r1","command":"close_session","sessionId":"s","generation":1,"reason":"..."}
    const std::size_t frame = std::string(R"({"version":1,"requestId":"r1","command":"close_session","sessionId":"s",)"
                                          R"("generation":1,"reason":""})")
                                  .size();
    // The frame is 99 bytes, so the reason gets 65436 and the JSON text comes to 65535. The
    // newline fills the last byte of the bound, which shows that the bound includes it.
    const std::string fits = line_of({cmd::CloseSession{"s", 1, std::string(65535 - frame, 'x')}});
    EXPECT_EQ(fits.size(), 65536u);
    EXPECT_EQ(fits.back(), '\n');
    // One more byte of reason gives 65536 bytes of JSON and 65537 with the newline, so the encoder
    // returns an error instead of a shortened line.
    EXPECT_EQ(line_of({cmd::CloseSession{"s", 1, std::string(65536 - frame, 'x')}}),
              "Sidecar request exceeds the 65536 byte line bound");
    // The refusal of a pairing too long for its line never repeats the token.
    const std::string token = "secret-" + std::string(70000, 't');
    const std::string refused = line_of({cmd::Connect{"r", ConnectMode::Pair, std::nullopt, std::nullopt, Pairing{"e", token}}});
    // Equality with the whole message, rather than a search inside it, is what rules out a token
    // fragment before or after the fixed text.
    EXPECT_EQ(refused, "Sidecar request exceeds the 65536 byte line bound");
}

// A response passes two stages: read_sidecar_response turns the text into a record and refuses
// unknown or repeated fields, then check_sidecar_response compares the record with the request ID
// that was sent. The table holds one expected text per line and does not tell which stage produced
// it.
TEST(SidecarResponseLine, ReadAndChecked) {
    struct Case {
        std::string line;
        std::string check;  // the read's error, else the check's text, else "ok"
    };
    // Columns count from 1 and name the last byte of the offending token. In the duplicate case
    // the text up to the second "ok" takes 40 bytes, and that key with its quotes ends at column
    // 44. A record may also come as an array of its fields in order, and the error may do so
    // inside an object response.
    for (const auto& c : {
             Case{R"({"version":1,"requestId":"r1","ok":true,"outcome":"completed","result":{"x":1}})", "ok"},
             Case{R"({"version":1,"requestId":"r1","ok":true,"outcome":"completed","result":null})", "ok"},
             Case{R"([1,"r1",false,"refused_no_effect",null,["c","m",true]])", "ok"},
             Case{R"({"version":1,"requestId":"r1","ok":true,"outcome":"completed","extra":1})",
                  "unknown field `extra`, expected one of `version`, `requestId`, `ok`, `outcome`, `result`, `error` at "
                  "line 1 column 69"},
             Case{R"({"version":1,"requestId":"r1","ok":true,"ok":true,"outcome":"completed"})",
                  "duplicate field `ok` at line 1 column 44"},
             Case{R"({"version":1,"requestId":"r1","ok":true,"outcome":"done"})",
                  "unknown variant `done`, expected one of `refused_no_effect`, `accepted`, `completed`, "
                  "`failed_no_effect`, `cancelled`, `uncertain` at line 1 column 56"},
             Case{R"({"version":1,"requestId":"r1","ok":false,"outcome":"failed_no_effect","error":{"code":"c","message":"m","retryable":true,"x":1}})",
                  "unknown field `x`, expected one of `code`, `message`, `retryable` at line 1 column 124"},
             Case{R"({"version":1,"requestId":"r1","ok":false,"outcome":"failed_no_effect"})",
                  "Failed sidecar response omitted its error"},
             Case{R"({"version":1,"requestId":"r1","ok":true,"outcome":"completed","result":1,"error":["c","m",false]})",
                  "Successful sidecar response carried an error"},
             Case{R"({"version":1,"requestId":"r2","ok":true,"outcome":"completed"})", "Sidecar response correlation mismatch"},
             Case{R"({"version":2,"requestId":"r2","ok":true,"outcome":"completed"})", "Unsupported sidecar response version"},
         }) {
        SCOPED_TRACE(c.line);
        auto response = read_sidecar_response(c.line);
        if (!response) {
            EXPECT_EQ(response.error(), c.check);
            continue;
        }
        // The last case has both a wrong version and a wrong ID and expects the version message,
        // so the version has to be compared before the ID.
        auto checked = check_sidecar_response(*response, "r1");
        EXPECT_EQ(checked ? "ok" : checked.error(), c.check);
    }
    auto with_null = read_sidecar_response(R"({"version":1,"requestId":"r1","ok":true,"outcome":"completed","result":null})");
    ASSERT_TRUE(with_null);
    // An explicit null reads as no result, so after reading it cannot be told from a field that
    // was left out.
    EXPECT_FALSE(with_null->result.has_value());
    // The array form needs its three elements, as retryable has no default. This reader works on a
    // parsed value instead of text, so its message has no line or column.
    EXPECT_EQ(read_sidecar_error_body(test::parse_json(R"(["c","m"])")).error(),
              "invalid length 2, expected struct SidecarErrorBody with 3 elements");
}

TEST(SidecarResponseLine, SynthesisedAndSummarised) {
    // The two-byte character sits at bytes 1024 and 1025. A plain cut at 1024 bytes would keep its
    // first half and leave invalid UTF-8, so the expected text ends after the 1023 a's.
    const std::string long_message = std::string(1023, 'a') + "\xC3\xA9" + std::string(2000, 'b');
    const SidecarResponse refused = refused_sidecar_response("r1", long_message);
    // Unlike the optional fields of a request, a missing result is written out as null here.
    EXPECT_EQ(json::write_to_text(refused, json::TextForm::Compact),
              R"({"version":1,"requestId":"r1","ok":false,"outcome":"refused_no_effect","result":null,"error":{)"
              R"("code":"sidecar/refused_before_write","message":")" + std::string(1023, 'a') + R"(","retryable":true}})");
    // A refusal made locally must pass the same check as a response read from a line, so it needs
    // the current version, the request's own ID, and an error to go with ok being false.
    EXPECT_TRUE(check_sidecar_response(refused, "r1"));
    // An unknown outcome is marked not retryable, while the refusal above, which reports no
    // effect, is retryable. Callers that act on the flag depend on this difference.
    const SidecarResponse unknown = unknown_outcome_sidecar_response("r2", "Timed out");
    EXPECT_EQ(json::write_to_text(unknown, json::TextForm::Compact),
              R"({"version":1,"requestId":"r2","ok":false,"outcome":"uncertain","result":null,"error":{)"
              R"("code":"sidecar/outcome_unknown","message":"Timed out","retryable":false}})");
    // The summary reduces the error to its code and the result to a flag, so neither the message
    // text nor the result content appears in it. Its keys come out sorted.
    EXPECT_EQ(json::write_compact(summarize_sidecar_response(unknown)),
              R"({"errorCode":"sidecar/outcome_unknown","hasResult":false,"ok":false,"outcome":"uncertain","requestId":"r2"})");
    auto done = read_sidecar_response(R"({"version":1,"requestId":"r3","ok":true,"outcome":"completed","result":[]})");
    ASSERT_TRUE(done);
    // The flag reports presence, not content: an empty array still counts as a result. Without an
    // error, errorCode stays in the summary as null.
    EXPECT_EQ(json::write_compact(summarize_sidecar_response(*done)),
              R"({"errorCode":null,"hasResult":true,"ok":true,"outcome":"completed","requestId":"r3"})");
}

TEST(SidecarRecords, PairingIdentityAndOutcomeClass) {
    // The nested objects as they stand inside a request line.
    EXPECT_EQ(write_pairing_json(Pairing{"http://127.0.0.1:9", "tok", std::nullopt}),
              R"({"endpoint":"http://127.0.0.1:9","connectionToken":"tok"})");
    EXPECT_EQ(write_pairing_json(Pairing{"e", "t", "2030-01-01T00:00:00Z"}),
              R"({"endpoint":"e","connectionToken":"t","expiresAt":"2030-01-01T00:00:00Z"})");
    // The quotes in the name check that the identity writer escapes strings instead of pasting
    // them between quotes.
    const std::string identity = write_agent_identity_json(build_agent_identity(42, "Ada \"Q\""));
    EXPECT_EQ(identity,
              R"({"mode":"local_ephemeral_agent","agentId":"quarryden-agent-42","displayName":"Ada \"Q\"","visiblyAgent":true})");
    const std::string open_line = line_of({cmd::OpenSession{"s", 1, "st", build_agent_identity(42, "Ada \"Q\""), {}, "n", "v"}});
    // Ties the standalone identity writer to the request encoder, so a change to one alone fails
    // here. The comma belongs to the match because requestedCapabilities follows even when it is
    // empty.
    EXPECT_NE(open_line.find(R"("identity":)" + identity + ","), std::string::npos) << open_line;

    struct Case {
        OutcomeClass outcome;
        std::string_view name;
    };
    // Checks both directions for each listed class: enum to name, then name back to enum. The list
    // and the names text below are kept by hand, so a new class has to be added to both.
    for (const Case& c : {Case{OutcomeClass::RefusedNoEffect, "refused_no_effect"}, Case{OutcomeClass::Accepted, "accepted"},
                          Case{OutcomeClass::Completed, "completed"},
                          Case{OutcomeClass::FailedNoEffect, "failed_no_effect"},
                          Case{OutcomeClass::Cancelled, "cancelled"}, Case{OutcomeClass::Uncertain, "uncertain"}}) {
        EXPECT_EQ(json::write_compact(outcome_class_name(c.outcome)), "\"" + std::string(c.name) + "\"");
        auto read = read_outcome_class(json::Value(std::string(c.name)));
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(*read, c.outcome);
    }
    const std::string names =
        "expected one of `refused_no_effect`, `accepted`, `completed`, `failed_no_effect`, `cancelled`, `uncertain`";
    // Names match exactly, with no case folding and no trimming of the trailing space.
    for (const std::string_view name : {"done", "Completed", "completed "}) {
        auto read = read_outcome_class(json::Value(std::string(name)));
        ASSERT_FALSE(read) << name;
        EXPECT_EQ(read.error(), "unknown variant `" + std::string(name) + "`, " + names);
    }
    // A number is refused even where it could pass for a position in the list of classes; the
    // reader takes names.
    EXPECT_FALSE(read_outcome_class(json::Value(std::uint64_t{2})));
}

}  // namespace
}  // namespace vantoril::applications
