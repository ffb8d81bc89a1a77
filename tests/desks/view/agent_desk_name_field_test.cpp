// The agent desk's name field as the window's desks draw it: a press starts
// the inline rename from the name shown before the frame and takes the keys
// from a terminal desk; Enter renames the agent.
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>

#include "base/input_events.h"
#include "desks/view/agent_desk.h"
#include "desks/view/desk_service.h"
#include "support/quiet_agent_client.h"
#include "support/workspace_editor_fixture.h"
#include "ui/painters_headless.h"
#include "ui/panel.h"

namespace vantoril::app {
namespace {

class AgentDeskNameField : public ui::testing::HeadlessPainters {
protected:
    void SetUp() override {
        ui::testing::HeadlessPainters::SetUp();
        window_size_ = ImVec2(area_.right, area_.bottom);
        ImGui::GetIO().DisplaySize = window_size_;
        world_.settings = window::test::two_workspaces();
        window::AgentSession agent;
        agent.facts.name = "Scout";
        agent.facts.agent_id = 7;
        agent.facts.workspace_id = storage::WorkspaceId{10};
        agent.facts.room_id = storage::GroupId{11};
        agent.facts.desk = window::DeskId{3};
        agent.state = std::make_unique<window::AgentSessionState>();
        agent.state->client = std::make_unique<test::QuietAgentClient>();
        service_.board().agents.push_back(std::move(agent));
        world_.window.selected_agent = window::DeskId{3};
    }
    void frame(ImVec2 pointer, bool down) {
        run_frame([&](ImDrawList&) {
            window::WorkspaceEditor editor = world_.editor();
            // The desk's panel inside the test's window, as a host window holds it.
            window::view::PanelNesting nested;
            ASSERT_TRUE(service_.draw_selected_desk(*frame_, area_, editor));
        }, pointer, down);
    }

    const ui::Rect area_{0, 0, 900, 700};
    window::test::EditorWorld world_;
    DeskService service_;
};

TEST_F(AgentDeskNameField, APressTakesTheKeysFromATerminalAndEnterRenames) {
    const ui::Vec2 name = window::view::agent_desk_layout(area_).name;
    const ImVec2 at(name.x + 30.0f, name.y + 12.0f);
    world_.window.terminal_typing_active = true;
    frame(at, false);
    frame(at, false);
    EXPECT_TRUE(world_.window.terminal_typing_active) << "nothing pressed yet";
    frame(at, true);
    EXPECT_FALSE(world_.window.terminal_typing_active) << "typing goes to the name field";
    frame(at, false);
    ASSERT_NE(ImGui::GetActiveID(), 0u) << "the press gave the name field the keyboard";
    ImGuiIO& io = ImGui::GetIO();
    for (const char* c = " two"; *c; ++c) io.AddInputCharacter(static_cast<unsigned>(*c));
    frame(at, false);
    EXPECT_EQ(service_.board().agents[0].facts.name, "Scout") << "renamed only when the edit ends";
    ASSERT_NE(ImGui::GetActiveID(), 0u) << "still editing";
    io.KeyMap[ImGuiKey_Enter] = ui::key::ENTER;
    io.KeysDown[ui::key::ENTER] = true;
    frame(at, false);
    io.KeysDown[ui::key::ENTER] = false;
    frame(at, false);
    // The caret stands where the press fell: " two" goes in somewhere in the name.
    const std::string renamed = service_.board().agents[0].facts.name;
    EXPECT_EQ(renamed.size(), 9u) << renamed << " " << world_.status;
    EXPECT_NE(renamed, "Scout") << world_.status;
    EXPECT_FALSE(ImGui::GetActiveID()) << "Enter ended the edit";
}

}  // namespace
}  // namespace vantoril::app
