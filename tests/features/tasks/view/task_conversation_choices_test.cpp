// The entries of the task board's "Send tasks to" drawn headless: only the
// workspace's sessions that are not stopped, the chosen one selected, a click
// choosing a session by its position in the window's list.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "features/tasks/view/local_task_board_view.h"
#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

class TaskConversationChoicesTest : public ui::testing::HeadlessPainters {};

AgentDeskFacts desk(const char* name, std::uint64_t workspace, bool exited = false, bool closed = false) {
    AgentDeskFacts d;
    d.name = name;
    d.workspace_id = storage::WorkspaceId{workspace};
    d.exited = exited;
    d.closed = closed;
    return d;
}

TEST_F(TaskConversationChoicesTest, ListsLiveSessionsOfTheWorkspaceAndChoosesByPosition) {
    // A click must return a position in this list: Ada is 0, Eve 4. Bo has exited, Di is closed
    // and Cy sits in workspace 6, so workspace 5 draws Ada in row 0 and Eve in row 1.
    const std::vector<AgentDeskFacts> desks = {desk("Ada", 5), desk("Bo", 5, true), desk("Cy", 6),
                                               desk("Di", 5, false, true), desk("Eve", 5)};
    struct Case {
        std::optional<std::size_t> chosen;
        int row;  // the visible entry clicked
        std::size_t clicked;
        int selected_row;  // -1: none drawn selected
    };
    const Case cases[] = {{std::nullopt, 1, 4, -1}, {4, 0, 0, 1}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        float top = 0, step = 0, line = 0;
        int rows = 0;
        bool selected_shown = false;
        std::optional<std::size_t> clicked;
        auto body = [&](ImDrawList& painter) {
            top = ImGui::GetCursorScreenPos().y;
            step = ImGui::GetTextLineHeightWithSpacing();
            line = ImGui::GetTextLineHeight();
            // Vertices already in the painter are left out, so only what the entries draw can
            // count as a selected background.
            const int from = painter.VtxBuffer.Size;
            const float before = ImGui::GetCursorScreenPos().y;
            draw_send_target_entries(desks, storage::WorkspaceId{5}, c.chosen, clicked);
            // Entries are counted by how far they move the cursor: two lines of one step each give
            // 2, and rounding absorbs float error.
            rows = static_cast<int>(std::lround((ImGui::GetCursorScreenPos().y - before) / step));
            // The selected entry's background, in the header colour.
            const ImU32 header = ImGui::GetColorU32(ImGuiCol_Header);
            int count = 0;
            float low = 1e9f, high = -1e9f;
            for (int i = from; i < painter.VtxBuffer.Size; ++i)
                if (painter.VtxBuffer[i].col == header) {
                    ++count;
                    low = std::min(low, painter.VtxBuffer[i].pos.y);
                    high = std::max(high, painter.VtxBuffer[i].pos.y);
                }
            // The coloured area must span the middle of the expected row, or a highlight on the
            // wrong entry would pass. With 4 chosen that is row 1, at top + step + line / 2. For
            // -1 the middle goes unused and a single header-coloured vertex fails the case.
            const float middle = top + static_cast<float>(c.selected_row) * step + line / 2;
            selected_shown = c.selected_row >= 0 ? count > 0 && low < middle && middle < high : count == 0;
        };
        run_frame(body);
        EXPECT_EQ(rows, 2) << "Ada and Eve only";
        EXPECT_TRUE(selected_shown) << c.row;
        const ImVec2 at(ui::testing::kOrigin + 10, top + static_cast<float>(c.row) * step + line / 2);
        // ImGui tells a click from the button's change between frames, hence hover, press and
        // release in turn. `clicked` lives outside the body, so a choice made in one frame
        // survives the next.
        run_frame(body, at, false);
        run_frame(body, at, true);
        run_frame(body, at, false);
        ASSERT_TRUE(clicked) << c.row;
        EXPECT_EQ(*clicked, c.clicked);
    }
}

}  // namespace
}  // namespace vantoril::window::view
