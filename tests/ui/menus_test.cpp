// Menus drawn headless: the popup wrapper, the workspace and dictation menus
// and drag fields over bound values.
#include "ui/menus.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "painters_headless.h"

namespace vantoril::ui {
namespace {

using testing::HeadlessPainters;
using testing::kOrigin;

// frame_with_menu draws the button again in every frame and passes its click to run_menu_popup.
// The results leave the frame's lambda through anchor, ran and open, so tests read them after the
// frame returns. first_row is filled by a test's own items callback, and click_row depends on it.
class MenuTest : public HeadlessPainters {
protected:
    // A button in the test window and the menu it opens.
    void frame_with_menu(const std::function<void()>& items, ImVec2 pointer, bool down = false) {
        run_frame(
            [&](ImDrawList&) {
                bool clicked = ImGui::Button("menu", ImVec2(60, 20));
                ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
                anchor = {min.x, min.y, max.x, max.y};
                ran = run_menu_popup(*frame_, "test-menu", anchor, clicked, items);
                // Asked inside the test window, because the toolkit hashes a popup's name with the
                // current window's ID stack. Outside it the same name would mean another popup.
                open = ImGui::IsPopupOpen("test-menu");
            },
            pointer, down);
    }
    // A click takes three frames: hover, press, release. The toolkit's button reports the click on
    // release, so the menu opens in the third. The button spans 10 to 70 across and 10 to 30 down,
    // which puts the pointer at its centre, (40, 20).
    void click_button(const std::function<void()>& items) {
        const ImVec2 over(kOrigin + 30, kOrigin + 10);
        frame_with_menu(items, over);
        frame_with_menu(items, over, true);
        frame_with_menu(items, over, false);
    }
    // Menu items as rows of one text line each, from `top`.
    int item_rows(float top) const {
        // Must run inside the items callback, while the menu is the current window. Rounding
        // absorbs float error in the quotient.
        return static_cast<int>(std::lround((ImGui::GetCursorScreenPos().y - top) / ImGui::GetTextLineHeightWithSpacing()));
    }
    // Clicks the menu's item in `row` (from 0), as the last frame laid it out.
    void click_row(int row, const std::function<void()>& items) {
        // Row 2 is aimed two line steps below first_row plus half a text height, the middle of its
        // line. The point is fixed before the three frames run, so an earlier frame must have
        // drawn the menu.
        ImVec2 at(first_row.x + 5, first_row.y + row * ImGui::GetTextLineHeightWithSpacing() +
                                       ImGui::GetTextLineHeight() / 2);
        frame_with_menu(items, at);
        frame_with_menu(items, at, true);
        frame_with_menu(items, at, false);
    }
    // Whether the menu was open at the end of the last frame's window.
    bool menu_open() const { return open; }

    // Inside the 400 by 500 test window but clear of the button.
    const ImVec2 away{390, 490};
    Rect anchor;
    bool ran = false;
    bool open = false;
    ImVec2 first_row;
    int rows_drawn = 0;
};

TEST_F(MenuTest, ItemsRunInTheFrameOfTheClickUnderTheButton) {
    int runs = 0;
    ImVec2 popup_pos;
    auto items = [&] {
        ++runs;
        popup_pos = ImGui::GetWindowPos();
        ImGui::TextUnformatted("item");
    };
    frame_with_menu(items, away);
    EXPECT_FALSE(ran);
    click_button(items);
    EXPECT_TRUE(ran) << "the click settles the popup first";
    // The hover and press frames found the menu closed, so the items ran once, on release.
    EXPECT_EQ(runs, 1);
    EXPECT_FLOAT_EQ(popup_pos.x, anchor.left);
    EXPECT_FLOAT_EQ(popup_pos.y, anchor.bottom);
    frame_with_menu(items, away);
    EXPECT_TRUE(ran) << "the menu stays open";
    EXPECT_EQ(runs, 2);
}

TEST(WorkspaceMenuTest, ChoicesHaveTheirLabels) {
    EXPECT_EQ(workspace_menu_choice_label(WorkspaceMenuChoice::WorkspaceSettings), "Rename / workspace settings");
    EXPECT_EQ(workspace_menu_choice_label(WorkspaceMenuChoice::ProjectFolder), "Project folder");
    EXPECT_EQ(workspace_menu_choice_label(WorkspaceMenuChoice::Delete), "Delete\u2026");
}

TEST_F(MenuTest, WorkspaceEntryItemsWriteTheirChoiceAndClose) {
    const WorkspaceMenuChoice choices[] = {WorkspaceMenuChoice::WorkspaceSettings, WorkspaceMenuChoice::ProjectFolder,
                                           WorkspaceMenuChoice::Delete};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        std::optional<WorkspaceMenuChoice> choice;
        auto items = [&] {
            first_row = ImGui::GetCursorScreenPos();
            draw_workspace_entry_menu(*frame_, choice);
            rows_drawn = item_rows(first_row.y);
        };
        click_button(items);
        // Draws the open menu once more with the pointer elsewhere: opening it must not choose
        // anything.
        frame_with_menu(items, away);
        ASSERT_TRUE(menu_open());
        EXPECT_EQ(rows_drawn, 3);
        EXPECT_FALSE(choice.has_value());
        click_row(row, items);
        ASSERT_TRUE(choice.has_value());
        EXPECT_EQ(*choice, choices[row]);
        frame_with_menu(items, away);
        EXPECT_FALSE(menu_open()) << "a choice closes the menu";
    }
}

// A byte set through its binding is clamped to 0..255 and truncated.
TEST(ValueBinding, ByteSetClampsAndTruncates) {
    const struct {
        double set;
        std::uint8_t stored;
    } cases[] = {{300.0, 255}, {-1.0, 0}, {41.9, 41}, {std::numeric_limits<double>::quiet_NaN(), 0}, {7.0, 7}};
    for (const auto& c : cases) {
        // No case expects 100, so a set that stored nothing would fail.
        std::uint8_t value = 100;
        const ValueBinding binding = bind_u8_value(value);
        binding.set(c.set);
        EXPECT_EQ(value, c.stored) << c.set;
        // Reading back gives the stored byte, not the number passed in: 41.9 comes back as 41.
        EXPECT_EQ(binding.get(), static_cast<double>(c.stored)) << c.set;
    }
}

}  // namespace
}  // namespace vantoril::ui
