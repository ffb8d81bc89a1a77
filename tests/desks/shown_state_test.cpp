// What each surface of a desk says after a usage limit, a cancelled turn and
// an interrupt: the desk's status line and the campus name the desk's state;
// the header is idle, or shows the error the limit's turn left until it is
// dismissed; the composer's idle line is the turn's own end note; the team
// list names how far the session has come; a limit alone pauses no queued work.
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

std::unique_ptr<AgentClient> codex_client(bool limited, const char* error) {
    auto c = std::make_unique<agents::CodexSession>();
    c->state = true;
    c->thread_id = "thread-1";
    c->usage_limit_reached = limited;
    c->last_error = error;
    return make_codex_client(std::move(c));
}

std::unique_ptr<AgentClient> claude_client(bool limited, const char* error) {
    agents::ClaudeConversation c;
    c.initialized = true;
    c.session_id = "session-1";
    c.wire.usage_limit_reached = limited;
    c.display.last_error = error;
    return make_claude_client(std::move(c));
}

constexpr const char* kLimitError = "You've hit your usage limit. Try again later.";

TEST(ShownDeskState, EachSurfaceSaysItsOwnWordAfterALimitACancelAndAnInterrupt) {
    struct Case {
        const char* what;
        std::unique_ptr<AgentClient> (*client)(bool, const char*);
        bool limited;
        const char* error;  // the provider's error text, "" once dismissed
        conversation::TurnOutcome outcome;
        const char* note;  // the turn's own end note
        const char* word;  // the desk's status line and the campus
        IdentityState header;
    };
    const Case cases[] = {
        {"a Codex turn that hit the usage limit", codex_client, true, kLimitError, conversation::TurnOutcome::Failed,
         "Failed", "Account limit", IdentityState::Error},
        {"the same once its error is dismissed", codex_client, true, "", conversation::TurnOutcome::Failed, "Failed",
         "Account limit", IdentityState::Idle},
        {"a cancelled Codex turn", codex_client, false, "", conversation::TurnOutcome::Cancelled, "Cancelled",
         "Paused", IdentityState::Idle},
        {"an interrupted Claude Code turn", claude_client, false, "", conversation::TurnOutcome::Cancelled,
         "Cancelled", "Paused", IdentityState::Idle},
        {"a Claude Code turn stopped at the usage limit", claude_client, true, "",
         conversation::TurnOutcome::LimitReached, "LimitReached", "Account limit", IdentityState::Idle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AgentSession session;
        session.state = std::make_unique<AgentSessionState>();
        session.state->client = c.client(c.limited, c.error);
        session.state->console.turn_outcome = c.outcome;
        session.state->console.last_turn_note = c.note;
        session.facts.name = "Agent 7";
        session.facts.agent_id = 7;
        upkeep_agent_conversation(session);
        refresh_agent_desk_facts(session);

        const AgentDeskContent desk = agent_desk_content(session, storage::Settings{});
        EXPECT_EQ(desk.header_state, c.header) << "the header";
        EXPECT_EQ(desk.header_word, "") << "the header's own word";
        EXPECT_EQ(desk.state_line, c.word) << "the status line";
        EXPECT_EQ(shown_agent_state(session.facts, nullptr).word, c.word) << "the campus";
        EXPECT_EQ(team_agent_status_word(team_agent_status(session.facts)), "Ready") << "the team list";
        EXPECT_EQ(session.state->console.last_turn_note, c.note) << "the composer";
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
    EXPECT_EQ(desk.header_word, "");
    EXPECT_EQ(desk.header_state, s.client->has_error() ? IdentityState::Error : IdentityState::Idle);
    EXPECT_EQ(team_agent_status_word(team_agent_status(session->facts)), "Ready");
    EXPECT_EQ(s.console.last_turn_note, "LimitReached") << "the turn's own end note";
    EXPECT_FALSE(s.dispatch_paused) << "a limit alone pauses nothing";
    (void)stop_agent_session(desks.board, 0);
}

}  // namespace
}  // namespace vantoril::window::approval_fixture
