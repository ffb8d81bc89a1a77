// The task commands of a real Claude Code agent: a shell command the model
// runs in the background is listed among the conversation's tasks, and
// "Stop" through the desk's client ends it and takes it off the panel. The real CLI runs against a
// scripted model server on loopback.
#include <gtest/gtest.h>

#include <algorithm>

#include "agents/claude/claude_conversation.h"
#include "agents/claude/claude_cli_support.h"
#include "desks/agent_adapters.h"
#include "desks/provider_task_rows.h"
#include "support/approval_model_server.h"
#include "desks/approval_desks.h"
#include "desks/remote_agent_requests.h"
#include "desks/remote_provider_setting.h"

namespace vantoril::window::approval_fixture {
namespace {

TEST(ClaudeTaskCommands, ABackgroundShellTaskIsListedAndStopEndsIt) {
    if (!vantoril::test::require_peer((npm_bin / "claude").string())) return;
    vantoril::test::ToolCallModelServer model(vantoril::test::ToolCallModelServer::Wire::Messages, "Done");
    model.use_claude_tool("Bash",
                          R"({"command":"sleep 45","description":"Wait in the background","run_in_background":true})");
    ClaudeDesks desks(model);
    AgentSession* ready = desks.start_ready(ProviderCli::ClaudeCode);
    ASSERT_NE(ready, nullptr);
    AgentSession& session = *ready;
    // A sleep needs no permission: the CLI starts it in the background at once.
    ASSERT_TRUE(submit_agent_instruction(session, "Run the approval probe"));
    AgentClient& client = *session.state->client;
    window::BackgroundTasks* own = client.as<window::BackgroundTasks>();
    ASSERT_NE(own, nullptr);
    const std::vector<agents::ProviderTask>* tasks = &own->provider_tasks();
    ASSERT_TRUE(desks.frames_until([&] { return !tasks->empty(); })) << "no task listed";
    const agents::ProviderTask task = tasks->front();
    EXPECT_EQ(task.kind, "local_bash");
    // A viewer's stop goes the same way and says the task reports its own end.
    ASSERT_EQ(control_agent_provider_task(*session.state, task.id, false),
              WorkspaceCommandOutcome::applied("Stop request sent; the task reports its own end"));
    const agents::ClaudeConversation& claude = *claude_of(client);
    ASSERT_TRUE(desks.frames_until([&] {
        return std::any_of(tasks->begin(), tasks->end(), [&](const agents::ProviderTask& t) {
            return t.id == task.id && t.status != agents::TaskStatus::Running;
        });
    })) << claude.setting_error;
    // The stopped task leaves the panel, which lists only running tasks.
    EXPECT_TRUE(running_provider_tasks(tasks).empty());
    (void)stop_agent_session(desks.board, 0);
}

// A viewer's mode change reaches a real Claude Code agent as a control
// request; the mode it names is the one its session reports once the CLI
// acknowledged it.
TEST(ClaudeTaskCommands, AViewersModeChangeIsSentAndAcknowledged) {
    if (!vantoril::test::require_peer((npm_bin / "claude").string())) return;
    vantoril::test::ToolCallModelServer model(vantoril::test::ToolCallModelServer::Wire::Messages, "Done");
    ClaudeDesks desks(model);
    AgentSession* ready = desks.start_ready(ProviderCli::ClaudeCode);
    ASSERT_NE(ready, nullptr);
    AgentSessionState& s = *ready->state;
    const agents::ClaudeConversation& claude = *claude_of(*s.client);
    ASSERT_TRUE(desks.frames_until([&] { return claude.session_id.has_value(); }));
    const std::string revision = provider_settings_revision(s, ready->facts.generation);
    const workspace_net::Action::ProviderSetting plan{ready->facts.agent_id, ready->facts.generation, revision, "mode",
                                                      "plan"};
    EXPECT_EQ(apply_remote_provider_setting(s, plan),
              WorkspaceCommandOutcome::applied(
                  "Provider setting request sent; inspect pending settings and acknowledgement for its outcome"));
    ASSERT_TRUE(desks.frames_until([&] { return claude.current_mode == "plan" && claude.pending_settings.empty(); }))
        << claude.current_mode << " " << claude.setting_error;
    (void)stop_agent_session(desks.board, 0);
}

}  // namespace
}  // namespace vantoril::window::approval_fixture
