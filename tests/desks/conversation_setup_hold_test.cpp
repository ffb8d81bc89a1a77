// A Codex agent that the person starts from the add-agent menu waits at its
// setup form: the frame upkeep creates no conversation until "Create
// conversation" is chosen there, with the coordination choice it carries.
#include <gtest/gtest.h>

#include <string>

#include "agents/codex/codex_session.h"
#include "desks/agent_client.h"
#include "desks/agent_sessions.h"
#include "desks/conversation_sessions.h"
#include "desks/desk_board.h"
#include "json/value.h"
#include "json/writer.h"
#include "support/json_text.h"

namespace vantoril::window {
namespace {

// One Codex desk over channels, its app-server initialised and no thread yet.
struct HeldCodexDesk {
    // Holds the single agent once the constructor succeeds, and stays empty if the session could
    // not be opened.
    DeskBoard board;
    // Receives what the desk writes to its app-server. Reading takes a message out, so each one
    // can be seen only once.
    providers::Channel<json::Value>::Receiver written;
    // Sends to the desk what an app-server would reply.
    providers::Channel<providers::ProviderFrame>::Sender frames;

    // The provider goes into the facts only; the client is a Codex one in either case. A desk of
    // another provider therefore differs in nothing but the fact that the hold looks at.
    explicit HeldCodexDesk(providers::ProviderCli provider = providers::ProviderCli::Codex) {
        AgentSession s;
        s.facts.name = "Codex 7";
        s.facts.agent_id = 7;
        s.facts.desk = DeskId{41};
        s.facts.provider = provider;
        s.state = std::make_unique<AgentSessionState>();
        s.state->setup_pending = true;  // as a start leaves it
        auto [out_tx, out_rx] = providers::Channel<json::Value>::make(64);
        auto [in_tx, in_rx] = providers::Channel<providers::ProviderFrame>::make(64);
        written = std::move(out_rx);
        frames = std::move(in_tx);
        auto opened = agents::open_codex_session(
            providers::ProviderProcess::over_channels(std::move(out_tx), std::move(in_rx)), "/project", {}, {});
        EXPECT_TRUE(opened) << opened.error();
        // Leaves the board without an agent, and desk() would then index an empty list; this is
        // why tests check the size first.
        if (!opened) return;
        agents::CodexSession& codex = **opened;
        // Answers request 1, the first one the opened session wrote. The reply only sits in the
        // channel until the poll below reads it and makes the session ready.
        EXPECT_TRUE(frames.try_send(vantoril::test::parse_json(R"({"id":1,"result":{"userAgent":"x"}})")));
        agents::poll_codex_session(codex);
        s.state->client = make_codex_client(std::move(*opened));
        board.agents.push_back(std::move(s));
        // Throws away the messages of the opening exchange, so the helpers below see only what the
        // test itself causes.
        while (written.try_receive()) {
        }
    }
    AgentSession& desk() { return board.agents[0]; }
    // The id and params of the first request of `method` written since the last look.
    std::optional<std::pair<json::Value, json::Value>> request_of(std::string_view method) {
        // Empties the channel to the end, also after a match. Messages of other methods are lost
        // with it, so a test has to look for requests in the order it expects them.
        std::optional<std::pair<json::Value, json::Value>> found;
        while (auto message = written.try_receive()) {
            // Once a match is found, the rest is read and dropped; the first request wins.
            if (!message->is_object() || found) continue;
            const json::Object& o = message->as_object();
            const json::Value* m = o.find("method");
            if (!m || !m->is_string() || m->as_string() != method) continue;
            const json::Value* id = o.find("id");
            const json::Value* params = o.find("params");
            // A missing id or params becomes a JSON null, so the caller always gets a pair.
            found = std::pair(id ? *id : json::Value(), params ? *params : json::Value());
        }
        return found;
    }
    // Whether the desk asked its app-server for a new thread since the last look.
    bool asked_for_thread() {
        // Drains the channel as request_of does: a thread request seen here cannot be found again
        // by the other helper.
        bool asked = false;
        while (auto message = written.try_receive())
            if (message->is_object())
                if (const json::Value* method = message->as_object().find("method"))
                    asked = asked || (method->is_string() && method->as_string() == "thread/start");
        return asked;
    }
};

TEST(ConversationSetupHold, ANewCodexAgentOfTheMenuWaitsForCreateConversationWithItsCoordinationChoice) {
    HeldCodexDesk d;
    ASSERT_EQ(d.board.agents.size(), 1u);
    // The client could create a thread right away, so its absence below is due to the hold and not
    // to an unfinished start.
    ASSERT_TRUE(d.desk().state->client->ready());
    // 7 is the agent id the constructor gave the desk; the hold finds its agent by that id.
    hold_for_conversation_setup(d.board, 7);
    for (int frame = 0; frame < 3; ++frame) upkeep_agent_conversation(d.desk());
    EXPECT_FALSE(d.asked_for_thread()) << "no conversation before the setup form's choice";
    EXPECT_FALSE(d.desk().state->coordination);

    // The two choices differ, true and false, and coordination was off until now, so the last
    // check can only pass through the value carried here.
    ProviderSessionAction create{ProviderSessionAction::Kind::Create};
    create.coordination = true;
    create.allow_edits = false;
    ASSERT_TRUE(apply_provider_session_action(d.desk(), create));
    EXPECT_TRUE(d.asked_for_thread());
    EXPECT_TRUE(d.desk().state->coordination) << "the form's choice turns the coordination tools on";
}

// Enter in the composer during setup: the first message creates the
// conversation with the form's current choices, waits for the thread and then
// goes out as the first turn.
TEST(ConversationSetupHold, TheFirstMessageCreatesTheConversationWithTheFormsChoicesAndIsSent) {
    HeldCodexDesk d;
    ASSERT_EQ(d.board.agents.size(), 1u);
    hold_for_conversation_setup(d.board, 7);
    AgentSessionState& s = *d.desk().state;
    // These three go together during setup: no instruction can be taken yet, the form is waiting,
    // and still the composer may send, because sending is what creates the conversation.
    EXPECT_FALSE(conversation_can_take_instructions(s));
    EXPECT_TRUE(conversation_awaits_setup(s));
    EXPECT_TRUE(composer_can_send(s)) << "the composer takes the first message";
    // Seeding comes before the two choices, so it cannot overwrite them.
    seed_setup_form(s);
    s.inspector.setup_allow_edits = true;
    s.inspector.setup_coordination = true;

    // Only asks for the conversation. The text is handed over separately in pending_instruction,
    // where it stays until the thread exists.
    ASSERT_TRUE(create_conversation_for_message(s));
    s.pending_instruction = "Paint the hull";
    // Kept for its id, which the reply further down must repeat.
    const auto thread = d.request_of("thread/start");
    ASSERT_TRUE(thread) << "the message asked for the conversation";
    EXPECT_TRUE(s.allow_edits);
    EXPECT_TRUE(s.coordination) << "the form's choices hold for the conversation";
    EXPECT_FALSE(conversation_awaits_setup(s)) << "no second conversation while the first is created";
    // The request is already under way, so a second Enter is refused instead of starting another
    // thread.
    EXPECT_FALSE(create_conversation_for_message(s));

    // Until the thread exists the message waits; then it is the first turn.
    dispatch_pending_instruction(d.desk());
    // Dispatching too early must neither send nor lose the text: it stays in place for the next
    // attempt.
    EXPECT_EQ(s.pending_instruction, "Paint the hull");
    EXPECT_FALSE(d.request_of("turn/start"));
    // Built with the id taken from the request, so the session can match the reply whatever number
    // it chose.
    ASSERT_TRUE(d.frames.try_send(vantoril::test::parse_json(
        R"({"id":)" + json::write_compact(thread->first) + R"(,"result":{"thread":{"id":"thread-1"}}})")));
    // Polling reads the reply before upkeep acts on it. Three frames are the limit, so a
    // conversation that never opens fails the check below instead of hanging.
    for (int frame = 0; frame < 3 && !s.client->conversation_open(); ++frame) {
        s.client->poll();
        upkeep_agent_conversation(d.desk());
    }
    ASSERT_TRUE(s.client->conversation_open());
    dispatch_pending_instruction(d.desk());
    const auto turn = d.request_of("turn/start");
    ASSERT_TRUE(turn) << "the message went out once the conversation existed";
    EXPECT_NE(json::write_compact(turn->second).find("Paint the hull"), std::string::npos);
    // Cleared once sent, so a later dispatch cannot send the same message twice.
    EXPECT_FALSE(s.pending_instruction);
    EXPECT_FALSE(composer_can_send(s) && conversation_awaits_setup(s));
}

// Each case adds one condition to a held desk that would otherwise accept the first message, and
// all three functions must then agree to refuse it.
TEST(ConversationSetupHold, OnlyAReadyClientWithoutAConversationTakesTheFirstMessageAsSetup) {
    struct Case {
        const char* what;
        void (*arrange)(AgentSessionState&);
    };
    const Case cases[] = {
        {"a saved conversation to resume", [](AgentSessionState& s) { s.resume_target = "thread-old"; }},
        {"a conversation the start creates itself", [](AgentSessionState& s) { s.setup_pending = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldCodexDesk d;
        hold_for_conversation_setup(d.board, 7);
        // Has to follow the hold, which clears setup_pending: arranged earlier, the second case
        // would be undone before the checks.
        c.arrange(*d.desk().state);
        EXPECT_FALSE(conversation_awaits_setup(*d.desk().state));
        EXPECT_FALSE(composer_can_send(*d.desk().state));
        EXPECT_FALSE(create_conversation_for_message(*d.desk().state));
        EXPECT_FALSE(d.asked_for_thread());
    }
}

TEST(ConversationSetupHold, OtherStartsCreateTheirConversationAtOnce) {
    struct Case {
        const char* what;
        providers::ProviderCli provider;
        void (*arrange)(AgentSessionState&);
        // The agent id to hold: 7 is the desk's own, 8 belongs to no agent on this board, and 0
        // means that no hold is asked for.
        std::uint64_t held;
    };
    const Case cases[] = {
        {"a Codex agent that is not held", providers::ProviderCli::Codex, [](AgentSessionState&) {}, 0},
        {"a Codex agent with a first prompt (a launch's task)", providers::ProviderCli::Codex,
         [](AgentSessionState& s) { s.pending_prompt = "Paint the hull"; }, 7},
        {"another agent's identity", providers::ProviderCli::Codex, [](AgentSessionState&) {}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldCodexDesk d(c.provider);
        ASSERT_EQ(d.board.agents.size(), 1u);
        // Here the arrangement comes before the hold, because the hold has to find the first
        // prompt already waiting in order to leave the agent alone.
        c.arrange(*d.desk().state);
        if (c.held) hold_for_conversation_setup(d.board, c.held);
        // A single frame is enough: an agent that is not held asks for its thread in the first
        // upkeep.
        upkeep_agent_conversation(d.desk());
        EXPECT_TRUE(d.asked_for_thread());
    }
}

TEST(ConversationSetupHold, OnlyCodexAgentsWithoutASavedConversationAreHeld) {
    // The setup form is Codex's: an agent of another provider keeps its start.
    HeldCodexDesk claude(providers::ProviderCli::ClaudeCode);
    hold_for_conversation_setup(claude.board, 7);
    // Still true means that the hold left the agent alone and its next upkeep may create the
    // conversation by itself.
    EXPECT_TRUE(claude.desk().state->setup_pending);
    HeldCodexDesk resuming;
    // Set before the hold, which looks for a saved conversation at the moment it is called.
    resuming.desk().state->resume_target = "thread-old";
    hold_for_conversation_setup(resuming.board, 7);
    EXPECT_TRUE(resuming.desk().state->setup_pending);
    // The counterpart to the two above: the same call does clear the flag for a plain Codex agent,
    // so they did not pass merely because the hold had no effect.
    HeldCodexDesk fresh;
    hold_for_conversation_setup(fresh.board, 7);
    EXPECT_FALSE(fresh.desk().state->setup_pending);
}

}  // namespace
}  // namespace vantoril::window
