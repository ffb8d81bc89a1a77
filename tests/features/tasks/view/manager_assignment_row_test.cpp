// The managers page keeps its rows inside a narrow window: the assignment
// row's scope and agent choices narrow, each to no less than 80 points, so
// that its button stays on the row; the policy row's five drag values narrow
// together to 40 points.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/inspector_card.h"
#include "features/tasks/managers_section.h"
#include "features/tasks/view/managers_section.h"
#include "ui/drawn_text.h"
#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

TEST(ManagerAssignmentRow, TheChoicesNarrowSoThatTheButtonStaysOnTheRow) {
    struct Case {
        float available, fixed, scope, agent;
    };
    const Case cases[] = {
        {1000, 300, 160, 170},  // room to spare
        {630, 300, 160, 170},   // exactly the full widths
        {500, 300, 200 * 160.0f / 330, 200 * 170.0f / 330},
        {300, 300, 80, 170 * 160.0f / 330},  // nothing spare: the narrowest
        {100, 300, 80, 170 * 160.0f / 330},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        const AssignmentRowWidths w = assignment_row_widths(c.available, c.fixed);
        EXPECT_FLOAT_EQ(w.scope, c.scope);
        EXPECT_FLOAT_EQ(w.agent, c.agent);
        if (c.available - c.fixed >= 2 * 80.0f + 10) EXPECT_LE(w.scope + w.agent, c.available - c.fixed + 0.01f);
    }
}

TEST(ManagerPolicyRow, TheFiveDragValuesNarrowTogetherToFortyPoints) {
    EXPECT_FLOAT_EQ(policy_row_drag_width(1000, 400), 70);
    EXPECT_FLOAT_EQ(policy_row_drag_width(750, 400), 70);
    EXPECT_FLOAT_EQ(policy_row_drag_width(650, 400), 50);
    EXPECT_FLOAT_EQ(policy_row_drag_width(500, 400), 40);
    EXPECT_FLOAT_EQ(policy_row_drag_width(100, 400), 40);
}

class QuietSectionHost final : public ManagerSectionActions {
public:
    Result<void> run_panel_host_action(const workspace_net::Action&) override { return {}; }
    Result<void> create_template_from_session(std::uint64_t, const std::string&) override { return {}; }
    Result<void> send_panel_message(std::uint64_t, const std::string&) override { return {}; }
};

using ManagersPageViewTest = ui::testing::HeadlessPainters;

// Beside an open inspector the page is narrow and the inspector's close tab
// stands over its right edge: the assignment row's button and each role's
// buttons show whole, clear of the tab; a long role header is cut instead.
TEST_F(ManagersPageViewTest, TheRowsButtonsShowWholeClearOfTheInspectorsCloseTab) {
    manager::ManagerSnapshot state;
    manager::AgentRecord agent;
    agent.id = 10;
    agent.workspace_id = 1;
    agent.display_name = "Claude Code 10 of the harbour's north quay";
    state.agents.push_back(agent);
    manager::ManagerRecord role;
    role.agent_id = 10;
    role.scope.value = manager::WorkspaceScope{1};
    state.managers.push_back(role);
    storage::Workspace workspace;
    workspace.id = storage::WorkspaceId{1};
    workspace.name = "Harbour";
    QuietSectionHost host;
    for (const float width : {700.0f, 520.0f}) {
        SCOPED_TRACE(width);
        window_size_ = ImVec2(width, 700.0f);
        ImGui::GetIO().DisplaySize = window_size_;
        const ui::Rect area{0, 0, width, 700.0f};
        ManagerSectionState section;
        std::optional<std::string> status;
        std::optional<std::uint64_t> console;
        const ManagerViewHeader header{std::nullopt, false, true};
        for (int i = 0; i < 2; ++i)
            run_frame([&](ImDrawList&) {
                draw_managers_page_here(*frame_, area, host, state, workspace, "", section, status, console, &header);
            });
        // What the tab covers of the page's right edge, top to bottom.
        const ImRect shown(0, 0, width - kCloseTabWidth, 700.0f);
        const auto runs = ui::testing::drawn_glyphs();
        for (const char* label : {"Assign / replace manager", "Console", "Remove role"}) {
            const std::optional<ui::testing::DrawnText> drawn = ui::testing::find_drawn(runs, label, shown);
            ASSERT_TRUE(drawn) << label;
            EXPECT_TRUE(drawn->shown) << label << " is cut";
            EXPECT_LE(drawn->bounds.Max.x, width - kCloseTabWidth + 0.5f) << label << " under the close tab";
        }
    }
}

}  // namespace
}  // namespace vantoril::window::view
