// The selected agent's desk drawn headless: the command its inspector queued
// runs through the command executor once, in that frame, and a refusal shows
// in the status line as the outcome's display form.
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>

#include "commands/record_revisions.h"
#include "commands/workspace_commands.h"
#include "desks/agent_sessions.h"
#include "desks/view/desk_service.h"
#include "support/quiet_agent_client.h"
#include "support/workspace_editor_fixture.h"
#include "ui/painters_headless.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::app {
namespace {

// One agent at a selected desk, drawn a frame at a time. A test plants a command in the desk's
// state, draws, and then reads what the frame left in world_: settings, status line and number of
// writes.
class AgentDeskCommandTest : public ui::testing::HeadlessPainters {
protected:
    void SetUp() override {
        // The base set-up comes first, as ImGui::GetIO needs a current context.
        ui::testing::HeadlessPainters::SetUp();
        window_size_ = ImVec2(900, 700);
        ImGui::GetIO().DisplaySize = window_size_;
        world_.settings = window::test::two_workspaces();
        window::AgentSession agent;
        agent.facts.desk = window::DeskId{3};
        agent.facts.agent_id = 7;
        agent.facts.generation = 1;
        agent.facts.name = "Scout";
        // The applied test takes its revision from workspaces[1], so this ID has to be that
        // workspace's.
        agent.facts.workspace_id = storage::WorkspaceId{20};
        agent.facts.room_id = storage::GroupId{21};
        agent.facts.provider = providers::ProviderCli::KiroCli;
        agent.state = std::make_unique<window::AgentSessionState>();
        agent.state->client = std::make_unique<vantoril::test::QuietAgentClient>();
        desks_.board().agents.push_back(std::move(agent));
        // Selection goes by desk, 3, not by agent ID, 7.
        world_.window.selected_agent = window::DeskId{3};
    }
    window::AgentSessionState& state() { return *desks_.board().agents.front().state; }
    void frame() {
        window::WorkspaceEditor editor = world_.editor();
        run_frame([&](ImDrawList&) { EXPECT_TRUE(desks_.draw_selected_desk(*frame_, {0, 0, 900, 700}, editor)); });
    }

    window::test::EditorWorld world_;
    DeskService desks_;
};

TEST_F(AgentDeskCommandTest, AQueuedCommandRunsOnceAndItsRefusalIsTheStatusLine) {
    // Roles asked for against a workspace revision the settings no longer have.
    state().pending_command =
        workspace_net::Action{workspace_net::Action::AgentSpecialties{7, {storage::Specialty::Planner}, "stale"}};
    // Kept to show that a refusal leaves the settings as they were, besides writing nothing.
    const storage::Settings before = world_.settings;
    frame();
    EXPECT_EQ(world_.status, "Refused(\"Workspace changed; refresh before changing roles\")");
    EXPECT_FALSE(state().pending_command) << "taken out, not retried";
    EXPECT_EQ(world_.settings, before);
    EXPECT_EQ(world_.writes, 0);

    // Emptied so that a second run of the command would show by putting the refusal back.
    world_.status.clear();
    frame();
    EXPECT_EQ(world_.status, "") << "nothing left to run";
}

TEST_F(AgentDeskCommandTest, AnAppliedCommandShowsNothing) {
    workspace_net::Action::AgentSpecialties roles{7, {storage::Specialty::Planner}, ""};
    // Computed from the settings as they stand; changing the workspace after this line would make
    // the revision stale and the command refused.
    roles.expected_revision = window::workspace_json_digest_hex(world_.settings.workspaces[1]);
    state().pending_command = workspace_net::Action{roles};
    // A text already there proves that success leaves the line alone, which an empty one couldn't
    // tell from clearing it.
    world_.status = "earlier";
    frame();
    EXPECT_FALSE(state().pending_command);
    EXPECT_EQ(world_.status, "earlier");
    EXPECT_EQ(world_.writes, 1);
}

}  // namespace
}  // namespace vantoril::app
