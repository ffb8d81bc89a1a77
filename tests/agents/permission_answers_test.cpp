// The one answer path of ACP and Claude Code permission requests: the checks
// before any reply, what a sent and a failed reply leave, and the auto modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/acp/acp_conversation.h"
#include "agents/permission_requests.h"
#include "base/sha256.h"
#include "json/text_reader.h"

namespace vantoril::agents {
namespace {

// A conversation with requests 7 and 8 pending, 8 the newest.
AcpConversation waiting() {
    AcpConversation c;
    c.session_id = "session-1";
    // Pushed in this order, 7 is at the front and 8 at the back, which is what makes 8 the newest.
    // Both offer the same options, so only the id tells them apart.
    for (std::int64_t id : {7, 8})
        c.display.pending_permissions.push_back(
            {"Run a command", {{"yes", "Allow", "allow_once"}, {"no", "Reject", "reject_once"}}, json::Value(id),
             std::nullopt});
    return c;
}

// Empties the entry queue and keeps just the approval results, so a second call sees only what was
// added since the first.
std::vector<event::ApprovalResolved> resolved(AcpConversation& c) {
    std::vector<event::ApprovalResolved> out;
    for (auto& entry : c.display.entries.take())
        if (const auto* r = std::get_if<event::ApprovalResolved>(&entry.event)) out.push_back(*r);
    return out;
}

TEST(PermissionAnswers, OnePathChecksRepliesRecordsAndDrops) {
    struct Case {
        std::string_view what;
        std::int64_t request;
        std::string_view option;
        bool reply_fails;
        std::string_view error;  // empty: answered
        // Whether the reply callback is reached at all. It is in the failing case too, because the
        // failure comes from the callback itself.
        bool replied;
    };
    const Case cases[] = {
        {"allowed", 7, "yes", false, "", true},
        {"rejected", 7, "no", false, "", true},
        {"unknown request", 9, "yes", false, "Permission request is no longer pending", false},
        {"unknown option", 7, "maybe", false, "Permission option is not valid for this request", false},
        {"failed reply", 7, "yes", true, "wire closed", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.what));
        AcpConversation c = waiting();
        std::vector<std::string> replies;
        // The callback stands for the write to the agent. Request and option are checked before it
        // runs, and the outcome is recorded only after it succeeds.
        const Result<void> answered =
            answer_pending_permission(c, json::Value(k.request), k.option, [&](const PermissionOption& o) -> Result<void> {
                replies.push_back(o.option_id);
                if (k.reply_fails) return fail("wire closed");
                return {};
            });
        // A bad request or option must not send anything, and a good one sends exactly one reply.
        EXPECT_EQ(replies.size(), k.replied ? 1u : 0u);
        const std::vector<event::ApprovalResolved> seen = resolved(c);
        // After any error the conversation is as before: both requests pending and no approval
        // result queued, so the request can still be answered.
        if (!k.error.empty()) {
            EXPECT_EQ(answered.error(), k.error);
            EXPECT_EQ(c.display.pending_permissions.size(), 2u) << "the request stays pending";
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_TRUE(answered.ok());
        EXPECT_EQ(replies.front(), k.option);
        ASSERT_EQ(c.display.pending_permissions.size(), 1u);
        EXPECT_EQ(c.display.pending_permissions.front().request_id, json::Value(std::int64_t{8}));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].allowed, k.option == "yes");
        // The recorded id is the JSON text of the request id, so the number 7 becomes "7".
        EXPECT_EQ(seen[0].request_id, "7");
    }
}

TEST(PermissionAnswers, AutoModesAnswerTheNewestRequestOnly) {
    struct Case {
        std::uint8_t mode;
        bool fails;
        std::string_view answered;  // the option sent for request 8; empty: none
    };
    // Mode 1 chooses the allowing option and mode 2 the rejecting one; 0 and 3 send nothing. The
    // last row repeats mode 1 with a reply that fails.
    for (const Case& k : {Case{0, false, ""}, Case{1, false, "yes"}, Case{2, false, "no"}, Case{3, false, ""},
                          Case{1, true, "yes"}}) {
        SCOPED_TRACE(static_cast<int>(k.mode));
        AcpConversation c = waiting();
        c.display.permission_auto_mode = k.mode;
        std::vector<std::pair<json::Value, std::string>> sent;
        auto_answer_newest_permission(c, [&](const json::Value& id, std::string_view option) -> Result<void> {
            // The option is copied into a string of its own, so the check after the call does not
            // depend on how long the view stays valid.
            sent.emplace_back(id, std::string(option));
            if (k.fails) return fail("wire closed");
            return {};
        });
        if (k.answered.empty()) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        // Request 7 has waited longer, yet it is left alone.
        EXPECT_EQ(sent[0].first, json::Value(std::int64_t{8}));
        EXPECT_EQ(sent[0].second, k.answered);
        // A failed automatic reply shows up as the conversation's last error.
        EXPECT_EQ(c.display.last_error, k.fails ? "wire closed" : "");
    }
    // With mode 1 set, the empty list is the only reason for not answering.
    AcpConversation none;
    none.display.permission_auto_mode = 1;
    bool called = false;
    auto_answer_newest_permission(none, [&](const json::Value&, std::string_view) -> Result<void> {
        called = true;
        return {};
    });
    EXPECT_FALSE(called) << "nothing pending, nothing answered";
}

TEST(PermissionAnswers, OnlyKindsBeginningWithAllowCountAsAllowing) {
    struct Case {
        std::string_view kind;
        bool allowed;
    };
    // The bare word "allow" is enough, while "allo" is too short. The comparison minds letter
    // case, so "Allow_once" does not count.
    const Case cases[] = {{"allow_once", true}, {"allow_always", true}, {"allow", true},       {"allo", false},
                          {"reject_once", false}, {"other", false},     {"Allow_once", false}, {"", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.kind));
        AcpConversation c;
        c.display.pending_permissions.push_back(
            {"Edit a file", {{"pick", "Pick", std::string(k.kind)}}, json::Value("r-1"), std::nullopt});
        ASSERT_TRUE(answer_pending_permission(c, json::Value("r-1"), "pick", [](const PermissionOption&) {
                        return Result<void>{};
                    }).ok());
        const std::vector<event::ApprovalResolved> seen = resolved(c);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].allowed, k.allowed);
        // A string id keeps its quotes in the recorded text, so the string "7" and the number 7
        // stay distinct.
        EXPECT_EQ(seen[0].request_id, R"("r-1")");
        // The helper must agree with what the answer path records for the same kind.
        EXPECT_EQ(is_allowing_option_kind(k.kind), k.allowed);
    }
}

// The pending ids are 7, 8 and 7 again. The lookup stops at the first 7, whose options are "yes"
// and "no".
TEST(PermissionAnswers, AnIdUsedTwiceIsAnsweredOnceAndBothAreDropped) {
    AcpConversation c = waiting();
    // The agent reuses id 7 for a second request, with other options.
    c.display.pending_permissions.push_back(
        {"Second use of 7", {{"other-yes", "Allow", "allow_once"}}, json::Value(std::int64_t{7}), std::nullopt});
    std::vector<std::string> replies;
    // "other-yes" exists only on the later request with this id, so it is refused and no reply is
    // sent.
    EXPECT_EQ(answer_pending_permission(c, json::Value(std::int64_t{7}), "other-yes",
                                        [&](const PermissionOption& o) {
                                            replies.push_back(o.option_id);
                                            return Result<void>{};
                                        })
                  .error(),
              "Permission option is not valid for this request")
        << "the oldest request of the id is the one answered";
    ASSERT_TRUE(answer_pending_permission(c, json::Value(std::int64_t{7}), "yes", [&](const PermissionOption& o) {
                    replies.push_back(o.option_id);
                    return Result<void>{};
                }).ok());
    // Covers both calls: the refused one added nothing to the list.
    EXPECT_EQ(replies, std::vector<std::string>{"yes"});
    // Both requests with id 7 are gone after one answer, and only 8 is left.
    ASSERT_EQ(c.display.pending_permissions.size(), 1u);
    EXPECT_EQ(c.display.pending_permissions.front().request_id, json::Value(std::int64_t{8}));
    EXPECT_EQ(resolved(c).size(), 1u);
}

TEST(PermissionAnswers, AFailedWriteToTheAgentLeavesTheRequestPending) {
    AcpConversation c = waiting();
    // Marking the process as exited makes the write fail without a real agent.
    c.process.exited = true;
    EXPECT_EQ(answer_acp_permission_request(c, json::Value(std::int64_t{7}), "yes").error(),
              "Provider process has exited");
    EXPECT_EQ(c.display.pending_permissions.size(), 2u);
    // No approval result may be shown for an answer that never reached the agent.
    EXPECT_TRUE(resolved(c).empty());
}

TEST(PermissionFingerprint, DigestOfSessionTurnIdAndRequest) {
    // Request 7 with a tool input whose keys were given out of order.
    const auto asking = [] {
        AcpConversation c = waiting();
        // Keys are out of order at both levels, "b" before "a" and "d" before "c", so the digest
        // below proves that nested objects are sorted too.
        c.display.pending_permissions.front().tool_input = *json::parse(R"({"b": 1, "a": [{"d": 2, "c": "x"}]})");
        return c;
    };
    AcpConversation c = asking();
    const json::Value seven(std::int64_t{7});
    // The hashed text is compact JSON: session, turn, request id, then the title, the options and
    // the tool input. Turn is null because none is active. Array order is kept; only object keys
    // are sorted.
    EXPECT_EQ(fingerprint_acp_permission_request(c, seven),
              base::sha256_hex(R"(["session-1",null,7,["Run a command",[["yes","Allow","allow_once"],)"
                               R"(["no","Reject","reject_once"]],{"a":[{"c":"x","d":2}],"b":1}]])"));
    EXPECT_EQ(fingerprint_acp_permission_request(c, json::Value(std::int64_t{9})),
              base::sha256_hex(R"(["session-1",null,9,null])"))
        << "an id that is not pending ends in null";
    AcpConversation none;
    // Missing session and turn each become null rather than being left out, so the positions never
    // shift. The string id "7" is hashed with its quotes, unlike the number 7.
    EXPECT_EQ(fingerprint_acp_permission_request(none, json::Value("7")), base::sha256_hex(R"([null,null,"7",null])"));

    struct Case {
        std::string_view what;
        void (*change)(AcpConversation&);
    };
    // Each row changes one thing that goes into the hashed text. The last removes request 7
    // itself, so its place becomes null.
    const Case changes[] = {
        {"another session", [](AcpConversation& x) { x.session_id = "session-2"; }},
        {"no session", [](AcpConversation& x) { x.session_id.reset(); }},
        {"a turn started", [](AcpConversation& x) { x.active_turn = ActiveTurn{DeliveryRef::undelivered(), 3, 0}; }},
        {"another title", [](AcpConversation& x) { x.display.pending_permissions.front().title = "Run another"; }},
        {"another option name",
         [](AcpConversation& x) { x.display.pending_permissions.front().options[1].name = "Deny"; }},
        {"another tool input",
         [](AcpConversation& x) { x.display.pending_permissions.front().tool_input = json::Value(json::Object{}); }},
        {"answered", [](AcpConversation& x) { x.display.pending_permissions.erase(x.display.pending_permissions.begin()); }},
    };
    const std::string before = fingerprint_acp_permission_request(c, seven);
    for (const Case& k : changes) {
        SCOPED_TRACE(std::string(k.what));
        // A new conversation for each row, so that every change is measured alone against the same
        // starting digest.
        AcpConversation changed = asking();
        k.change(changed);
        EXPECT_NE(fingerprint_acp_permission_request(changed, seven), before);
    }
    // The same request during a turn and after it.
    AcpConversation during = asking();
    // The 3 given here is the number that appears in the turn's place in the hashed text below.
    during.active_turn = ActiveTurn{DeliveryRef::undelivered(), 3, 0};
    const std::string in_turn = fingerprint_acp_permission_request(during, seven);
    EXPECT_EQ(in_turn, base::sha256_hex(R"(["session-1",3,7,["Run a command",[["yes","Allow","allow_once"],)"
                                        R"(["no","Reject","reject_once"]],{"a":[{"c":"x","d":2}],"b":1}]])"));
    // Ending the turn puts null back in that place, so a fingerprint taken during the turn no
    // longer matches, although the request itself is the same.
    during.active_turn.reset();
    EXPECT_NE(fingerprint_acp_permission_request(during, seven), in_turn);
    EXPECT_EQ(fingerprint_acp_permission_request(c, seven), before) << "taking it changes nothing";
}

}  // namespace
}  // namespace vantoril::agents
