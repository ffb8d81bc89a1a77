// A worker a manager launches starts at its room's desk with the template's
// model and the launch's reasoning effort, both handed to the provider
// before its first prompt. The scripted ACP agent on the real SDK is the
// located OpenCode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "agents/acp/acp_scripted_agent.h"
#include "desks/conversation_sessions.h"
#include "desks/conversation_status.h"
#include "desks/view/desk_service.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "support/workspace_editor_fixture.h"

namespace vantoril::app {
namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

TEST(DeskServiceWorkers, AManagersLaunchCarriesTheModelAndTheEffortToTheProvider) {
    auto node = agents::scripted::require_agent_node();
    if (!node) return;
    test::TempDir dir;
    const fs::path bin = fs::path(dir.path()) / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "opencode") << "#!/bin/sh\nexec " << quoted(*node) << " "
                                    << quoted(agents::scripted::agent_script()) << " "
                                    << quoted(agents::scripted::node_modules()) << " settings \"$@\"\n";
    ::chmod((bin / "opencode").c_str(), 0755);
    test::ScopedEnv env;
    env.set("HOME", dir.path());
    env.set("PATH", bin.string() + ":/usr/bin:/bin");

    window::test::EditorWorld world;
    world.settings = window::test::two_workspaces(dir.path());
    DeskService service;
    // The CLIs are searched for on a worker: the launch comes once they are located.
    (void)service.installed_clis();
    ASSERT_TRUE(test::wait_until([&] { return !service.provider_discovery_running(); }));
    window::WorkspaceEditor editor = world.editor();
    WorkerLaunch launch;
    launch.launch_id = 1;
    launch.workspace_id = 10;
    launch.group_id = 12;
    launch.provider = providers::ProviderCli::OpenCode;
    launch.model = "beta";
    launch.reasoning_effort = "high";
    auto started = service.start_manager_worker(editor, launch);
    ASSERT_TRUE(started) << started.error();
    window::AgentSession& session = service.board().agents.at(0);
    EXPECT_EQ(session.facts.room_id, storage::GroupId{12});
    window::AgentSessionState& s = *session.state;
    EXPECT_EQ(s.requested_model, "beta");
    EXPECT_EQ(s.reasoning_effort, "high");

    // The frames hand both to the provider.
    const auto effort_taken = [&] {
        for (const agents::ConfigOption& o : s.client->config_options())
            if (o.id == "effort" && o.current == "high")
                return !s.client->as<window::ReportedSettings>()->settings_pending();
        return false;
    };
    ASSERT_TRUE(test::wait_until([&] {
        s.client->poll();
        window::upkeep_agent_conversation(session);
        return effort_taken() || s.paused || s.client->exited();
    }, std::chrono::seconds(60), std::chrono::milliseconds(10))) << s.client->read_stderr();
    EXPECT_FALSE(s.paused) << s.setup_error;
    EXPECT_EQ(s.model, "beta");
    EXPECT_EQ(window::current_console_model_label(s), "beta");
    (void)window::stop_agent_session(service.board(), 0);
}

}  // namespace
}  // namespace vantoril::app
