// The Claude stream-JSON wire driven over in-memory channels: the lines the
// program writes, message keys, turns, the retained reply, result outcomes,
// tool activity, queued messages and lines that carry nothing usable.
#include <gtest/gtest.h>

#include <algorithm>

#include "agents/claude/claude_launch.h"
#include "agents/claude/claude_prompt.h"
#include "agents/claude/claude_tools.h"
#include "agents/claude/claude_wire.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "support/json_text.h"

namespace vantoril::agents {
namespace {

using providers::Channel;
using providers::ProviderFrame;

// A Claude conversation whose CLI is the test.
struct ClaudeWirePeer {
    // Lines the program has written and no test has read yet. The channel holds 64 of them, and
    // sent() is what empties it.
    Channel<json::Value>::Receiver written;
    // The CLI's side of the stream. Calling reset() on it closes the channel, which is how a
    // reader thread that has ended is acted out.
    Channel<ProviderFrame>::Sender cli;
    ClaudeConversation c;

    // Wires the conversation to two in-memory channels and sends the initialize request at once,
    // as quarryden-1. That line stays in `written` until sent() is called, so a test that compares
    // written lines without calling ready() first sees it too.
    explicit ClaudeWirePeer(std::vector<std::string> secrets = {}) {
        auto [out_tx, out_rx] = Channel<json::Value>::make(64);
        auto [in_tx, in_rx] = Channel<ProviderFrame>::make(1024);
        written = std::move(out_rx);
        cli = std::move(in_tx);
        c.process = providers::ProviderProcess::over_channels(std::move(out_tx), std::move(in_rx), std::move(secrets));
        // A non-empty identity to start from. The session id cases compare the identity with the
        // id in the line, and a blank start would make the refused empty id look adopted.
        c.wire.session_identity = "0f8fad5b-d9cb-469f-a165-70867728950e";
        json::Object initialize;
        initialize.set("subtype", "initialize");
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(send_claude_control_request(c, initialize, {PendingControl::Kind::Initialize, {}}).ok());
    }
    ClaudeWire& wire() { return c.wire; }
    // Drains the channel without waiting, so a second call returns just what was written since the
    // first. Tests call it both to check lines and to throw away earlier ones.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        while (auto v = written.try_receive()) out.push_back(json::write_compact(*v));
        return out;
    }
    // Sends one parsed line and polls once on the test's own thread. Its effects are therefore
    // complete when the call returns, and no test has to wait.
    void line(std::string_view text) {
        cli.send(test::parse_json(text));
        run_claude_conversation(c);
    }
    // Initialized, with the session "sess-1"; what was written and queued so far is dropped.
    void ready() {
        // The id must be that of the constructor's initialize request, as a reply with an unknown
        // id is passed over. The reply sets off the follow-up requests, which use up the next
        // control ids and stay unanswered here.
        line(R"({"type":"control_response","response":{"subtype":"success","request_id":"quarryden-1","response":{}}})");
        line(R"({"type":"system","subtype":"init","session_id":"sess-1","model":"claude-sonnet-4"})");
        // A failing ASSERT leaves ready() but not the test that called it, so the checks of that
        // test still run after a failure here.
        ASSERT_TRUE(c.initialized);
        ASSERT_EQ(c.session_id, std::optional<std::string>("sess-1"));
        sent();
        c.display.entries.take();
        c.display.recent_activity.clear();
    }
    std::vector<ConversationEntry> entries() { return c.display.entries.take(); }
};

// A streamed text fragment for content block `index`. The text is pasted into the JSON as it is,
// so it must hold no quote, backslash or control character.
std::string delta(std::uint64_t index, std::string_view text) {
    return R"({"type":"stream_event","event":{"type":"content_block_delta","index":)" + std::to_string(index) +
           R"(,"delta":{"type":"text_delta","text":")" + std::string(text) + R"("}}})";
}

TEST(ClaudeWireLines, ShapesWritten) {
    // The expected texts have their keys in alphabetical order at each level. The comparison
    // covers the whole line, so an added, dropped or renamed member fails it.
    EXPECT_EQ(json::write_compact(claude_prompt_line("hi")),
              R"({"message":{"content":[{"text":"hi","type":"text"}],"role":"user"},"parent_tool_use_id":null,)"
              R"("session_id":"","type":"user"})");
    // Differs from a prompt line by the uuid alone. The CLI repeats that uuid in its
    // command_lifecycle lines and result lists, which is how a queued message is found again.
    EXPECT_EQ(json::write_compact(claude_queued_message_line("more", "quarryden-steer-7")),
              R"({"message":{"content":[{"text":"more","type":"text"}],"role":"user"},"parent_tool_use_id":null,)"
              R"("session_id":"","type":"user","uuid":"quarryden-steer-7"})");
    json::Object deny;
    deny.set("behavior", "deny");
    EXPECT_EQ(json::write_compact(claude_control_success_line("r1", deny)),
              R"({"response":{"request_id":"r1","response":{"behavior":"deny"},"subtype":"success"},"type":"control_response"})");
}

TEST(ClaudeWireControl, InitializeReplyMakesReadyAndReadsModels) {
    ClaudeWirePeer p;
    // The request written by the constructor, with nothing else before a reply has come.
    EXPECT_EQ(p.sent(), std::vector<std::string>{
                            R"({"request":{"subtype":"initialize"},"request_id":"quarryden-1","type":"control_request"})"});
    p.line(R"({"type":"control_response","response":{"subtype":"success","request_id":"quarryden-9","response":{}}})");
    EXPECT_FALSE(p.c.initialized);  // a foreign reply changes nothing
    // Set by hand so that the reply is seen to clear it.
    p.c.busy = true;
    // The raw string needs the delimiter j: "Default (recommended)" puts a closing parenthesis
    // right before a quote, which would end a plain raw string in the middle of the JSON.
    p.line(R"j({"type":"control_response","response":{"subtype":"success","request_id":"quarryden-1","response":{
        "models":[{"value":"default","displayName":"Default (recommended)","supportedEffortLevels":["low","high"]},
                  {"value":"opus","supportedEffortLevels":["low","medium","high","max"]},{"displayName":"no value"}],
        "current_permission_mode":"acceptEdits","account":{"subscriptionType":"  max  "}}}})j");
    EXPECT_TRUE(p.c.initialized);
    EXPECT_FALSE(p.c.busy);
    // A model without displayName is shown under its value, and the entry that has a displayName
    // but no value is left out because there is nothing to select it by.
    EXPECT_EQ(p.c.models, (std::vector<SessionChoice>{{"default", "Default (recommended)"}, {"opus", "opus"}}));
    EXPECT_EQ(p.c.current_mode, "acceptEdits");
    // The subscription type is trimmed: "  max  " becomes "max".
    EXPECT_EQ(p.c.display.recent_activity, std::deque<std::string>{"Signed in · max"});
    ASSERT_EQ(p.c.config_options.size(), 1u);
    EXPECT_EQ(p.c.config_options[0].id, "effort");
    // The initialize reply names levels but no current one, so the option stands at "auto" until
    // the settings reply reports a level.
    EXPECT_EQ(p.c.config_options[0].current, "auto");
    EXPECT_EQ(p.c.config_options[0].choices.size(), 5u);  // auto + union of both models
    auto entries = p.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].event, ConversationEvent(event::Ready{{0, 1, 1, 1, 1, 1}}));
    // Ready belongs to the conversation as a whole. No turn is open at this point, so the entry
    // carries no turn number.
    EXPECT_FALSE(entries[0].turn);
    // The follow-up requests go out in this fixed order and take ids 2 to 4 after the initialize
    // request. The reply to quarryden-2 below depends on get_settings being the first of them.
    EXPECT_EQ(p.sent(), (std::vector<std::string>{
                            R"({"request":{"subtype":"get_settings"},"request_id":"quarryden-2","type":"control_request"})",
                            R"({"request":{"detail":"summary","subtype":"get_context_usage"},"request_id":"quarryden-3","type":"control_request"})",
                            R"({"request":{"skip_behaviors":true,"subtype":"get_usage"},"request_id":"quarryden-4","type":"control_request"})"}));
    p.line(R"({"type":"control_response","response":{"subtype":"success","request_id":"quarryden-2","response":{"effortLevel":"high"}}})");
    EXPECT_EQ(p.c.config_options[0].current, "high");
}

TEST(ClaudeWireControl, FailedInitializeStillMakesReady) {
    // The argument is a secret that must not reach the display. Error text from the CLI goes
    // through the redaction before it is noted, so "bad s3cret" shows as "bad [REDACTED]".
    ClaudeWirePeer p({"s3cret"});
    p.line(R"({"type":"control_response","response":{"subtype":"error","request_id":"quarryden-1","error":"bad s3cret"}})");
    // An error reply is still an answer to the request. The conversation becomes usable and the
    // failure remains as an activity line.
    EXPECT_TRUE(p.c.initialized);
    EXPECT_EQ(p.c.display.recent_activity, std::deque<std::string>{"Initialize not answered · bad [REDACTED]"});
    EXPECT_EQ(p.entries().size(), 1u);
}

TEST(ClaudeWireInit, SessionIdModelModeAndReports) {
    struct Case {
        std::string id;
        bool adopted;
    };
    // An id is adopted when it has 1 to 64 characters made of letters, digits and hyphens, as far
    // as these cases go: 64 pass, 65 do not, and an underscore or an empty id is refused.
    const std::vector<Case> cases = {{"abc-DEF-123", true},
                                     {std::string(64, 'a'), true},
                                     {std::string(65, 'a'), false},
                                     {"with_underscore", false},
                                     {"", false}};
    for (const auto& k : cases) {
        ClaudeWirePeer p;
        p.line(R"({"type":"system","subtype":"init","session_id":")" + k.id + R"("})");
        // Both sides are booleans: the identity equals the line's id exactly when adoption is
        // expected. A refused id leaves the constructor's identity and an empty session_id.
        EXPECT_EQ(p.wire().session_identity == k.id, k.adopted) << k.id;
        EXPECT_EQ(p.c.session_id.has_value(), k.adopted) << k.id;
    }

    ClaudeWirePeer p;
    // Set before the init line to show which values it may replace. The identity and the mode
    // follow the line, while a session id that is already there and the chosen model stay.
    p.c.session_id = "kept";
    p.c.models = {{"default", "Default"}, {"sonnet", "Sonnet"}};
    p.c.current_model = "default";
    p.line(R"({"type":"system","subtype":"init","session_id":"new-1","model":"claude-sonnet-4-5","permissionMode":"plan",
        "mcp_servers":[{"name":"quarryden","status":"connected"},{"name":"lint","status":"failed"},{}],
        "plugins":[{"name":"p1"},{"x":1},{"name":"p3"}],
        "plugin_errors":[{"plugin":"p9","message":"broken"},{}]})");
    EXPECT_EQ(p.wire().session_identity, "new-1");
    EXPECT_EQ(p.c.session_id, std::optional<std::string>("kept"));
    EXPECT_EQ(p.c.current_model, "default");
    EXPECT_EQ(p.c.current_mode, "plan");
    // The connected server files no line. Missing members show as "?", or as "failed to load" for
    // an error without a message. The plugin count is the array length, 3, though one entry has no
    // name to list.
    EXPECT_EQ(p.c.display.recent_activity,
              (std::deque<std::string>{"MCP server lint · failed", "MCP server ? · ?", "Plugins · 3 loaded · p1, p3",
                                       "Plugin error · p9 · broken", "Plugin error · ? · failed to load"}));
    ASSERT_EQ(p.c.config_options.size(), 1u);
    EXPECT_EQ(p.c.config_options[0].choices.size(), 1u);  // only "auto" without levels
}

TEST(ClaudeWireSystem, ActivityLines) {
    // Each pair is a line and the one activity text it must leave. The shorter variants fix the
    // fallbacks: attempt 0 and "retry" for a bare api_retry, "tool" for a denial without a tool
    // name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"type":"system","subtype":"status","status":"compacting"})", "Status · compacting"},
        {R"({"type":"system","subtype":"api_retry","attempt":3,"error":"overloaded"})", "API retry 3 · overloaded"},
        {R"({"type":"system","subtype":"api_retry"})", "API retry 0 · retry"},
        {R"({"type":"system","subtype":"turn_preempted"})", "Turn preempted by your message · preempted"},
        {R"({"type":"system","subtype":"compact_boundary"})", "Context compacted"},
        {R"({"type":"system","subtype":"permission_denied","tool_name":"Bash"})", "Denied by policy · Bash"},
        {R"({"type":"system","subtype":"permission_denied"})", "Denied by policy · tool"},
    };
    for (const auto& [line, text] : cases) {
        // A new peer for each case, so that the whole activity list can be compared with one text.
        // ready() is not called: these lines are noted before initialization too.
        ClaudeWirePeer p;
        p.line(line);
        EXPECT_EQ(p.c.display.recent_activity, std::deque<std::string>{text}) << line;
    }
    ClaudeWirePeer p;
    // A status that is not a string is dropped instead of being printed with a placeholder.
    p.line(R"({"type":"system","subtype":"status","status":5})");
    EXPECT_TRUE(p.c.display.recent_activity.empty());
}

TEST(ClaudeWireMalformed, LinesWithoutUsableTypeChangeNothing) {
    ClaudeWirePeer p;
    p.ready();
    // Covers values that are not objects, a missing or non-string type, unknown types and
    // subtypes, and lines with a parent_tool_use_id. The last kind belongs to a subagent, so its
    // text must neither open a turn nor appear in the transcript.
    for (const char* text : {R"([1,2])", R"("text")", R"(42)", R"({"no":"type"})", R"({"type":7})",
                             R"({"type":"mystery"})", R"({"type":"system","subtype":"unknown"})",
                             R"({"type":"system"})", R"({"type":"stream_event","parent_tool_use_id":"t1","event":{}})",
                             R"({"type":"assistant","parent_tool_use_id":"t1","message":{"content":[{"type":"text","text":"sub"}]}})"}) {
        p.line(text);
        // The peer is shared by the whole loop, so state left behind by one line would show up
        // under the lines after it as well.
        EXPECT_FALSE(p.c.active_turn) << text;
        EXPECT_TRUE(p.c.display.entries.empty()) << text;
        EXPECT_TRUE(p.c.display.messages.empty()) << text;
        EXPECT_TRUE(p.c.display.recent_activity.empty()) << text;
        EXPECT_TRUE(p.sent().empty()) << text;
    }
}

TEST(ClaudeWireTurns, OpenedByTheCli) {
    {
        ClaudeWirePeer p;
        p.ready();
        // A turn takes the counter's present value and then advances it: the turn below is number
        // 7 and the counter goes to 8.
        p.c.turn_counter = 7;
        // The content is empty on purpose: an assistant line opens a turn even when it carries no
        // text.
        p.line(R"({"type":"assistant","message":{"id":"m1","content":[]}})");
        ASSERT_TRUE(p.c.active_turn);
        // Origin 5 marks a turn the CLI began without a prompt or queued message from this side.
        // There is no delivery to report back to, hence undelivered().
        EXPECT_EQ(*p.c.active_turn, (ActiveTurn{DeliveryRef::undelivered(), 7, 5}));
        EXPECT_EQ(p.c.turn_counter, 8u);
        EXPECT_TRUE(p.c.busy);
        EXPECT_EQ(p.c.display.recent_activity, std::deque<std::string>{"Continued on its own · background work"});
        auto entries = p.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].event, ConversationEvent(event::TurnStarted{5, std::nullopt, DeliveryRef::undelivered()}));
        EXPECT_EQ(entries[0].turn, std::optional<std::uint64_t>(7));
        // The delta finds turn 7 already open and files just its own text.
        p.line(delta(0, "x"));
        EXPECT_EQ(p.entries().size(), 1u);  // announced once
    }
    {
        ClaudeWirePeer p;
        p.ready();
        // With a message waiting, the same unprompted text is taken as the answer to it, so the
        // turn gets origin 0 instead of 5.
        p.c.queued_user_messages.push_back({"quarryden-steer-2", "go on", "queued"});
        p.line(delta(0, "x"));
        ASSERT_TRUE(p.c.active_turn);
        EXPECT_EQ(p.c.active_turn->origin, 0);
        EXPECT_EQ(p.c.display.recent_activity, std::deque<std::string>{"Continuing with your queued message"});
    }
    {
        ClaudeWirePeer p;
        p.ready();
        // After a fatal error, incoming text no longer opens a turn.
        p.c.display.fatal_error = "gone";
        p.line(delta(0, "x"));
        EXPECT_FALSE(p.c.active_turn);
    }
    {
        ClaudeWirePeer p;  // not initialized: text is filed unbound
        p.line(delta(2, "early"));
        EXPECT_FALSE(p.c.active_turn);
        auto entries = p.entries();
        ASSERT_EQ(entries.size(), 1u);
        // Without a turn the key says "unbound" where the turn number would be, and "assistant"
        // stands in the place of a message id because no message_start has named one. The last
        // part is the block index, 2.
        EXPECT_EQ(entries[0].event, ConversationEvent(event::AgentMessageDelta{"claude:unbound:assistant:2", "early"}));
        // Text outside a turn is displayed but not retained, since no turn end will hand it over
        // as a reply.
        EXPECT_TRUE(p.c.turn_reply.empty());
    }
}

TEST(ClaudeWireTurns, MessageKeysAndNoDuplicateText) {
    // Follows one message through both forms in which the CLI sends it: first as deltas, then as a
    // complete assistant line. The text must be counted once although it arrives twice.
    ClaudeWirePeer p;
    p.ready();
    // Names the message that the following deltas belong to. The id becomes part of their keys,
    // which lets the complete message find what was streamed.
    p.line(R"({"type":"stream_event","event":{"type":"message_start","message":{"id":"msg_1"}}})");
    p.line(delta(0, "Hel"));
    p.line(delta(0, "lo"));
    p.line(delta(1, "Second"));
    // A fragment of tool input, not of text. It adds nothing to the reply and files no event.
    p.line(R"({"type":"stream_event","event":{"type":"content_block_delta","index":3,"delta":{"type":"input_json_delta","partial_json":"{"}}})");
    // Block 0 was streamed under its key; block 2 equals what block 1 streamed; block 4 was never streamed.
    p.line(R"({"type":"assistant","message":{"id":"msg_1","content":[{"type":"text","text":"Hello"},
        {"type":"thinking","thinking":"..."},{"type":"text","text":"Second"},{"type":"text","text":""},
        {"type":"text","text":"Fresh"}]}})");
    auto entries = p.entries();
    std::vector<ConversationEvent> events;
    for (auto& e : entries) {
        // The first turn of a conversation is number 1, and each entry from its start on is filed
        // under that number.
        EXPECT_EQ(e.turn, std::optional<std::uint64_t>(1));
        events.push_back(e.event);
    }
    // A complete block is filed under the key it was streamed with. "Second" is block 2 of the
    // message but keeps key 1 from its deltas, because its text matches. Block 3 is empty and
    // files nothing, and "Fresh" gets its own key 4.
    EXPECT_EQ(events, (std::vector<ConversationEvent>{
                          event::TurnStarted{5, std::nullopt, DeliveryRef::undelivered()},
                          event::AgentMessageDelta{"claude:turn:1:msg_1:0", "Hel"},
                          event::AgentMessageDelta{"claude:turn:1:msg_1:0", "lo"},
                          event::AgentMessageDelta{"claude:turn:1:msg_1:1", "Second"},
                          event::AgentMessage{"claude:turn:1:msg_1:0", "Hello"},
                          event::AgentMessage{"claude:turn:1:msg_1:1", "Second"},
                          event::AgentMessage{"claude:turn:1:msg_1:4", "Fresh"},
                      }));
    // Built from "Hel", "lo" and "Second" as they streamed, plus "Fresh" from the complete
    // message. Adding the complete blocks without the match would give "Hello" and "Second" twice.
    EXPECT_EQ(p.c.turn_reply, "HelloSecondFresh");
    EXPECT_EQ(p.c.display.messages, (std::deque<TranscriptMessage>{{"Claude", "Hello", "claude:turn:1:msg_1:0"},
                                                                   {"Claude", "Second", "claude:turn:1:msg_1:1"},
                                                                   {"Claude", "Fresh", "claude:turn:1:msg_1:4"}}));

    // The result repeats a text of its own, but the reply retained during the turn takes
    // precedence. The result text is used when no text was retained, as the outcome cases show.
    p.line(R"({"type":"result","subtype":"success","is_error":false,"result":"ignored"})");
    EXPECT_FALSE(p.c.active_turn);
    EXPECT_FALSE(p.c.busy);
    // Streamed texts and the message id last for one turn. Kept longer, they could match a block
    // of the next turn to an old key.
    EXPECT_TRUE(p.wire().streamed_texts.empty());
    EXPECT_FALSE(p.wire().assistant_message_id);
    auto ended = p.entries();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].event, ConversationEvent(event::TurnEnded{5, TurnOutcome::Completed, "HelloSecondFresh",
                                                                 std::nullopt, DeliveryRef::undelivered()}));
    EXPECT_EQ(ended[0].turn, std::optional<std::uint64_t>(1));
    // The turn end asks for context and plan usage.
    auto sent = p.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].find(R"("subtype":"get_context_usage")"), std::string::npos);
    EXPECT_NE(sent[1].find(R"("subtype":"get_usage")"), std::string::npos);
}

TEST(ClaudeWireTurns, RetainedReplyLimit) {
    // Both sides of the 512 KiB limit on the retained reply: 100 + 524188 bytes is exactly 524288
    // and fits, and one byte more overflows.
    struct Case {
        std::size_t second;
        bool overflow;
    };
    for (const auto& k : std::vector<Case>{{524288 - 100, false}, {524288 - 100 + 1, true}}) {
        ClaudeWirePeer p;
        p.ready();
        p.line(delta(0, std::string(100, 'a')));
        p.line(delta(0, std::string(k.second, 'b')));
        EXPECT_EQ(p.c.turn_reply_overflowed, k.overflow);
        // An overflow drops the whole reply rather than cutting it, so a reader cannot mistake a
        // part for the full text.
        EXPECT_EQ(p.c.turn_reply.size(), k.overflow ? 0u : 524288u);
        EXPECT_EQ(p.c.display.last_error, k.overflow ? "Provider reply exceeded the retained reply limit" : "");
        // Removes the turn start and the deltas, so that the turn end is the one entry left to
        // check.
        p.entries();
        // "short" must not become the reply in either case. After an overflow the fixed notice is
        // used, because the result text could pass for the complete answer.
        p.line(R"({"type":"result","subtype":"success","result":"short"})");
        auto ended = p.entries();
        ASSERT_EQ(ended.size(), 1u);
        const auto& end = std::get<event::TurnEnded>(ended[0].event);
        if (k.overflow)
            EXPECT_EQ(end.reply, std::optional<std::string>(
                                     "Provider reply exceeded the retained reply limit; full reply unavailable."));
        else
            EXPECT_EQ(end.reply->size(), 524288u);
        // The turn end resets both the flag and the buffer, and the next turn has the full limit
        // again.
        EXPECT_FALSE(p.c.turn_reply_overflowed);
        EXPECT_TRUE(p.c.turn_reply.empty());
    }
    // Unstreamed assistant text overflows silently.
    ClaudeWirePeer p;
    p.ready();
    // Fills the limit to the last byte, so the single "x" of the complete message is what
    // overflows. The flag is set, yet last_error stays empty, unlike for an overflow by deltas.
    p.line(delta(0, std::string(524288, 'a')));
    p.line(R"({"type":"assistant","message":{"id":"m","content":[{"type":"text","text":"x"}]}})");
    EXPECT_TRUE(p.c.turn_reply_overflowed);
    EXPECT_EQ(p.c.display.last_error, "");
}

TEST(ClaudeWireTurns, ResultOutcomes) {
    // One result line and what the turn must end with. `interrupted` acts as if an interrupt had
    // been asked for before the result came.
    struct Case {
        const char* name;
        std::string result;
        bool interrupted;
        TurnOutcome outcome;
        std::string last_error;
        std::optional<std::string> reply;
    };
    // An interrupt comes first and gives Cancelled with no last_error. The two max subtypes give
    // LimitReached with or without is_error, other error subtypes and is_error give Failed, and a
    // bare result counts as Completed. Text becomes last_error when is_error is set, and text of
    // spaces counts as none.
    const std::vector<Case> cases = {
        {"success", R"({"type":"result","subtype":"success","is_error":false,"result":"  done \n"})", false,
         TurnOutcome::Completed, "", "done"},
        {"max turns without is_error", R"({"type":"result","subtype":"error_max_turns","is_error":false})", false,
         TurnOutcome::LimitReached, "", std::nullopt},
        {"max budget", R"({"type":"result","subtype":"error_max_budget_usd","is_error":true,"result":"over"})", false,
         TurnOutcome::LimitReached, "over", "over"},
        {"other error subtype without is_error",
         R"({"type":"result","subtype":"error_during_execution","is_error":false})", false, TurnOutcome::Failed, "",
         std::nullopt},
        {"is_error with secret", R"({"type":"result","subtype":"success","is_error":true,"result":"key s3cret bad"})",
         false, TurnOutcome::Failed, "key [REDACTED] bad", "key [REDACTED] bad"},
        {"blank error text", R"({"type":"result","is_error":true,"result":"   "})", false, TurnOutcome::Failed, "",
         std::nullopt},
        {"interrupted", R"({"type":"result","subtype":"error_during_execution","is_error":true,"result":"stopped"})",
         true, TurnOutcome::Cancelled, "", "stopped"},
        {"no subtype", R"({"type":"result"})", false, TurnOutcome::Completed, "", std::nullopt},
    };
    for (const auto& k : cases) {
        ClaudeWirePeer p({"s3cret"});
        p.ready();
        // Opens a turn without text, so that the result's own text has to supply the reply.
        p.line(R"({"type":"assistant","message":{"content":[]}})");
        // Set directly, so nothing is written and the case depends on the flag alone. It follows
        // the line that opens the turn, so it applies to a running one.
        p.wire().interrupt_requested = k.interrupted;
        p.entries();
        p.line(k.result);
        EXPECT_EQ(p.c.display.last_error, k.last_error) << k.name;
        auto ended = p.entries();
        ASSERT_EQ(ended.size(), 1u) << k.name;
        EXPECT_EQ(ended[0].event, ConversationEvent(event::TurnEnded{5, k.outcome, k.reply, std::nullopt,
                                                                     DeliveryRef::undelivered()}))
            << k.name;
        // The request ends with the turn it was meant for. Left set, it would turn the next turn's
        // result into a cancellation.
        EXPECT_FALSE(p.wire().interrupt_requested) << k.name;
    }
    // Without a turn a result only clears busy.
    ClaudeWirePeer p;
    // The other half of the rule: a result that finds no turn files no TurnEnded, but busy must
    // not stay set.
    p.ready();
    p.c.busy = true;
    p.line(R"({"type":"result","subtype":"success","result":"x"})");
    EXPECT_FALSE(p.c.busy);
    EXPECT_TRUE(p.c.display.entries.empty());
}

// The api_retry lines as the CLI prints them (recorded from the shipped CLI
// against an endpoint answering 429 and 529): a usage limit interrupts the
// turn at its first retry and the turn ends as a limit; an overload is left
// to the CLI's retries.
TEST(ClaudeWireTurns, ARateLimitRetryStopsTheTurnAsALimit) {
    struct Case {
        const char* name;
        std::string retry;
        bool stops;
    };
    // The HTTP status decides, not the error name: 429 stops the turn even with error "unknown".
    // Status 529 and a null status, as for a failed connection, leave the CLI to go on retrying.
    const Case cases[] = {
        {"rate limit",
         R"({"type":"system","subtype":"api_retry","attempt":1,"max_retries":10,"retry_delay_ms":1029,"error_status":429,"error":"rate_limit","session_id":"sess-1","uuid":"20850fbf-4288-47e7-bded-639b41050534"})",
         true},
        {"429 of another name",
         R"({"type":"system","subtype":"api_retry","attempt":1,"max_retries":10,"retry_delay_ms":1000,"error_status":429,"error":"unknown","session_id":"sess-1"})",
         true},
        {"overloaded",
         R"({"type":"system","subtype":"api_retry","attempt":1,"max_retries":10,"retry_delay_ms":1000,"error_status":529,"error":"overloaded","session_id":"sess-1"})",
         false},
        {"connection error",
         R"({"type":"system","subtype":"api_retry","attempt":2,"max_retries":10,"retry_delay_ms":1000,"error_status":null,"error":"unknown","session_id":"sess-1"})",
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ClaudeWirePeer p;
        p.ready();
        // The retry has to meet a running turn, because the interrupt is aimed at one.
        ASSERT_TRUE(send_claude_prompt(p.c, "Say hello").ok());
        p.sent();
        p.line(k.retry);
        p.line(k.retry);  // a second retry asks nothing more
        const auto sent = p.sent();
        // Counts interrupts by their subtype text, since control ids and other requests do not
        // matter here. Two equal retry lines must still give a count of 1.
        const auto interrupts = std::count_if(sent.begin(), sent.end(), [](const std::string& line) {
            return line.find(R"("subtype":"interrupt")") != std::string::npos;
        });
        EXPECT_EQ(interrupts, k.stops ? 1 : 0);
        EXPECT_EQ(p.wire().usage_limit_reached, k.stops);
        p.entries();
        // The same line ends the turn in each case, so the difference between LimitReached and
        // Failed has to come from usage_limit_reached and not from the result.
        p.line(R"({"type":"result","subtype":"error_during_execution","is_error":true,"result":""})");
        const auto ended = p.entries();
        ASSERT_FALSE(ended.empty());
        const auto* end = std::get_if<event::TurnEnded>(&ended.back().event);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end->outcome, k.stops ? TurnOutcome::LimitReached : TurnOutcome::Failed);
        // The next prompt starts without the limit of the last.
        ASSERT_TRUE(send_claude_prompt(p.c, "Again").ok());
        EXPECT_FALSE(p.wire().usage_limit_reached);
    }
}

TEST(ClaudeWireTools, StartedAndFinished) {
    ClaudeWirePeer p;
    p.ready();
    // One line with usage, two tool calls and an error. Context is 10 + 5 = 15: the negative cache
    // read is skipped and output tokens are not part of it. The call without an id is ignored, as
    // no result could be matched to it.
    p.line(R"({"type":"assistant","message":{"id":"m","usage":{"input_tokens":10,"cache_creation_input_tokens":5,
        "cache_read_input_tokens":-1,"output_tokens":99},
        "content":[{"type":"tool_use","id":"toolu_1","name":"Bash","input":{"command":"  ls -la  "}},
                   {"type":"tool_use","name":"NoId"}]},"error":"rate_limit"})");
    EXPECT_EQ(p.c.display.context_used_tokens, std::optional<std::uint64_t>(15));
    EXPECT_EQ(p.c.turn_tool_calls, (std::deque<std::pair<std::string, std::string>>{{"toolu_1", "Tool: Bash · ls -la"}}));
    // The first result closes a known call and takes over its title. For toolu_9 no start was
    // seen, so the title falls back to "Tool", and an error without content gets a standard text.
    p.line(R"({"type":"user","message":{"content":[
        {"type":"tool_result","tool_use_id":"toolu_1","content":[{"type":"text","text":"a.txt"}]},
        {"type":"tool_result","tool_use_id":"toolu_9","is_error":true}]}})");
    EXPECT_TRUE(p.c.turn_tool_calls.empty());
    // The order is part of the check: the turn is announced before anything else from the line,
    // and the reported error comes before its tool calls.
    EXPECT_EQ(p.c.display.recent_activity,
              (std::deque<std::string>{"Continued on its own · background work", "Provider reported · rate_limit",
                                       "Started · Tool: Bash · ls -la", "Tool: Bash · ls -la · completed",
                                       "Tool · failed"}));
    std::vector<ConversationEvent> events;
    for (auto& e : p.entries()) events.push_back(e.event);
    // Usage is filed before the tools of the same line. ToolFinished repeats the id and title of
    // its start, so it can be shown without looking the start up.
    EXPECT_EQ(events, (std::vector<ConversationEvent>{
                          event::TurnStarted{5, std::nullopt, DeliveryRef::undelivered()},
                          event::ContextUsage{15, std::nullopt},
                          event::ToolStarted{"toolu_1", "Tool: Bash · ls -la", "tool"},
                          event::ToolFinished{ToolStatus::Completed, "a.txt", "toolu_1", "Tool: Bash · ls -la"},
                          event::ToolFinished{ToolStatus::Failed, "The tool reported an error without a message.",
                                              "toolu_9", "Tool"},
                      }));
    // Usage that sums to 0 changes nothing.
    p.line(R"({"type":"assistant","message":{"usage":{"input_tokens":0,"output_tokens":5},"content":[]}})");
    EXPECT_EQ(p.c.display.context_used_tokens, std::optional<std::uint64_t>(15));
    EXPECT_TRUE(p.c.display.entries.empty());
}

TEST(ClaudeWireTools, TitlesAndResultTexts) {
    // 200 bytes, well above the 96 that a title keeps of its argument.
    const std::string long_command(200, 'c');
    struct Case {
        std::string name;
        std::string input;
        std::string title;
    };
    // The title takes its detail from a known string member of the input. A command of blanks ends
    // the search, so file_path is not used in its place, whereas a url that is a number is passed
    // over for the query. Control characters are removed, not replaced by spaces: "a\nb" gives
    // "ab". Input that is not an object gives the bare name.
    const std::vector<Case> cases = {
        {"Bash", R"({"command":"  ls -la  "})", "Tool: Bash · ls -la"},
        {"Bash", R"({"command":")" + long_command + R"("})", "Tool: Bash · " + std::string(96, 'c') + "…"},
        {"Bash", R"({"command":"   ","file_path":"/a"})", "Tool: Bash"},
        {"Fetch", R"({"url":5,"query":"weather"})", "Tool: Fetch · weather"},
        {"Read", R"([1])", "Tool: Read"},
        {"Odd\u0007Name", R"({"path":"a\nb"})", "Tool: OddName · ab"},
        {"Tab\tLine\nBreak\r", R"({})", "Tool: TabLineBreak"},
    };
    for (const auto& k : cases) EXPECT_EQ(claude_tool_title(k.name, test::parse_json(k.input)), k.title) << k.input;
}

TEST(ClaudeWireQueued, LifecycleAndResultUuids) {
    ClaudeWirePeer p;
    p.ready();
    // Three messages in the same state, so that each way of leaving the queue, and of staying in
    // it, can be told apart by uuid.
    p.c.queued_user_messages = {{"u1", "first message that is long enough to be cut at eighty bytes, surely it is now cut here",
                                 "queued"},
                                {"u2", "second", "queued"},
                                {"u3", "third", "queued"}};
    // "started" means the CLI is reading the message. The entry stays queued with its new state
    // and is announced with a shortened text.
    p.line(R"({"type":"command_lifecycle","command_uuid":"u1","state":"started"})");
    EXPECT_EQ(p.c.queued_user_messages[0].state, "started");
    EXPECT_EQ(p.c.display.recent_activity.back(),
              "Reading your message · first message that is long enough to be cut at eighty bytes, surely it is now cu…");
    // "completed" removes u2. The unknown uuid u9 and the unknown state "paused" change nothing,
    // which leaves u1 and u3.
    p.line(R"({"type":"command_lifecycle","command_uuid":"u2","state":"completed"})");
    p.line(R"({"type":"command_lifecycle","command_uuid":"u9","state":"completed"})");
    p.line(R"({"type":"command_lifecycle","command_uuid":"u3","state":"paused"})");
    ASSERT_EQ(p.c.queued_user_messages.size(), 2u);
    p.line(R"({"type":"result","subtype":"success"})");  // without the array nothing is removed
    EXPECT_EQ(p.c.queued_user_messages.size(), 2u);
    // An array, even an empty one, tells which messages the finished turn took in. u1 had been
    // started and is removed although it is not listed. u3 is still "queued" and not listed, so it
    // stays for a later turn.
    p.line(R"({"type":"result","subtype":"success","user_message_uuids":[]})");
    EXPECT_EQ(p.c.queued_user_messages, (std::deque<QueuedUserMessage>{{"u3", "third", "queued"}}));
    // Being listed is enough to remove u3, although no "started" line ever came for it.
    p.line(R"({"type":"result","subtype":"success","user_message_uuids":["u3"]})");
    EXPECT_TRUE(p.c.queued_user_messages.empty());
}

TEST(ClaudeWireLost, DiscardedFrameDuringTurnAndStreamEnd) {
    ClaudeWirePeer p;
    p.ready();
    p.line(delta(0, "partial"));
    // An open permission request whose answer the CLI is waiting for. The id is kept as a JSON
    // value so that the response can return it unchanged.
    p.c.display.pending_permissions.push_back({"Tool: Bash", {}, json::Value("perm-1"), std::nullopt});
    // A frame of 12 bytes that was dropped although it was within the 32 MiB limit. Its content is
    // unknown and might have been the turn's result, so the running turn cannot be trusted to end
    // by itself.
    providers::DiscardedFrame lost;
    lost.bytes = 12;
    lost.limit = 33554432;
    lost.within_limit = true;
    p.cli.send(lost);
    run_claude_conversation(p.c);
    EXPECT_FALSE(p.c.active_turn);
    EXPECT_TRUE(p.c.display.pending_permissions.empty());
    auto entries = p.entries();
    ASSERT_GE(entries.size(), 3u);
    // Entries 0 and 1 are the turn start and the delta. The notice follows them and precedes the
    // turn end, so a reader sees the reason first.
    const auto* notice = std::get_if<event::Notice>(&entries[2].event);
    ASSERT_TRUE(notice);
    EXPECT_EQ(p.c.display.last_error, notice->text);
    EXPECT_NE(notice->text.find("Reading continues at the next frame."), std::string::npos);
    const auto& end = std::get<event::TurnEnded>(entries.back().event);
    // Lost is neither Failed nor Completed: the outcome is unknown. Text received before the loss
    // is still handed over as the reply.
    EXPECT_EQ(end.outcome, TurnOutcome::Lost);
    EXPECT_EQ(end.reply, std::optional<std::string>("partial"));
    auto sent = p.sent();
    ASSERT_GE(sent.size(), 2u);
    // The permission is denied before the interrupt goes out. Both are needed: the CLI would
    // otherwise keep waiting for an answer or keep working on a turn that has been given up here.
    EXPECT_EQ(sent[0],
              R"({"response":{"request_id":"perm-1","response":{"behavior":"deny","message":"A frame was lost while this turn was running"},"subtype":"success"},"type":"control_response"})");
    EXPECT_NE(sent[1].find(R"("subtype":"interrupt")"), std::string::npos);

    // A stream that ends during a turn ends it as lost, then closes.
    p.line(delta(0, "again"));
    p.entries();
    p.cli.send(providers::stream_end_frame());
    run_claude_conversation(p.c);
    auto closing = p.entries();
    // The turn is closed before the stream. StreamClosed then finds no active turn, which is why
    // its entry has no turn number.
    ASSERT_EQ(closing.size(), 2u);
    EXPECT_EQ(std::get<event::TurnEnded>(closing[0].event).outcome, TurnOutcome::Lost);
    EXPECT_EQ(closing[1].event, ConversationEvent(event::StreamClosed{"Provider protocol stream ended"}));
    EXPECT_FALSE(closing[1].turn);
    EXPECT_EQ(p.c.display.last_error, "Provider protocol stream ended");
    EXPECT_TRUE(p.c.process.exited);
    EXPECT_FALSE(p.c.initialized);
}

TEST(ClaudeWirePoll, ReaderGoneWithoutALastFrameEndsTheStream) {
    ClaudeWirePeer p;
    p.ready();
    p.line(delta(0, "partial"));
    ASSERT_TRUE(p.c.active_turn);
    p.entries();
    // Still in the channel when the sender goes away. It must be applied before the closing is
    // noticed, or the CLI's last words would be lost.
    p.cli.send(test::parse_json(R"({"type":"system","subtype":"compact_boundary"})"));
    // Closes the channel without an end frame. The poll has to treat this like the frame, as
    // otherwise the turn would stay open for good.
    p.cli.reset();  // the reader thread ended
    run_claude_conversation(p.c);
    auto closing = p.entries();
    ASSERT_EQ(closing.size(), 2u);  // the queued line was read first
    const auto& end = std::get<event::TurnEnded>(closing[0].event);
    EXPECT_EQ(end.outcome, TurnOutcome::Lost);
    EXPECT_EQ(closing[1].event, ConversationEvent(event::StreamClosed{"Provider protocol stream ended"}));
    EXPECT_FALSE(closing[1].turn);
    const auto& activity = p.c.display.recent_activity;
    EXPECT_NE(std::find(activity.begin(), activity.end(), "Context compacted"), activity.end());
    EXPECT_EQ(p.c.display.last_error, "Provider protocol stream ended");
    EXPECT_TRUE(p.c.process.exited);
    EXPECT_FALSE(p.c.initialized);
    // The closed channel is seen again on each poll, but the end is reported once.
    run_claude_conversation(p.c);
    EXPECT_TRUE(p.c.display.entries.empty());

    // After a stop the same end is silent.
    ClaudeWirePeer stopped;
    stopped.ready();
    // A requested stop is no news to the user, so the closing that follows leaves neither an entry
    // nor an error.
    terminate_acp_provider(stopped.c);
    stopped.cli.reset();
    run_claude_conversation(stopped.c);
    EXPECT_TRUE(stopped.c.display.entries.empty());
    EXPECT_EQ(stopped.c.display.last_error, "");
}

TEST(ClaudeWirePoll, QueuedLinesThenTheStreamEnd) {
    // ready() is not used here, since it polls after each line. Both startup lines wait in the
    // channel and one poll must apply them in order.
    ClaudeWirePeer p;
    p.cli.send(test::parse_json(
        R"({"type":"control_response","response":{"subtype":"success","request_id":"quarryden-1","response":{}}})"));
    p.cli.send(test::parse_json(R"({"type":"system","subtype":"init","session_id":"sess-1","model":"claude-sonnet-4"})"));
    run_claude_conversation(p.c);
    EXPECT_TRUE(p.c.initialized);
    EXPECT_EQ(p.c.session_id, std::optional<std::string>("sess-1"));
    p.cli.send(providers::stream_end_frame());
    run_claude_conversation(p.c);
    EXPECT_TRUE(p.c.process.exited);
    EXPECT_EQ(p.c.display.last_error, "Provider protocol stream ended");
}

TEST(ClaudeWirePoll, AtMost128LinesPerPoll) {
    ClaudeWirePeer p;
    // 130 is two more than a poll takes, and well within the 1024 frames the channel holds. The
    // cap keeps a flood of lines from holding the caller in one poll.
    for (int i = 0; i < 130; ++i) p.cli.send(test::parse_json(R"({"type":"system","subtype":"compact_boundary"})"));
    run_claude_conversation(p.c);
    // The activity list alone cannot show that 128 lines were applied, because it keeps 100. The 2
    // lines left for the next poll prove it.
    EXPECT_EQ(p.c.display.recent_activity.size(), 100u);  // capped activity, 128 applied
    p.c.display.recent_activity.clear();
    run_claude_conversation(p.c);
    EXPECT_EQ(p.c.display.recent_activity.size(), 2u);
}

TEST(ClaudeWirePoll, InitializationTimeOutAndReadFailures) {
    {
        ClaudeWirePeer p;
        // No reply to the initialize request is given in this block, so the time limit is still
        // running.
        const auto start = Clock::now();
        auto clock = start + std::chrono::seconds(20);
        p.c.created_at = start;
        // Captures `clock` by reference, so advancing the variable moves the conversation's time
        // and nothing has to sleep.
        p.c.now = [&] { return clock; };
        run_claude_conversation(p.c);
        EXPECT_FALSE(p.c.process.exited);  // exactly 20 s does not count
        // The comparison is strict: 20.000 s is still in time and 20.001 s is not.
        clock += std::chrono::milliseconds(1);
        run_claude_conversation(p.c);
        EXPECT_TRUE(p.c.process.exited);
        EXPECT_EQ(p.c.display.last_error, "Provider initialization timed out");
        // A start that timed out is reported through last_error alone, without a StreamClosed
        // entry.
        EXPECT_TRUE(p.c.display.entries.empty());
    }
    {
        ClaudeWirePeer p({"s3cret"});
        p.ready();
        // A closed frame brings its own reason, which is shown in place of the standard one after
        // secrets are redacted.
        p.cli.send(providers::ClosedFrame{"Provider write failed: pipe s3cret"});
        run_claude_conversation(p.c);
        auto entries = p.entries();
        ASSERT_EQ(entries.size(), 1u);  // no turn was running
        EXPECT_EQ(entries[0].event, ConversationEvent(event::StreamClosed{"Provider write failed: pipe [REDACTED]"}));
        EXPECT_TRUE(p.c.process.exited);
        // Once stopped, a later close is silent.
        p.cli.send(providers::stream_end_frame());
        run_claude_conversation(p.c);
        EXPECT_TRUE(p.c.display.entries.empty());
    }
}

TEST(ClaudeWireTools, ResultTextsAndByteBudget) {
    // 33 text items, one more than the result text takes in. "t32" must be missing from the joined
    // text.
    std::string many = R"({"type":"tool_result","content":[)";
    for (int i = 0; i < 33; ++i) many += std::string(i ? "," : "") + R"({"type":"text","text":"t)" + std::to_string(i) + R"("})";
    many += "]}";
    std::string expected_many;
    for (int i = 0; i < 32; ++i) expected_many += (i ? "\n" : "") + std::string("t") + std::to_string(i);
    // 32767 + 2 = 32769 bytes. A cut at 32768 would leave half a character and invalid UTF-8, so
    // the text goes back to 32767.
    const std::string long_text = std::string(32767, 'x') + "é";  // the 2-byte character straddles the limit
    // 13334 characters make 40002 bytes. The last whole character within 32768 ends at 10922 * 3 =
    // 32766, which is where the expected text is cut.
    std::string eurs;  // 40,002 bytes of 3-byte characters: byte 32,768 falls inside one
    while (eurs.size() < 40000) eurs += "€";
    struct Case {
        std::string block;
        std::optional<std::string> text;
    };
    // A plain string is kept with its spaces, but one of blanks counts as no text. In an array,
    // images and blank items are skipped and the rest is joined by line breaks. No text gives
    // nullopt, or the standard error text when is_error is set. The limit applies after joining:
    // 39998 + 1 + 1 bytes are cut to 32768.
    const std::vector<Case> cases = {
        {R"({"content":"  kept as is  "})", "  kept as is  "},
        {R"({"content":"   "})", std::nullopt},
        {R"({"content":"   ","is_error":true})", "The tool reported an error without a message."},
        {R"({"content":[{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":" "},{"type":"text","text":"b"}]})",
         "a\nb"},
        {many, expected_many},
        {R"({"content":")" + long_text + R"("})", std::string(32767, 'x') + "\n[Tool output truncated]"},
        {R"({"is_error":false})", std::nullopt},
        {R"({"content":[{"type":"image","source":{}}],"is_error":true})", "The tool reported an error without a message."},
        {R"({"content":[{"type":"image","source":{}}],"is_error":false})", std::nullopt},
        {R"({"content":[{"type":"text","text":")" + std::string(39998, 'y') + R"("},{"type":"text","text":"z"}]})",
         std::string(32768, 'y') + "\n[Tool output truncated]"},
        {R"({"content":")" + eurs + R"("})", eurs.substr(0, 32766) + "\n[Tool output truncated]"},
    };
    for (const auto& k : cases) EXPECT_EQ(claude_tool_result_text(test::parse_json(k.block)), k.text) << k.block.substr(0, 80);

    // The limit counts bytes of the text and not the ellipsis, which comes on top when something
    // was cut: limit 3 gives "abc…". A character that would be split is dropped whole, so the kept
    // part can be shorter than the limit, or empty.
    EXPECT_EQ(truncate_with_ellipsis("short", 80), "short");
    EXPECT_EQ(truncate_with_ellipsis("abcdef", 3), "abc…");
    EXPECT_EQ(truncate_with_ellipsis("aé", 2), "a…");  // no cut inside a character
    EXPECT_EQ(truncate_with_ellipsis("éé", 1), "…");
    // The 3-byte sign begins at byte 4095 and would end past 4096, so it goes along with the tail.
    const std::string task_text = std::string(4095, 'a') + "€" + "tail";
    EXPECT_EQ(truncate_with_ellipsis(task_text, 4096), std::string(4095, 'a') + "…");
}

TEST(ClaudeWireTools, AtMost64TurnToolCalls) {
    ClaudeWirePeer p;
    p.ready();
    std::string content;
    // The ids run from t0 to t64, one more than the list holds. The oldest, t0, makes room, so a
    // CLI that never reports results cannot make the list grow without end.
    for (int i = 0; i < 65; ++i)
        content += std::string(i ? "," : "") + R"({"type":"tool_use","name":"Read","id":"t)" + std::to_string(i) + R"("})";
    p.line(R"({"type":"assistant","message":{"content":[)" + content + "]}}");
    ASSERT_EQ(p.c.turn_tool_calls.size(), 64u);
    EXPECT_EQ(p.c.turn_tool_calls.front().first, "t1");
    EXPECT_EQ(p.c.turn_tool_calls.back().first, "t64");
    // The same id again replaces its entry instead of adding one.
    p.line(R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","id":"t5","input":{"command":"pwd"}}]}})");
    EXPECT_EQ(p.c.turn_tool_calls.size(), 64u);
    // The replacement goes to the back of the list, so t5 now counts as the newest and not as the
    // one started sixth.
    EXPECT_EQ(p.c.turn_tool_calls.back(), (std::pair<std::string, std::string>{"t5", "Tool: Bash · pwd"}));
}


TEST(ClaudeTaskRequests, StopAndBackgroundNameOnlyRunningTasks) {
    ClaudeWirePeer peer;
    peer.ready();
    // A running foreground task, the one kind that can be both stopped and moved to the
    // background. The other two are copies that each break one condition.
    ProviderTask running;
    running.id = "task-1";
    running.tool_use_id = "tool-1";
    running.description = "Run the tests";
    running.status = TaskStatus::Running;
    ProviderTask done = running;
    done.id = "task-2";
    done.tool_use_id = "tool-2";
    done.status = TaskStatus::Completed;
    ProviderTask moved = running;
    moved.id = "task-3";
    moved.tool_use_id = "tool-3";
    moved.backgrounded = true;
    peer.c.tasks = {running, done, moved};

    // Each action checks the local task list first. A stop needs a running task. A move to the
    // background also needs one that is not there yet, which is why tool-3 is refused although it
    // runs.
    EXPECT_EQ(stop_claude_task(peer.c, "task-2").error(), "That task is not running");
    EXPECT_EQ(background_claude_task(peer.c, std::string("tool-2")).error(), "That task is not running in the foreground");
    EXPECT_EQ(background_claude_task(peer.c, std::string("tool-3")).error(), "That task is not running in the foreground");
    // Refusals are decided here, before anything is written to the CLI.
    EXPECT_TRUE(peer.sent().empty());

    ASSERT_TRUE(stop_claude_task(peer.c, "task-1").ok());
    ASSERT_TRUE(background_claude_task(peer.c, std::string("tool-1")).ok());
    // No id means every foreground task. The request then leaves out tool_use_id altogether
    // instead of sending it as null.
    ASSERT_TRUE(background_claude_task(peer.c, std::nullopt).ok());
    const std::vector<std::string> sent = peer.sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[0].find(R"("request":{"subtype":"stop_task","task_id":"task-1"})"), std::string::npos) << sent[0];
    EXPECT_NE(sent[1].find(R"("request":{"subtype":"background_tasks","tool_use_id":"tool-1"})"), std::string::npos)
        << sent[1];
    EXPECT_NE(sent[2].find(R"("request":{"subtype":"background_tasks"})"), std::string::npos) << sent[2];
    // The label is stored with the pending request because the CLI's reply brings back the id
    // alone, and the later activity line has to name the action.
    std::vector<std::string> labels;
    for (const auto& [id, pending] : peer.wire().pending_controls)
        if (pending.kind == PendingControl::Kind::TaskAction) labels.push_back(pending.data);
    // Sorted so that the check does not rest on the order in which pending requests are iterated.
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"Background \u00b7 Run the tests", "Background \u00b7 every foreground task",
                                                "Stop \u00b7 Run the tests"}));
}


// The model and effort changes: checked before anything is written, pending
// until their control responses, and "auto" sent as a null level.
TEST(ClaudeSettings, ModelAndEffortChangesAwaitTheirControlResponses) {
    ClaudeWirePeer peer;
    peer.ready();
    peer.c.models = {{"default", "Default"}, {"opus", "Opus"}};
    // Levels belong to a model, so the effort option has to be refreshed after they change. "max"
    // is refused below because it is not among them.
    peer.wire().model_effort_levels = {{"opus", {"low", "high"}}};
    refresh_claude_effort_option(peer.c);
    EXPECT_EQ(set_claude_session_model(peer.c, "haiku").error(), "Model is not advertised by this provider");
    EXPECT_EQ(set_claude_effort(peer.c, "model", "low").error(),
              "Claude Code exposes model, permission mode and effort here, not other configuration options");
    EXPECT_EQ(set_claude_effort(peer.c, "effort", "max").error(), "Effort level is not advertised for the active model");
    EXPECT_TRUE(peer.sent().empty());

    // Model and effort wait independently: one change of each may be open, and a second of the
    // same kind is refused even when its value is advertised.
    ASSERT_TRUE(set_claude_session_model(peer.c, "opus").ok());
    EXPECT_EQ(set_claude_session_model(peer.c, "default").error(),
              "A model change is already awaiting provider acknowledgement");
    ASSERT_TRUE(set_claude_effort(peer.c, "effort", "auto").ok());
    EXPECT_EQ(set_claude_effort(peer.c, "effort", "low").error(),
              "An effort change is already awaiting provider acknowledgement");
    const std::vector<std::string> sent = peer.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].find(R"("request":{"model":"opus","subtype":"set_model"})"), std::string::npos) << sent[0];
    EXPECT_NE(sent[1].find(R"("request":{"settings":{"effortLevel":null},"subtype":"apply_flag_settings"})"),
              std::string::npos)
        << sent[1];
    EXPECT_EQ(peer.c.pending_settings.size(), 2u);

    // quarryden-2 and quarryden-3 went out before these (the usage requests of ready()).
    std::vector<std::string> ids;
    // Filtered by kind, since the follow-up requests of ready() are pending too. The answers below
    // take the first id found for the model change and the second for the effort change.
    for (const auto& [id, pending] : peer.wire().pending_controls)
        if (pending.kind == PendingControl::Kind::SetModel || pending.kind == PendingControl::Kind::ApplyFlagSettings)
            ids.push_back(id);
    ASSERT_EQ(ids.size(), 2u);
    peer.line(R"({"type":"control_response","response":{"subtype":"success","request_id":")" + ids[0] +
              R"(","response":{}}})");
    peer.line(R"({"type":"control_response","response":{"subtype":"error","request_id":")" + ids[1] +
              R"(","error":"effort refused"}})");
    // The first reply applies the model and the second refuses the effort. Either way the pending
    // entry goes, as otherwise no further change of that kind could be made.
    EXPECT_EQ(peer.c.current_model, "opus");
    EXPECT_TRUE(peer.c.pending_settings.empty());
    EXPECT_EQ(peer.c.setting_error, "effort refused");

    // A new request clears the error of the last one, so an old refusal is not read as the answer
    // to this change.
    ASSERT_TRUE(set_claude_effort(peer.c, "effort", "high").ok());
    EXPECT_EQ(peer.c.setting_error, "");
    std::string effort_id;
    for (const auto& [id, pending] : peer.wire().pending_controls)
        if (pending.kind == PendingControl::Kind::ApplyFlagSettings) effort_id = id;
    peer.line(R"({"type":"control_response","response":{"subtype":"success","request_id":")" + effort_id +
              R"(","response":{}}})");
    // The level counts as reported once the CLI has confirmed it, and the option shown to the user
    // follows it.
    EXPECT_EQ(peer.c.reported_effort, "high");
    const auto effort = std::find_if(peer.c.config_options.begin(), peer.c.config_options.end(),
                                     [](const ConfigOption& o) { return o.id == "effort"; });
    ASSERT_NE(effort, peer.c.config_options.end());
    EXPECT_EQ(effort->current, "high");
    EXPECT_EQ(peer.c.display.recent_activity.back(), "Effort \u00b7 high");
}

TEST(ClaudeSettings, APermissionModeChangeAwaitsItsControlResponse) {
    // What refuses a mode change before anything is written: a running turn, a mode that is not
    // advertised, and an earlier change still waiting.
    struct Case {
        std::string mode;
        bool busy;
        bool pending;
        std::string error;
    } refusals[] = {
        {"plan", true, false, "Wait for the active turn to finish before changing mode"},
        {"bypassPermissions", false, false, "Mode is not advertised by this provider"},
        {"plan", false, true, "A mode change is already awaiting provider acknowledgement"},
    };
    for (const Case& k : refusals) {
        ClaudeWirePeer peer;
        peer.ready();
        peer.c.modes = claude_permission_modes();
        peer.c.busy = k.busy;
        if (k.pending) {
            peer.c.pending_settings["mode"] = "acceptEdits";
        }
        EXPECT_EQ(set_claude_session_mode(peer.c, k.mode).error(), k.error);
        EXPECT_TRUE(peer.sent().empty());
    }
    {
        ClaudeWirePeer peer;
        peer.ready();
        // A permission mode belongs to a session, so without a session id the change is refused.
        peer.c.session_id.reset();
        EXPECT_EQ(set_claude_session_mode(peer.c, "plan").error(), "No active session");
    }
    // The same request answered both ways, to show that the mode moves with a success and stays
    // where it was after an error.
    for (const bool refused : {false, true}) {
        ClaudeWirePeer peer;
        peer.ready();
        peer.c.modes = claude_permission_modes();
        peer.c.setting_error = "earlier";
        peer.c.current_mode = "default";
        ASSERT_TRUE(set_claude_session_mode(peer.c, "plan").ok());
        EXPECT_EQ(peer.c.setting_error, "");
        // Until the reply comes, the wanted mode is held here and current_mode keeps the old
        // value.
        EXPECT_EQ(peer.c.pending_settings.at("mode"), "plan");
        const std::vector<std::string> sent = peer.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_NE(sent[0].find(R"("request":{"mode":"plan","subtype":"set_permission_mode"})"), std::string::npos)
            << sent[0];
        std::string id;
        for (const auto& [key, pending] : peer.wire().pending_controls)
            if (pending.kind == PendingControl::Kind::SetPermissionMode) id = key;
        ASSERT_FALSE(id.empty());
        peer.line(refused ? R"({"type":"control_response","response":{"subtype":"error","request_id":")" + id +
                                R"(","error":"not now"}})"
                          : R"({"type":"control_response","response":{"subtype":"success","request_id":")" + id +
                                R"(","response":{}}})");
        EXPECT_TRUE(peer.c.pending_settings.empty());
        EXPECT_EQ(peer.c.current_mode, refused ? "default" : "plan");
        EXPECT_EQ(peer.c.setting_error, refused ? "not now" : "");
        if (!refused) {
            EXPECT_EQ(peer.c.display.recent_activity.back(), "Mode \u00b7 plan");
        }
    }
}

TEST(ClaudeTaskRequests, TheirAnswersAreNotedAndARefusalIsTheSettingError) {
    ClaudeWirePeer peer;
    peer.ready();
    // The status is left at its default, which the stop request accepts as running.
    ProviderTask running;
    running.id = "task-1";
    running.description = "Run the tests";
    peer.c.tasks = {running};
    ASSERT_TRUE(stop_claude_task(peer.c, "task-1").ok());
    ASSERT_TRUE(background_claude_task(peer.c, std::nullopt).ok());
    // Maps each stored label to its request id, so that the replies can be sent in an order of the
    // test's choosing.
    std::map<std::string, std::string> by_label;
    for (const auto& [id, pending] : peer.wire().pending_controls)
        if (pending.kind == PendingControl::Kind::TaskAction) by_label[pending.data] = id;
    ASSERT_EQ(by_label.size(), 2u);
    peer.line(R"({"type":"control_response","response":{"subtype":"success","request_id":")" +
              by_label["Background \u00b7 every foreground task"] + R"(","response":{}}})");
    EXPECT_EQ(peer.c.display.recent_activity.back(), "Background \u00b7 every foreground task \u00b7 acknowledged");
    // A refusal shows in two places: setting_error has the label, a colon and the CLI's text, and
    // the activity list records the same event.
    peer.line(R"({"type":"control_response","response":{"subtype":"error","request_id":")" +
              by_label["Stop \u00b7 Run the tests"] + R"(","error":"no such task"}})");
    EXPECT_EQ(peer.c.setting_error, "Stop \u00b7 Run the tests: no such task");
    EXPECT_EQ(peer.c.display.recent_activity.back(), "Stop \u00b7 Run the tests \u00b7 refused \u00b7 no such task");
}

// Sends one prompt that fails and one that succeeds from the same state, to separate what a prompt
// changes before the write from what it changes after.
TEST(ClaudePrompt, TakesItsNumberBeforeTheSendAndKeepsOnlyRunningTasks) {
    ClaudeWirePeer p;
    p.ready();
    ProviderTask running;
    running.id = "t-run";
    running.status = TaskStatus::Running;
    ProviderTask done = running;
    done.id = "t-done";
    done.status = TaskStatus::Completed;
    ProviderTask failed = running;
    failed.id = "t-failed";
    failed.status = TaskStatus::Failed;
    p.c.tasks = {running, done, failed};
    p.c.queued_user_messages.push_back({"quarryden-steer-9", "old", "started"});
    p.c.setting_error = "refused";
    // Makes the write fail without ending the stream, and can be undone for the second attempt.
    p.c.process.exited = true;
    const std::uint64_t first = p.c.turn_counter;
    EXPECT_EQ(send_claude_prompt(p.c, "hello").error(), "Provider process has exited");
    EXPECT_EQ(p.c.turn_counter, first + 1) << "a failed send still uses up its number";
    // A failed send leaves the conversation as it was apart from the counter: it is not busy, and
    // finished tasks and queued messages remain.
    EXPECT_FALSE(p.c.busy);
    EXPECT_EQ(p.c.tasks.size(), 3u);
    p.c.process.exited = false;
    auto sent = send_claude_prompt(p.c, "hello");
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_EQ(*sent, first + 1);
    // A successful prompt starts a new view: finished and failed tasks go, a running one stays
    // because it can still report, and messages left from the turn before are dropped.
    ASSERT_EQ(p.c.tasks.size(), 1u);
    EXPECT_EQ(p.c.tasks[0].id, "t-run");
    EXPECT_TRUE(p.c.queued_user_messages.empty());
    EXPECT_EQ(p.c.setting_error, "");
}

TEST(ClaudePrompt, TheTurnCarriesTheSendersOriginAndDelivery) {
    struct Case {
        std::uint8_t origin;
        DeliveryRef delivery;
    };
    // One prompt without a delivery and one with delivery 7, so that a value fixed in the code
    // would fail in one of the two.
    for (const Case& k : {Case{0, DeliveryRef::undelivered()}, Case{2, DeliveryRef::delivery(7)}}) {
        ClaudeWirePeer p;
        p.ready();
        auto sent = send_claude_prompt(p.c, "work", k.origin, k.delivery);
        ASSERT_TRUE(sent.ok()) << sent.error();
        EXPECT_EQ(p.c.active_turn, std::optional<ActiveTurn>(ActiveTurn{k.delivery, *sent, k.origin}));
        p.entries();
        p.line(R"({"type":"result","subtype":"success","is_error":false,"result":"done"})");
        auto ended = p.entries();
        ASSERT_FALSE(ended.empty());
        const auto* end = std::get_if<event::TurnEnded>(&ended.back().event);
        ASSERT_TRUE(end);
        // Origin and delivery are read back from the turn end. The sender can thus match the
        // outcome to its request without keeping the turn number.
        EXPECT_EQ(end->origin, k.origin);
        EXPECT_EQ(end->delivery, k.delivery);
        EXPECT_EQ(ended.back().turn, std::optional<std::uint64_t>(*sent));
    }
}

TEST(ClaudeQueuedMessage, RefusalsInTheirOrder) {
    enum class State { NotReady, Idle, Blocked, Running };
    struct Case {
        State state;
        std::string text;
        std::size_t queued;
        std::string error;
    } cases[] = {
        {State::NotReady, "go on", 0, "The conversation cannot take a message right now"},
        {State::Idle, "go on", 0, "No turn is running; send it as a prompt"},
        {State::Blocked, "go on", 0, "The conversation cannot take a message right now"},
        {State::Running, " \n\t", 0, "Enter a message up to 64 KiB"},
        {State::Running, std::string(65537, 'a'), 0, "Enter a message up to 64 KiB"},
        {State::Running, "go on", 8, "Too many messages are waiting; let Claude read them first"},
        {State::Blocked, std::string(65537, 'a'), 8, "The conversation cannot take a message right now"},
    };
    for (const Case& k : cases) {
        ClaudeWirePeer p;
        p.ready();
        // NotReady and Blocked also get a running turn first. Their refusal then comes from the
        // flag set afterwards and not from a missing turn.
        if (k.state != State::Idle) {
            ASSERT_TRUE(send_claude_prompt(p.c, "work").ok());
        }
        if (k.state == State::NotReady) p.c.initialized = false;
        if (k.state == State::Blocked) p.c.display.fatal_error = "lost";
        for (std::size_t i = 0; i < k.queued; ++i) {
            p.c.queued_user_messages.push_back({"u" + std::to_string(i), "m", "queued"});
        }
        p.sent();
        // The number must be unchanged after a refusal. Message uuids and control ids share this
        // counter, and a refused message takes no number from it.
        const std::uint64_t next_id = p.c.wire.next_control_id;
        auto queued = queue_claude_message(p.c, k.text);
        ASSERT_FALSE(queued.ok()) << k.text.size();
        EXPECT_EQ(queued.error(), k.error) << k.text.size();
        EXPECT_TRUE(p.sent().empty());
        EXPECT_EQ(p.c.wire.next_control_id, next_id);
        EXPECT_EQ(p.c.queued_user_messages.size(), k.queued);
    }
}

TEST(ClaudeQueuedMessage, WrittenIntoTheTurnWithUuidsCountingWithControlIds) {
    ClaudeWirePeer p;
    p.ready();
    auto turn = send_claude_prompt(p.c, "work");
    ASSERT_TRUE(turn.ok());
    p.sent();
    const std::uint64_t id = p.c.wire.next_control_id;
    // Exactly 64 KiB, the largest text that is accepted.
    auto queued = queue_claude_message(p.c, std::string(65536, 'x'));
    ASSERT_TRUE(queued.ok()) << queued.error();
    // Returns the number of the turn that the message was written into, not a new one.
    EXPECT_EQ(*queued, std::optional<std::uint64_t>(*turn));
    std::vector<std::string> written = p.sent();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_NE(written[0].find("\"uuid\":\"quarryden-steer-" + std::to_string(id) + "\""), std::string::npos);
    EXPECT_EQ(p.c.display.recent_activity.back(), "Message queued for the running turn");
    ASSERT_TRUE(interrupt_claude_turn(p.c).ok());  // a control request takes the next number
    EXPECT_NE(p.sent()[0].find("\"request_id\":\"quarryden-" + std::to_string(id + 1) + "\""), std::string::npos);
    // Cleared by hand, because no result line arrives here to end the turn and reset the flag.
    p.c.wire.interrupt_requested = false;
    // One message is waiting already, so 7 more reach the limit of 8. With the interrupt at id +
    // 1, these take id + 2 to id + 8.
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(queue_claude_message(p.c, "more").ok());
    EXPECT_EQ(p.c.queued_user_messages.back().uuid, "quarryden-steer-" + std::to_string(id + 8));
    EXPECT_EQ(queue_claude_message(p.c, "ninth").error(), "Too many messages are waiting; let Claude read them first");
    EXPECT_EQ(p.c.queued_user_messages.size(), 8u);
    // Without a recorded turn, but still busy. The message is accepted, and the empty result tells
    // the caller that no turn number can be given for it.
    p.c.active_turn.reset();
    p.c.queued_user_messages.clear();
    auto unrecorded = queue_claude_message(p.c, "still busy");
    ASSERT_TRUE(unrecorded.ok());
    EXPECT_FALSE(*unrecorded);
}

TEST(ClaudeWireLines, PluginLineCountsTheWholeArrayAndListsUpToEightNames) {
    // `count` plugins, every third one without a name when `unnamed`.
    auto plugins = [](int count, bool unnamed) {
        std::string text = "[";
        for (int i = 0; i < count; ++i) {
            if (i) text += ",";
            text += unnamed && i % 3 == 2 ? R"({"version":"1"})" : R"({"name":"p)" + std::to_string(i) + R"("})";
        }
        return text + "]";
    };
    struct Case {
        std::string plugins;
        std::string line;
    };
    // The count is the length of the array, with or without names: of 10 plugins, numbers 2, 5 and
    // 8 have none, which leaves 7 to list. Of 12 names the first 8 are shown, with no mark for the
    // rest. An empty name is still a name, hence the leading comma in the last case.
    const Case cases[] = {
        {plugins(10, true), "Plugins · 10 loaded · p0, p1, p3, p4, p6, p7, p9"},
        {plugins(12, false), "Plugins · 12 loaded · p0, p1, p2, p3, p4, p5, p6, p7"},
        {R"([{"name":""},{"name":"b"}])", "Plugins · 2 loaded · , b"},
    };
    for (const auto& k : cases) {
        ClaudeWirePeer p;
        p.ready();
        p.line(R"({"type":"system","subtype":"init","session_id":"sess-1","plugins":)" + k.plugins + "}");
        EXPECT_EQ(p.c.display.recent_activity, std::deque<std::string>{k.line}) << k.plugins;
    }
    // An empty array leaves no line at all, rather than one saying that 0 were loaded.
    ClaudeWirePeer empty;
    empty.ready();
    empty.line(R"({"type":"system","subtype":"init","session_id":"sess-1","plugins":[]})");
    EXPECT_TRUE(empty.c.display.recent_activity.empty());
}

TEST(ClaudeWireLines, ListBuildersKeepStringMembersInOrder) {
    // An element whose member is missing or not a string is left out without a gap. A value that
    // is not an array gives an empty list, even if it is an object with a fitting name.
    EXPECT_EQ(collect_plugin_names(test::parse_json(R"([{"name":"a"},{"name":1},{},{"name":"b"}])")),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(collect_plugin_names(test::parse_json(R"({"name":"a"})")).empty());
    EXPECT_EQ(collect_task_ids(test::parse_json(R"([{"task_id":"t1"},{"task_id":2},{"id":"x"},{"task_id":"t3"}])")),
              (std::vector<std::string>{"t1", "t3"}));
    EXPECT_TRUE(collect_task_ids(test::parse_json(R"("t1")")).empty());
}

}  // namespace
}  // namespace vantoril::agents
