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
#include "support/json_text.h"

namespace vantoril::window {
namespace {

// One Codex desk over channels, its app-server initialised and no thread yet.
struct HeldCodexDesk {
    DeskBoard board;
    providers::Channel<json::Value>::Receiver written;
    providers::Channel<providers::ProviderFrame>::Sender frames;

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
        if (!opened) return;
        agents::CodexSession& codex = **opened;
        EXPECT_TRUE(frames.try_send(vantoril::test::parse_json(R"({"id":1,"result":{"userAgent":"x"}})")));
        agents::poll_codex_session(codex);
        s.state->client = make_codex_client(std::move(*opened));
        board.agents.push_back(std::move(s));
        while (written.try_receive()) {
        }
    }
    AgentSession& desk() { return board.agents[0]; }
    // Whether the desk asked its app-server for a new thread since the last look.
    bool asked_for_thread() {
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
    ASSERT_TRUE(d.desk().state->client->ready());
    hold_for_conversation_setup(d.board, 7);
    for (int frame = 0; frame < 3; ++frame) upkeep_agent_conversation(d.desk());
    EXPECT_FALSE(d.asked_for_thread()) << "no conversation before the setup form's choice";
    EXPECT_FALSE(d.desk().state->coordination);

    ProviderSessionAction create{ProviderSessionAction::Kind::Create};
    create.coordination = true;
    create.allow_edits = false;
    ASSERT_TRUE(apply_provider_session_action(d.desk(), create));
    EXPECT_TRUE(d.asked_for_thread());
    EXPECT_TRUE(d.desk().state->coordination) << "the form's choice turns the coordination tools on";
}

TEST(ConversationSetupHold, OtherStartsCreateTheirConversationAtOnce) {
    struct Case {
        const char* what;
        providers::ProviderCli provider;
        void (*arrange)(AgentSessionState&);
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
        c.arrange(*d.desk().state);
        if (c.held) hold_for_conversation_setup(d.board, c.held);
        upkeep_agent_conversation(d.desk());
        EXPECT_TRUE(d.asked_for_thread());
    }
}

TEST(ConversationSetupHold, OnlyCodexAgentsWithoutASavedConversationAreHeld) {
    // The setup form is Codex's: an agent of another provider keeps its start.
    HeldCodexDesk claude(providers::ProviderCli::ClaudeCode);
    hold_for_conversation_setup(claude.board, 7);
    EXPECT_TRUE(claude.desk().state->setup_pending);
    HeldCodexDesk resuming;
    resuming.desk().state->resume_target = "thread-old";
    hold_for_conversation_setup(resuming.board, 7);
    EXPECT_TRUE(resuming.desk().state->setup_pending);
    HeldCodexDesk fresh;
    hold_for_conversation_setup(fresh.board, 7);
    EXPECT_FALSE(fresh.desk().state->setup_pending);
}

}  // namespace
}  // namespace vantoril::window
