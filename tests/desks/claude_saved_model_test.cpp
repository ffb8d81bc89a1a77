// The model a kept Claude Code agent is saved with: one started on the
// provider's default and used once is kept on it, not on the model the real
// CLI (against a scripted model on loopback) reports running: the person
// chose none, and a restart asks for none.
#include <gtest/gtest.h>

#include <algorithm>

#include "agents/claude/claude_cli_support.h"
#include "desks/agent_adapters.h"
#include "desks/approval_desks.h"
#include "support/approval_model_server.h"

namespace vantoril::window::approval_fixture {
namespace {

TEST(ClaudeSavedModel, AnAgentOnTheProvidersDefaultIsKeptOnIt) {
    if (!vantoril::test::require_peer((npm_bin / "claude").string())) return;
    vantoril::test::ToolCallModelServer model(vantoril::test::ToolCallModelServer::Wire::Messages, "Done");
    ClaudeDesks desks(model);
    AgentSession* ready = desks.start_ready(ProviderCli::ClaudeCode);
    ASSERT_NE(ready, nullptr);
    AgentSession& session = *ready;
    ASSERT_TRUE(submit_agent_instruction(session, "Say hello"));
    auto answered = [&] {
        return agent_status_label(session) == "Ready" &&
               std::any_of(session.state->console.rows.begin(), session.state->console.rows.end(),
                           [](const auto& row) { return row.output.find("Done") != std::string::npos; });
    };
    ASSERT_TRUE(desks.frames_until(answered)) << agent_status_label(session);
    ASSERT_FALSE(session.facts.model_label.empty()) << "the CLI names the model it runs";

    session.state->kept = true;
    storage::Settings& settings = desks.world.settings;
    (void)refresh_console_rollout_path(session, settings);
    const auto kept = std::find_if(settings.conversations.begin(), settings.conversations.end(),
                                   [&](const storage::ConversationProfile& c) { return c.agent_id == session.facts.agent_id; });
    ASSERT_NE(kept, settings.conversations.end());
    EXPECT_EQ(kept->runtime.model, "") << "the desk shows " << session.facts.model_label;
    (void)stop_agent_session(desks.board, 0);
}

}  // namespace
}  // namespace vantoril::window::approval_fixture
