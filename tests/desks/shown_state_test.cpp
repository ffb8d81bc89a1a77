// One state of a desk everywhere: after a usage limit, a cancelled turn and an
// interrupt, the desk's header, its status line, the campus and the
// composer's idle line all say the same; the team list names how far the
// session has come, and a limit alone pauses no queued work.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "agents/claude/claude_conversation.h"
#include "agents/claude/claude_model_server.h"
#include "agents/codex/codex_session.h"
#include "core/room_agents.h"
#include "desks/agent_adapters.h"
#include "desks/approval_desks.h"
#include "desks/agent_sessions.h"
#include "desks/conversation_sessions.h"
#include "shell/team_sidebar.h"
#include "storage/settings.h"

namespace vantoril::window {
namespace {

std::unique_ptr<AgentClient> codex_client(bool limited) {
    auto c = std::make_unique<agents::CodexSession>();
    c->state = true;
    c->thread_id = "thread-1";
    c->usage_limit_reached = limited;
    return make_codex_client(std::move(c));
}

std::unique_ptr<AgentClient> claude_client(bool limited) {
    agents::ClaudeConversation c;
    c.initialized = true;
    c.session_id = "session-1";
    c.wire.usage_limit_reached = limited;
    return make_claude_client(std::move(c));
}

std::string lower(std::string_view word) {
    std::string out(word);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

TEST(ShownDeskState, EverySurfaceSaysTheSameAfterALimitACancelAndAnInterrupt) {
    struct Case {
        const char* what;
        std::unique_ptr<AgentClient> (*client)(bool);
        bool limited;
        conversation::TurnOutcome outcome;
        const char* note;  // the turn's own end note
        const char* word;  // what every surface shows
    };
    const Case cases[] = {
        {"a Codex turn that hit the usage limit", codex_client, true, conversation::TurnOutcome::Failed, "Failed",
         "Account limit"},
        {"a cancelled Codex turn", codex_client, false, conversation::TurnOutcome::Cancelled, "Cancelled", "Paused"},
        {"an interrupted Claude Code turn", claude_client, false, conversation::TurnOutcome::Cancelled, "Cancelled",
         "Paused"},
        {"a Claude Code turn stopped at the usage limit", claude_client, true, conversation::TurnOutcome::LimitReached,
         "LimitReached", "Account limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AgentSession session;
        session.state = std::make_unique<AgentSessionState>();
        session.state->client = c.client(c.limited);
        session.state->console.turn_outcome = c.outcome;
        session.state->console.last_turn_note = c.note;
        session.facts.name = "Agent 7";
        session.facts.agent_id = 7;
        upkeep_agent_conversation(session);
        refresh_agent_desk_facts(session);

        const AgentDeskContent desk = agent_desk_content(session, storage::Settings{});
        EXPECT_EQ(desk.header_word, lower(c.word)) << "the header";
        EXPECT_EQ(desk.header_state, IdentityState::Idle) << "the header does not spin";
        EXPECT_EQ(desk.state_line, c.word) << "the status line";
        EXPECT_EQ(shown_agent_state(session.facts, nullptr).word, c.word) << "the campus";
        EXPECT_EQ(team_agent_status_word(team_agent_status(session.facts)), "Ready") << "the team list";
        EXPECT_EQ(session.state->console.last_turn_note, c.word) << "the composer";
        EXPECT_FALSE(session.state->dispatch_paused) << "no paused notice";
    }
}

}  // namespace
}  // namespace vantoril::window

namespace vantoril::window::approval_fixture {
namespace {

// The real Claude Code CLI whose model endpoint answers HTTP 429: the CLI's
// first "api_retry" line stops the turn as a limit instead of letting it
// retry, and the desk shows the limit as for Codex.
TEST(ShownDeskState, TheRealClaudeCodeAtAUsageLimitStopsRetryingAndTheDeskSaysSo) {
    if (!vantoril::test::require_peer((npm_bin / "claude").string())) return;
    vantoril::test::RateLimitedServer model;
    ASSERT_TRUE(model.ok());
    OfflineClaudeHome home(model.base_url());
    Desks desks;
    desks.use_npm_claude();
    AgentSession* session = desks.start_ready(ProviderCli::ClaudeCode);
    ASSERT_NE(session, nullptr);
    AgentSessionState& s = *session->state;
    ASSERT_TRUE(submit_agent_instruction(*session, "Say hello").ok());
    ASSERT_TRUE(desks.frames_until([&] { return s.console.turn_outcome != conversation::TurnOutcome::None; }))
        << s.client->detail_line() << "\n" << s.client->read_stderr();
    EXPECT_EQ(s.console.turn_outcome, conversation::TurnOutcome::LimitReached);
    // The CLI said why it retried, in its own words, before the turn stopped.
    const agents::ClaudeConversation* claude = claude_of(*s.client);
    ASSERT_NE(claude, nullptr);
    const auto& activity = claude->display.recent_activity;
    EXPECT_NE(std::find(activity.begin(), activity.end(), "API retry 1 \u00b7 rate_limit"), activity.end());
    EXPECT_FALSE(s.client->turn_running());
    EXPECT_LE(model.refused(), 3) << "the CLI's retries went on";

    desks.upkeep();
    const AgentDeskContent desk = agent_desk_content(*session, storage::Settings{});
    EXPECT_EQ(desk.state_line, "Account limit");
    EXPECT_EQ(desk.header_word, "account limit");
    EXPECT_EQ(team_agent_status_word(team_agent_status(session->facts)), "Ready");
    EXPECT_EQ(s.console.last_turn_note, "Account limit");
    EXPECT_FALSE(s.dispatch_paused) << "a limit alone pauses nothing";
    (void)stop_agent_session(desks.board, 0);
}

}  // namespace
}  // namespace vantoril::window::approval_fixture
