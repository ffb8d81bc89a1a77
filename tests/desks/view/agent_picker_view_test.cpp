// The agent picker drawn headless: its open list offers the active agents (of
// the room when one is given), a click on another agent takes it and reports a
// change, and a click on the chosen one changes nothing.
#include "desks/view/agent_picker.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <optional>
#include <vector>

#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

manager::AgentRecord picker_agent(std::uint64_t id, std::uint64_t room, const char* name, bool active) {
    manager::AgentRecord a;
    a.id = id;
    a.workspace_id = 4;
    a.group_id = room;
    a.display_name = name;
    a.active = active;
    return a;
}

class AgentPickerView : public ui::testing::HeadlessPainters {
protected:
    // One frame of the picker; whether it reported a change.
    bool frame(ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        bool changed = false;
        run_frame([&](ImDrawList&) { changed = draw_agent_picker("Worker", choice_, agents_, room_); }, pointer, down);
        return changed;
    }
    // Pointer down in one frame, up in the next; whether either reported a change.
    bool click(ImVec2 at) {
        frame(at, false);
        bool changed = frame(at, true);
        changed = frame(at, false) || changed;
        return changed;
    }
    // Opens the list and lets it settle to its size.
    void open() {
        click(ImVec2(ui::testing::kOrigin + 40.0f, ui::testing::kOrigin + 6.0f));
        frame();
        frame();
        ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
    }
    ImGuiWindow* list() const { return GImGui->OpenPopupStack[0].Window; }
    float row() const { return ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y; }
    // The entries the open list holds, counted from its content height.
    int entries() const {
        const float height = list()->ContentSize.y;
        return height <= 0.0f ? 0 : static_cast<int>(std::lround((height + ImGui::GetStyle().ItemSpacing.y) / row()));
    }
    ImVec2 entry(int i) const {
        const ImVec2 start = list()->DC.CursorStartPos;
        return ImVec2(start.x + 10.0f, start.y + static_cast<float>(i) * row() + ImGui::GetFontSize() / 2);
    }

    std::vector<manager::AgentRecord> agents_{picker_agent(1, 11, "Ann", true), picker_agent(2, 12, "Bo", true),
                                              picker_agent(3, 11, "Cy", false), picker_agent(4, 11, "Di", true)};
    std::optional<std::uint64_t> choice_;
    std::optional<std::uint64_t> room_;
};

TEST_F(AgentPickerView, OffersTheActiveAgentsOfTheRoomWhenOneIsGiven) {
    struct Case {
        const char* name;
        std::vector<manager::AgentRecord> agents;
        std::optional<std::uint64_t> room;
        int offered;
    };
    const Case cases[] = {
        {"every active agent", agents_, std::nullopt, 3},
        {"the active agents of room 11", agents_, 11, 2},
        {"a room with no agent", agents_, 99, 0},
        {"no agents", {}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        agents_ = c.agents;
        room_ = c.room;
        choice_ = 3;  // an inactive choice is not offered
        open();
        EXPECT_EQ(entries(), c.offered);
        ImGui::ClosePopupsOverWindow(nullptr, false);
        frame();
    }
}

TEST_F(AgentPickerView, AClickTakesAnotherAgentAndTheChosenOneChangesNothing) {
    room_ = 11;  // offers Ann and Di
    open();
    ASSERT_EQ(entries(), 2);
    EXPECT_TRUE(click(entry(1)));
    EXPECT_EQ(choice_, 4u);
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0) << "the list closes";

    open();
    EXPECT_FALSE(click(entry(1))) << "the chosen agent again";
    EXPECT_EQ(choice_, 4u);

    open();
    EXPECT_TRUE(click(entry(0)));
    EXPECT_EQ(choice_, 1u);
}

}  // namespace
}  // namespace vantoril::window::view
