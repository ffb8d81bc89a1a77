// ACP lines the reader had to skip: the agent is never left waiting for an
// answer to a request whose id could be read, and a lost reply completes its
// request as failed.
#include <gtest/gtest.h>

#include "acp_channel_peer.h"
#include "agents/acp/acp_conversation.h"
#include "json/writer.h"
#include "support/json_text.h"

namespace vantoril::agents {
namespace {

using providers::Channel;
using providers::ProviderFrame;

// Puts descriptions of discarded lines into a conversation's incoming channel and checks what it
// writes back, shows and still has pending. The constructor drains what the start wrote, lose()
// delivers one discarded frame and lets the conversation process it, and sent() takes what was
// written since the last call. Request ids count up from 1: initialize is 1, session/new is 2 and
// the first prompt is 3, and the literal ids in the tests rely on that order. What is lost decides
// the result: a request with an id is answered, a reply fails its request, a named notification is
// only reported, and a line that cannot be placed ends a running turn.
struct Agent : testing::AcpChannelPeer {
    Agent() : AcpChannelPeer(AcpProvider::OpenCode, {}, 32, 64) { sent(); }
    // A line over the limit, read to its end, unless it was cut.
    static providers::DiscardedFrame prepared(providers::DiscardedFrame frame, bool complete = true) {
        // The size fields are the same for each frame, so cases differ only in the fields a test
        // sets and in complete.
        frame.bytes = 40;
        frame.limit = 33554432;
        frame.within_limit = true;
        frame.complete = complete;
        return frame;
    }
    // ASSERT_TRUE returns from this helper only: after a failed send the calling test goes on with
    // its own checks.
    void lose(const providers::DiscardedFrame& frame, bool complete = true) {
        ASSERT_TRUE(agent.try_send(prepared(frame, complete)));
        run_acp_conversation(c);
    }
    // Ready, with turn 1 running as request 3.
    void turn() {
        // The session must exist before the prompt. The output and the display entries are emptied
        // at the end, so the entry counts in the tests cover just what the lost frame caused.
        ready();
        ASSERT_TRUE(send_acp_prompt_text(c, "go").ok());
        sent();
        c.display.entries.take();
    }
};

// Compared in full, both with fatal_error and with the error of a prompt refused in that state.
constexpr std::string_view kAcpGivenUp =
    "A frame was lost while a turn was running. Quarryden cancelled that turn and is waiting for the provider to "
    "confirm; no new prompt can be sent until then, or press Stop.";
constexpr std::string_view kAcpCancel = R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"s1"}})";

// has_method stays true even for nullopt, which stands for a line that had a method whose name
// could not be read.
providers::DiscardedFrame acp_lost_notification(std::optional<std::string> method) {
    providers::DiscardedFrame f;
    f.has_method = true;
    f.method = std::move(method);
    return f;
}

// Builds the expected text from the same prepared fields that lose() sends, so it fits frames lost
// with complete left at true.
std::string acp_lost_diagnostic(const providers::DiscardedFrame& f) {
    return providers::describe_discarded_provider_frame(Agent::prepared(f), true);
}

TEST(AcpLostFrames, ALostRequestIsAnsweredAndNothingIsQueued) {
    struct Case {
        std::string_view name;
        std::optional<std::string> method;
        providers::FrameId id;
        std::string_view reply;
    };
    // A permission request gets an ordinary result with the outcome "cancelled", while another
    // method gets a JSON-RPC error. The cases also cover both kinds of id, the number 12 and the
    // text "w1".
    const Case cases[] = {
        {"a permission request", "session/request_permission", {providers::FrameId::Kind::Number, 12, ""},
         R"({"id":12,"jsonrpc":"2.0","result":{"outcome":{"outcome":"cancelled"}}})"},
        {"another method", "fs/read_text_file", {providers::FrameId::Kind::Text, 0, "w1"}, R"("code":-32700)"},
    };
    for (const auto& with : cases) {
        SCOPED_TRACE(with.name);
        Agent a;
        providers::DiscardedFrame frame;
        frame.method = with.method;
        frame.has_method = true;
        frame.id = with.id;
        a.lose(frame);
        auto sent = a.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_NE(sent[0].find(with.reply), std::string::npos) << sent[0];
        // The fragment expected for this case holds only the error code, so the id is checked
        // here; the quotes show that it goes back as a string, not as a number.
        if (with.id.kind == providers::FrameId::Kind::Text) {
            EXPECT_NE(sent[0].find(R"("id":"w1")"), std::string::npos);
        }
        // The agent already has its answer, so no permission may be left for the person to decide.
        // The loss is reported in last_error, and fatal_error stays empty.
        EXPECT_TRUE(a.c.display.pending_permissions.empty());
        EXPECT_FALSE(a.c.display.last_error.empty());
        EXPECT_TRUE(a.c.display.fatal_error.empty());
    }
}

TEST(AcpLostFrames, ALostReplyFailsItsRequest) {
    Agent a;
    ASSERT_FALSE(a.c.pending_requests.empty());  // initialize
    const std::uint64_t id = a.c.pending_requests.begin()->first;
    providers::DiscardedFrame frame;
    // A result together with an id, and no method, marks the frame as a reply.
    frame.id = {providers::FrameId::Kind::Number, id, ""};
    frame.has_result = true;
    a.lose(frame);
    EXPECT_FALSE(a.c.pending_requests.contains(id));
    EXPECT_FALSE(a.c.display.last_error.empty());
    // A reply whose id matches nothing: only the notice.
    frame.id.number = 999;
    a.lose(frame);
    EXPECT_TRUE(a.sent().empty());
}

TEST(AcpLostFrames, ANotificationWithItsMethodOnlyTellsTheUser) {
    Agent a;
    a.turn();
    // The method is known and there is no id, so the agent expects no answer and the turn can go
    // on.
    a.lose(acp_lost_notification("session/update"));
    auto entries = a.c.display.entries.take();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<event::Notice>(entries[0].event));
    EXPECT_EQ(entries[0].turn, std::optional<std::uint64_t>(1));
    EXPECT_TRUE(a.sent().empty());
    EXPECT_TRUE(a.c.active_turn);
    EXPECT_TRUE(a.c.busy);
    EXPECT_TRUE(a.c.display.fatal_error.empty());
}

TEST(AcpLostFrames, AnUnreadableLineGivesTheTurnUpUntilTheAgentAnswers) {
    providers::DiscardedFrame unreadable_id = acp_lost_notification("fs/read_text_file");
    // A method with an unreadable id: an answer is owed but cannot be addressed, unlike the
    // requests answered above.
    unreadable_id.id.kind = providers::FrameId::Kind::Unreadable;
    struct Case {
        std::string_view name;
        providers::DiscardedFrame frame;
        bool complete;
    };
    // The first two frames are equal and differ only in complete; both must give the turn up.
    const Case cases[] = {
        {"a cut line", acp_lost_notification(std::nullopt), false},
        {"a notification without its method", acp_lost_notification(std::nullopt), true},
        {"a request without its id", unreadable_id, true},
        {"neither request, notification nor reply", providers::DiscardedFrame{}, true},
    };
    for (const Case& with : cases) {
        SCOPED_TRACE(with.name);
        Agent a;
        a.turn();
        a.lose(with.frame, with.complete);
        // The cancel goes out once, and the display gets the notice before the end of the turn.
        EXPECT_EQ(a.sent(), std::vector<std::string>{std::string(kAcpCancel)});
        auto entries = a.c.display.entries.take();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<event::Notice>(entries[0].event));
        const auto* ended = std::get_if<event::TurnEnded>(&entries[1].event);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->outcome, TurnOutcome::Lost);
        EXPECT_EQ(a.c.display.fatal_error, kAcpGivenUp);
        EXPECT_EQ(a.c.display.fatal_error.size(), 169u);
        // busy is already false here, so it is fatal_error that makes the next prompt fail.
        EXPECT_FALSE(a.c.busy);
        EXPECT_EQ(send_acp_prompt_text(a.c, "next").error(), kAcpGivenUp);
        // The agent's late answer to the prompt frees the conversation.
        a.frame(R"({"jsonrpc":"2.0","id":3,"result":{"stopReason":"cancelled"}})");
        // Id 3 must still be recognised after its turn has ended as lost, because its answer is
        // what clears fatal_error and lets prompts through again.
        EXPECT_TRUE(a.c.display.fatal_error.empty());
        EXPECT_TRUE(send_acp_prompt_text(a.c, "next").ok());
    }
}

TEST(AcpLostFrames, AnUnreadableLineWithoutATurnBlocksNothing) {
    Agent a;
    a.ready();
    // The same cut line as above, but with no turn to cancel: nothing is written and the next
    // prompt is accepted.
    a.lose(acp_lost_notification(std::nullopt), false);
    EXPECT_TRUE(a.sent().empty());
    EXPECT_TRUE(a.c.display.fatal_error.empty());
    EXPECT_FALSE(a.c.display.last_error.empty());
    EXPECT_TRUE(send_acp_prompt_text(a.c, "go").ok());

    // While the session is being created it stays pending.
    Agent b;
    // Driven by hand instead of with ready(), to stop between session/new and its answer. The lost
    // frame must leave request 2 pending, or the answer below could not set the session id.
    b.frame(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":1}})");
    ASSERT_TRUE(create_acp_session(b.c).ok());
    b.lose(providers::DiscardedFrame{});
    EXPECT_TRUE(b.c.busy);
    EXPECT_TRUE(b.c.display.fatal_error.empty());
    b.frame(R"({"jsonrpc":"2.0","id":2,"result":{"sessionId":"s1"}})");
    EXPECT_EQ(b.c.session_id, std::optional<std::string>("s1"));
    EXPECT_FALSE(b.c.busy);
}

TEST(AcpLostFrames, ALostReplyToSessionNewFailsIt) {
    Agent a;
    a.frame(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":1}})");
    ASSERT_TRUE(create_acp_session(a.c).ok());
    // Drains session/new, so the last check sees only what the lost reply caused.
    a.sent();
    providers::DiscardedFrame reply;
    reply.id = {providers::FrameId::Kind::Number, 2, ""};
    reply.has_result = true;
    a.lose(reply);
    EXPECT_EQ(a.c.display.last_error, acp_lost_diagnostic(reply));
    // Without this reset the conversation would wait for an answer that cannot come any more.
    EXPECT_FALSE(a.c.busy);
    EXPECT_FALSE(a.c.session_id);
    EXPECT_FALSE(a.c.pending_requests.contains(2));
    EXPECT_TRUE(a.sent().empty());
}

TEST(AcpLostFrames, ALostReplyToThePromptEndsTheTurnAsLost) {
    Agent a;
    a.turn();
    providers::DiscardedFrame reply;
    // Id 3 is the prompt, so the lost line is known to be its answer. The agent is done with the
    // turn: it ends as lost, with no cancel to send and no later answer to wait for.
    reply.id = {providers::FrameId::Kind::Number, 3, ""};
    reply.has_result = true;
    a.lose(reply);
    auto entries = a.c.display.entries.take();
    ASSERT_EQ(entries.size(), 2u);
    const auto* ended = std::get_if<event::TurnEnded>(&entries[1].event);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->outcome, TurnOutcome::Lost);
    EXPECT_EQ(entries[1].turn, std::optional<std::uint64_t>(1));
    EXPECT_TRUE(a.sent().empty()) << "no session/cancel";
    EXPECT_TRUE(a.c.display.fatal_error.empty());
    EXPECT_FALSE(a.c.pending_requests.contains(3));
    EXPECT_FALSE(a.c.busy);
    EXPECT_TRUE(send_acp_prompt_text(a.c, "next").ok());
}

TEST(AcpLostFrames, TheNoticeIsRedacted) {
    // Built without Agent, because the text to be hidden has to be handed to over_channels when
    // the process is made.
    auto [out_tx, out_rx] = Channel<json::Value>::make(32);
    auto [in_tx, in_rx] = Channel<ProviderFrame>::make(8);
    auto started = start_acp_conversation_with(
        providers::ProviderProcess::over_channels(std::move(out_tx), std::move(in_rx), {"hunter2-secret"}),
        "/project", AcpProvider::OpenCode, {});
    ASSERT_TRUE(started.ok());
    // The secret sits in the method name, which comes from the lost line itself.
    providers::DiscardedFrame f = acp_lost_notification("hunter2-secret/update");
    f.complete = true;
    f.within_limit = true;
    ASSERT_TRUE(in_tx.try_send(f));
    run_acp_conversation(*started);
    // Needed before the search: an empty last_error would pass the next check without showing
    // anything.
    EXPECT_FALSE(started->display.last_error.empty());
    EXPECT_EQ(started->display.last_error.find("hunter2-secret"), std::string::npos) << started->display.last_error;
}

}  // namespace
}  // namespace vantoril::agents
