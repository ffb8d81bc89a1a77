// The CLI's own control requests over in-memory channels: `can_use_tool`
// intake with its options and title, the answers sent back, withdrawals, the
// deny-all of a stopped turn, refused request kinds, and replies that arrive
// late, twice or with an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/claude/claude_tools.h"
#include "agents/claude/claude_wire.h"
#include "claude_channel_peer.h"
#include "json/writer.h"
#include "support/json_text.h"

namespace vantoril::agents {
namespace {

using providers::Channel;
using providers::ProviderFrame;

// Without the entries of its start.
struct ClaudePermissionPeer : testing::ClaudeChannelPeer {
    ClaudePermissionPeer() : ClaudeChannelPeer(256) {
        c.display.entries.take();
        c.display.recent_activity.clear();
    }
    void ask(std::string_view id, std::string_view tool, std::string_view input, std::string_view extra = "") {
        ask_tool(id, tool, input, extra);
    }
    // Taking the entries empties the list, and entries of other kinds are dropped with it. A test
    // therefore calls this once to discard what its requests caused, and again to see just what
    // its next step added.
    std::vector<ConversationEvent> approvals() {
        std::vector<ConversationEvent> out;
        for (auto& entry : c.display.entries.take())
            if (std::holds_alternative<event::ApprovalRequested>(entry.event) ||
                std::holds_alternative<event::ApprovalResolved>(entry.event))
                out.push_back(entry.event);
        return out;
    }
};

// The expected line is compared as text, so the keys stand in the sorted order in which the
// replies are written. `response` is pasted in as raw JSON and the id is not escaped, so both must
// be valid as given.
std::string reply(std::string_view id, std::string_view response) {
    return R"({"response":{"request_id":")" + std::string(id) + R"(","response":)" + std::string(response) +
           R"(,"subtype":"success"},"type":"control_response"})";
}

// Joins id, name and kind so that one comparison checks the wording, the kind and the order of the
// options.
std::vector<std::string> option_ids(const PendingPermission& p) {
    std::vector<std::string> out;
    for (const auto& o : p.options) out.push_back(o.option_id + "|" + o.name + "|" + o.kind);
    return out;
}

// Just a list with something in it adds the "allow_always" option, placed between the other two.
// An empty list and an object count as no suggestions, since there would be no rule to send back
// for "always".
TEST(ClaudePermissionIntake, OptionsFollowTheSuggestionsAndTheRequestOpensATurn) {
    struct Case {
        std::string_view suggestions;  // empty: none given
        std::vector<std::string> options;
    };
    const std::vector<std::string> two{"allow_once|Allow|allow_once", "reject_once|Deny|reject_once"};
    for (const Case& k : {
             Case{"", two},
             Case{R"(,"permission_suggestions":[])", two},
             Case{R"(,"permission_suggestions":{"a":1})", two},
             Case{R"(,"permission_suggestions":[{"type":"addRules"}])",
                  {"allow_once|Allow|allow_once", "allow_always|Allow and don't ask again|allow_always",
                   "reject_once|Deny|reject_once"}},
         }) {
        ClaudePermissionPeer p;
        p.ask("perm-1", "Bash", R"({"command":"ls"})", k.suggestions);
        ASSERT_TRUE(p.c.active_turn) << "a permission request of the CLI opens its turn";
        ASSERT_EQ(p.c.display.pending_permissions.size(), 1u) << k.suggestions;
        // A reference into the display's own list, so it holds as long as no request is added or
        // removed. Nothing below does either.
        const PendingPermission& pending = p.c.display.pending_permissions[0];
        EXPECT_EQ(option_ids(pending), k.options) << k.suggestions;
        EXPECT_EQ(pending.title, claude_tool_title("Bash", test::parse_json(R"({"command":"ls"})")));
        EXPECT_EQ(pending.request_id, json::Value("perm-1"));
        // An ordinary tool request leaves this unset. It is set for questions, and that is how the
        // two are told apart when answers come in.
        EXPECT_FALSE(pending.tool_input);
        // The input is kept on the wire side under the request's id, apart from the entry shown to
        // the user, because an allow has to send it back. Both must go when the request ends.
        EXPECT_TRUE(p.c.wire.permission_inputs.contains("perm-1"));
        // The event carries the id as JSON text, so the quotes are part of the expected value.
        EXPECT_EQ(p.approvals(), (std::vector<ConversationEvent>{event::ApprovalRequested{"\"perm-1\"", pending.title}}));
        EXPECT_TRUE(p.sent().empty()) << "nothing is answered before the user chooses";
    }
}

// Both refusals are sent while the request is being taken in, and neither leaves an entry in the
// queue or a stored input behind.
TEST(ClaudePermissionIntake, DeniedAtOnceWithoutATurnOrWithThirtyTwoWaiting) {
    {
        ClaudePermissionPeer p;
        // With a fatal error set the request cannot open a turn, so nobody could answer it.
        // Leaving it silent would keep the CLI waiting.
        p.c.display.fatal_error = "Provider crashed";
        p.ask("perm-1", "Bash", "{}");
        EXPECT_EQ(p.sent(), std::vector<std::string>{reply(
                                "perm-1", R"({"behavior":"deny","message":"Quarryden has no active turn for this request"})")});
        EXPECT_TRUE(p.c.display.pending_permissions.empty());
        EXPECT_TRUE(p.c.wire.permission_inputs.empty());
    }
    ClaudePermissionPeer p;
    // The ids run from perm-0 to perm-31, which fills the queue without any answer being sent. The
    // next one, perm-32, is the first over the limit.
    for (int i = 0; i < 32; ++i) p.ask("perm-" + std::to_string(i), "Bash", "{}");
    ASSERT_EQ(p.c.display.pending_permissions.size(), 32u);
    EXPECT_TRUE(p.sent().empty());
    p.ask("perm-32", "Bash", "{}");
    EXPECT_EQ(p.sent(), std::vector<std::string>{
                            reply("perm-32", R"({"behavior":"deny","message":"Quarryden permission queue is full"})")});
    EXPECT_EQ(p.c.display.last_error, "Provider permission queue is full");
    // The newcomer is refused and the 32 already waiting keep their places; none is pushed out to
    // make room.
    EXPECT_EQ(p.c.display.pending_permissions.size(), 32u);
    EXPECT_FALSE(p.c.wire.permission_inputs.contains("perm-32"));
}

// The request's agent_id is looked up among the conversation's tasks, and what is found there goes
// in front of the tool's own title.
TEST(ClaudePermissionIntake, ASubagentsRequestNamesTheSubagentAndItsTask) {
    ClaudePermissionPeer p;
    ProviderTask explore;
    explore.id = "agent-7";
    // The space after \x01 ends the hex escape. The control character is dropped from the title
    // while the space stays, which gives "Find the tests".
    explore.description = "Find\x01 the tests";
    explore.subagent_type = "Explore";
    // This task has no subagent type, so the title falls back to the word "Subagent".
    ProviderTask plain;
    plain.id = "agent-8";
    // Long enough to reach the title's limit. The prefix takes 11 characters (12 bytes, as the dot
    // is two in UTF-8) and 149 remain, so the limit counts characters, and the tool's title is cut
    // off whole.
    plain.description = std::string(200, 'd');
    p.c.tasks = {explore, plain};
    const std::string title = claude_tool_title("Read", test::parse_json("{}"));
    p.ask("perm-1", "Read", "{}", R"(,"agent_id":"agent-7")");
    p.ask("perm-2", "Read", "{}", R"(,"agent_id":"agent-8")");
    p.ask("perm-3", "Read", "{}", R"(,"agent_id":"agent-9")");
    ASSERT_EQ(p.c.display.pending_permissions.size(), 3u);
    EXPECT_EQ(p.c.display.pending_permissions[0].title, "Explore · Find the tests · " + title);
    // "Subagent · " and 149 of the description's characters: 160 in all.
    EXPECT_EQ(p.c.display.pending_permissions[1].title, "Subagent · " + std::string(149, 'd'));
    // No task has the id agent-9. The request is still queued, under the plain tool title.
    EXPECT_EQ(p.c.display.pending_permissions[2].title, title);
}

// An allow returns the stored input as "updatedInput". The suggestions were offered with the
// request in each case that has them, but they go back as "updatedPermissions" just for
// "allow_always"; with "allow_once" they must stay out, or a single consent would become a lasting
// rule.
TEST(ClaudePermissionAnswer, AllowSendsTheInputAndOnlyAnAlwaysSendsTheSuggestions) {
    struct Case {
        std::string_view input;
        std::string_view suggestions;
        std::string_view option;
        std::string_view response;
        bool allowed;
    };
    const std::string_view rules = R"(,"permission_suggestions":[{"type":"addRules"}])";
    // In the third case the input is a JSON string, not an object, so the allow is sent without
    // "updatedInput". A refusal carries a message and no input.
    for (const Case& k : {
             Case{R"({"command":"ls"})", rules, "allow_once", R"({"behavior":"allow","updatedInput":{"command":"ls"}})",
                  true},
             Case{R"({"command":"ls"})", rules, "allow_always",
                  R"({"behavior":"allow","updatedInput":{"command":"ls"},"updatedPermissions":[{"type":"addRules"}]})",
                  true},
             Case{R"("not an object")", "", "allow_once", R"({"behavior":"allow"})", true},
             Case{R"({"command":"ls"})", rules, "reject_once",
                  R"({"behavior":"deny","message":"The user declined this tool call in Quarryden"})", false},
         }) {
        ClaudePermissionPeer p;
        p.ask("perm-1", "Bash", k.input, k.suggestions);
        // Discards the ApprovalRequested entry, so that the check below sees the resolution alone.
        p.approvals();
        ASSERT_TRUE(answer_claude_permission(p.c, json::Value("perm-1"), k.option).ok()) << k.option;
        EXPECT_EQ(p.sent(), std::vector<std::string>{reply("perm-1", k.response)}) << k.option;
        EXPECT_EQ(p.approvals(), (std::vector<ConversationEvent>{event::ApprovalResolved{k.allowed, "\"perm-1\""}}));
        EXPECT_TRUE(p.c.display.pending_permissions.empty());
        EXPECT_TRUE(p.c.wire.permission_inputs.empty());
        // The first answer removed the request, so a second one, such as a double click, finds
        // nothing and cannot send another reply for the same id.
        EXPECT_EQ(answer_claude_permission(p.c, json::Value("perm-1"), k.option).error(),
                  "Permission request is no longer pending");
    }
}

// Three ways to fail: an unknown id, an option that was not offered, and an id of the wrong type.
// After all of them nothing has been sent or logged, so the user can still give a valid answer.
TEST(ClaudePermissionAnswer, RefusalsLeaveTheRequestWaiting) {
    ClaudePermissionPeer p;
    p.ask("perm-1", "Bash", R"({"command":"ls"})");
    p.approvals();
    EXPECT_EQ(answer_claude_permission(p.c, json::Value("perm-9"), "allow_once").error(),
              "Permission request is no longer pending");
    // The request came without suggestions, so "allow_always" was not among its options. The
    // answer is checked against the options of this very request.
    EXPECT_EQ(answer_claude_permission(p.c, json::Value("perm-1"), "allow_always").error(),
              "Permission option is not valid for this request");
    // A request whose id is no text cannot be answered on this wire.
    p.c.display.pending_permissions.push_back({"t", {{"allow_once", "Allow", "allow_once"}}, json::Value(std::uint64_t{5}), {}});
    // The number 5 is pending and its option is valid, so the type of the id is the one thing left
    // to fail on. The entry is put into the list directly to get that far.
    EXPECT_EQ(answer_claude_permission(p.c, json::Value(std::uint64_t{5}), "allow_once").error(),
              "Permission request identity is not a Claude control id");
    EXPECT_TRUE(p.sent().empty());
    EXPECT_TRUE(p.approvals().empty());
    EXPECT_EQ(p.c.display.pending_permissions.size(), 2u);
    EXPECT_TRUE(p.c.wire.permission_inputs.contains("perm-1"));
}

TEST(ClaudePermissionAnswer, AnAllowOverOneMebibyteIsSentBare) {
    ClaudePermissionPeer p;
    // The content alone is 1048576 bytes, and the JSON around it adds 14, so the whole input is
    // just over the limit.
    const std::string big = R"({"content":")" + std::string(1048576, 'x') + R"("})";
    p.ask("perm-1", "Write", big);
    ASSERT_EQ(p.c.display.pending_permissions.size(), 1u);
    ASSERT_TRUE(answer_claude_permission(p.c, json::Value("perm-1"), "allow_once").ok());
    // The request was queued as usual; its size shows up here, where the allow leaves out
    // "updatedInput" instead of failing.
    EXPECT_EQ(p.sent(), std::vector<std::string>{reply("perm-1", R"({"behavior":"allow"})")});
}

// Mode 0 leaves the request to the user, 1 allows it and 2 denies it. The automatic replies are
// the same lines that "allow_once" and "reject_once" produce.
TEST(ClaudePermissionAnswer, TheAutoModesAnswerAtOnce) {
    struct Case {
        std::uint8_t mode;
        std::string_view response;  // empty: left waiting
    };
    for (const Case& k : {
             Case{0, ""},
             Case{1, R"({"behavior":"allow","updatedInput":{"command":"ls"}})"},
             Case{2, R"({"behavior":"deny","message":"The user declined this tool call in Quarryden"})"},
         }) {
        ClaudePermissionPeer p;
        // Set before the request arrives, because the automatic answer is given during intake.
        p.c.display.permission_auto_mode = k.mode;
        p.ask("perm-1", "Bash", R"({"command":"ls"})");
        if (k.response.empty()) {
            EXPECT_TRUE(p.sent().empty());
            EXPECT_EQ(p.c.display.pending_permissions.size(), 1u);
        } else {
            // The cast makes the mode print as a number; a std::uint8_t would be streamed as a
            // character.
            EXPECT_EQ(p.sent(), std::vector<std::string>{reply("perm-1", k.response)}) << int(k.mode);
            EXPECT_TRUE(p.c.display.pending_permissions.empty());
        }
    }
}

// A withdrawal must name a waiting request by its text id. An unknown id and a numeric one are
// passed over without touching the queue, the transcript or the activity list.
TEST(ClaudePermissionWithdrawal, OnlyAQueuedRequestIsWithdrawn) {
    ClaudePermissionPeer p;
    p.ask("perm-1", "Bash", "{}");
    p.approvals();
    p.line(R"({"type":"control_cancel_request","request_id":"perm-9"})");
    p.line(R"({"type":"control_cancel_request","request_id":7})");
    EXPECT_EQ(p.c.display.pending_permissions.size(), 1u);
    EXPECT_TRUE(p.approvals().empty());
    // The emptiness test has to come first, since back() on an empty list is undefined.
    EXPECT_TRUE(p.c.display.recent_activity.empty() ||
                p.c.display.recent_activity.back() != "Provider withdrew a permission request");

    p.line(R"({"type":"control_cancel_request","request_id":"perm-1"})");
    EXPECT_TRUE(p.c.display.pending_permissions.empty());
    EXPECT_TRUE(p.c.wire.permission_inputs.empty());
    // The transcript closes the request as not allowed, so it does not stay open there although no
    // reply went out.
    EXPECT_EQ(p.approvals(), (std::vector<ConversationEvent>{event::ApprovalResolved{false, "\"perm-1\""}}));
    EXPECT_EQ(p.c.display.recent_activity.back(), "Provider withdrew a permission request");
    EXPECT_TRUE(p.sent().empty()) << "a withdrawn request is not answered";
}

TEST(ClaudePermissionDenyAll, EveryTextIdIsDeniedWithTheMessage) {
    ClaudePermissionPeer p;
    p.ask("perm-1", "Bash", "{}");
    p.ask("perm-2", "Bash", "{}");
    // A numeric id has no reply on this wire. The entry is still removed from the queue, but just
    // the two text ids are answered.
    p.c.display.pending_permissions.push_back({"t", {}, json::Value(std::uint64_t{5}), {}});
    p.approvals();
    deny_claude_permission_requests(p.c, "The user stopped this turn in Quarryden");
    const std::string deny = R"({"behavior":"deny","message":"The user stopped this turn in Quarryden"})";
    EXPECT_EQ(p.sent(), (std::vector<std::string>{reply("perm-1", deny), reply("perm-2", deny)}));
    EXPECT_TRUE(p.c.display.pending_permissions.empty());
    EXPECT_TRUE(p.c.wire.permission_inputs.empty());
    // Unlike a single answer or a withdrawal, denying everything adds no ApprovalResolved entries.
    EXPECT_TRUE(p.approvals().empty());
}

// A kind that is not supported still gets an error reply, so the CLI is not left waiting. A
// subtype that is missing or is no text is listed as "unknown".
TEST(ClaudeControlRequests, OtherKindsAreRefusedAndNamed) {
    struct Case {
        std::string_view request;
        std::string_view activity;
    };
    for (const Case& k : {
             Case{R"({"subtype":"hook_callback"})", "Unsupported provider request · hook_callback"},
             Case{R"({"subtype":3})", "Unsupported provider request · unknown"},
             Case{R"({})", "Unsupported provider request · unknown"},
         }) {
        ClaudePermissionPeer p;
        p.line(R"({"type":"control_request","request_id":"cli-4","request":)" + std::string(k.request) + "}");
        EXPECT_EQ(p.sent(),
                  std::vector<std::string>{
                      R"({"response":{"error":"This control request is not supported by Quarryden","request_id":"cli-4",)"
                      R"("subtype":"error"},"type":"control_response"})"});
        EXPECT_EQ(p.c.display.recent_activity.back(), k.activity);
    }
    ClaudePermissionPeer p;
    p.line(R"({"type":"control_request","request_id":4,"request":{"subtype":"hook_callback"}})");
    EXPECT_TRUE(p.sent().empty()) << "a request without a text id is not answered";
}

// Each control request is remembered under its generated id with the kind that says what its reply
// means. The reply removes that record, so a repeated or unmatched one has no effect.
TEST(ClaudeControlReplies, LateRepeatedAndFailedReplies) {
    ClaudePermissionPeer p;
    // An interrupt that the CLI refuses becomes the conversation's error.
    json::Object interrupt;
    interrupt.set("subtype", "interrupt");
    ASSERT_TRUE(send_claude_control_request(p.c, interrupt, {PendingControl::Kind::Interrupt, {}}).ok());
    std::string id;
    // The id is made up during sending and not returned, so the test finds it by the kind of
    // request.
    for (const auto& [key, pending] : p.c.wire.pending_controls)
        if (pending.kind == PendingControl::Kind::Interrupt) id = key;
    ASSERT_FALSE(id.empty());
    const std::string failed = R"({"type":"control_response","response":{"subtype":"error","request_id":")" + id + R"("}})";
    p.line(failed);
    EXPECT_EQ(p.c.display.last_error, "Provider control request failed");
    EXPECT_FALSE(p.c.wire.pending_controls.contains(id));
    // The same reply again, and a reply without a text id, change nothing.
    p.c.display.last_error.clear();
    p.line(failed);
    p.line(R"({"type":"control_response","response":{"subtype":"error","request_id":2}})");
    EXPECT_EQ(p.c.display.last_error, "");

    // A reported effort level that no choice offers leaves the option as it is.
    p.c.wire.model_effort_levels = {{"claude-sonnet-4", {"low", "high"}}};
    // The levels offered depend on the current model, so it must be set before the refresh. The
    // choices are then auto, low and high.
    p.c.current_model = "claude-sonnet-4";
    refresh_claude_effort_option(p.c);
    // "max" comes first, while the option still stands at "auto": it is not offered, so nothing
    // moves. "low" is offered and becomes current.
    for (const auto& [level, current] : {std::pair{"max", "auto"}, std::pair{"low", "low"}}) {
        json::Object settings;
        settings.set("subtype", "get_settings");
        ASSERT_TRUE(send_claude_control_request(p.c, settings, {PendingControl::Kind::GetSettings, {}}).ok());
        // The counter already points at the next id once a request is sent, so the one just used
        // is one lower.
        const std::string sent_id = "quarryden-" + std::to_string(p.c.wire.next_control_id - 1);
        p.line(R"({"type":"control_response","response":{"subtype":"success","request_id":")" + sent_id +
               R"(","response":{"effortLevel":")" + level + R"("}}})");
        EXPECT_EQ(p.c.config_options.back().current, current) << level;
    }

    // "auto" once acknowledged leaves no reported effort.
    p.c.reported_effort = "high";
    // Sends a request of its own. The checks follow its successful reply, which is what clears the
    // reported level and logs the change.
    ASSERT_TRUE(set_claude_effort(p.c, "effort", "auto").ok());
    const std::string effort_id = "quarryden-" + std::to_string(p.c.wire.next_control_id - 1);
    p.line(R"({"type":"control_response","response":{"subtype":"success","request_id":")" + effort_id +
           R"(","response":{}}})");
    EXPECT_EQ(p.c.reported_effort, "");
    EXPECT_EQ(p.c.config_options.back().current, "auto");
    EXPECT_EQ(p.c.display.recent_activity.back(), "Effort · auto");
}

}  // namespace
}  // namespace vantoril::agents
