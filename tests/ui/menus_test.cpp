// Menus drawn headless: the popup wrapper, the workspace and dictation menus,
// the scroll areas for long menus and drag fields over bound values.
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

TEST(ValueBindingTest, U64SetTruncatesAndSaturates) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        double set;
        std::uint64_t stored;
    };
    const Case cases[] = {
        {41.9, 41},
        {-3.5, 0},
        {std::ldexp(1.0, 70), kMax},
        {std::ldexp(1.0, 64), kMax},
        {std::ldexp(1.0, 64) - 2048, 18446744073709549568ull},
        {1.0e19, 10000000000000000000ull},
        {0.0, 0},
        {-0.0, 0},
        {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), kMax},
        {-std::numeric_limits<double>::infinity(), 0},
        {9007199254740992.0, 9007199254740992ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        std::uint64_t value = 7;
        ValueBinding binding = bind_u64_value(value);
        binding.set(c.set);
        EXPECT_EQ(value, c.stored);
        EXPECT_EQ(binding.get(), static_cast<double>(c.stored));
    }
}

TEST(ValueBindingTest, U8SetClampsAndTruncates) {
    struct Case {
        double set;
        std::uint8_t stored;
    };
    const Case cases[] = {
        {300, 255}, {-1, 0}, {254.9, 254}, {255, 255}, {0.5, 0}, {12.99, 12}, {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), 255}, {12.0, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        std::uint8_t value = 7;
        ValueBinding binding = bind_u8_value(value);
        binding.set(c.set);
        EXPECT_EQ(value, c.stored);
        EXPECT_EQ(binding.get(), static_cast<double>(c.stored));
    }
}

TEST(MenuScrollTest, HeightKeepsTheBoundsAndAMinimumWhileScrolling) {
    struct Case {
        float content, max, height;
    };
    const Case cases[] = {
        {120, 200, 120},  // fits
        {300, 200, 200},  // scrolls at the bound
        {300, 50, 64},    // scrolls, never below 64
        {60, 50, 60},     // taller than the bound but 64 would show it all
        {0, 50, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.content) + " in " + std::to_string(c.max));
        EXPECT_FLOAT_EQ(menu_scroll_height(c.content, c.max), c.height);
    }
    EXPECT_FLOAT_EQ(tall_menu_max_height(100), 80) << "a 100-point window still allows 80";
    EXPECT_FLOAT_EQ(tall_menu_max_height(20), 80);
    EXPECT_FLOAT_EQ(tall_menu_max_height(1000), 960);
    EXPECT_FLOAT_EQ(tall_menu_max_height(800), 760);
    EXPECT_FLOAT_EQ(tall_menu_max_height(120), 80);
}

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
                open = ImGui::IsPopupOpen("test-menu");
            },
            pointer, down);
    }
    void click_button(const std::function<void()>& items) {
        const ImVec2 over(kOrigin + 30, kOrigin + 10);
        frame_with_menu(items, over);
        frame_with_menu(items, over, true);
        frame_with_menu(items, over, false);
    }
    // Menu items as rows of one text line each, from `top`.
    int item_rows(float top) const {
        return static_cast<int>(std::lround((ImGui::GetCursorScreenPos().y - top) / ImGui::GetTextLineHeightWithSpacing()));
    }
    // Clicks the menu's item in `row` (from 0), as the last frame laid it out.
    void click_row(int row, const std::function<void()>& items) {
        ImVec2 at(first_row.x + 5, first_row.y + row * ImGui::GetTextLineHeightWithSpacing() +
                                       ImGui::GetTextLineHeight() / 2);
        frame_with_menu(items, at);
        frame_with_menu(items, at, true);
        frame_with_menu(items, at, false);
    }
    // Whether the menu was open at the end of the last frame's window.
    bool menu_open() const { return open; }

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

TEST_F(MenuTest, DictationMenuOffersCancelOnlyWhileDictationRuns) {
    struct Case {
        std::optional<std::string> phase;
        bool cancellable;
    };
    const Case cases[] = {
        {"preparing", true},  {"recording", true}, {"uploading", true}, {"verifying", true},
        {"transcribing", true}, {"installing", true}, {"ready", false}, {"error", false},
        {"cancelled", false}, {"Recording", false}, {"", false}, {std::nullopt, false},
    };
    for (const auto& c : cases) {
        for (int row : {0, 1}) {
            if (row == 1 && !c.cancellable) continue;
            SCOPED_TRACE(c.phase.value_or("(none)") + " row " + std::to_string(row));
            std::optional<std::string_view> phase;
            if (c.phase) phase = *c.phase;
            EXPECT_EQ(dictation_phase_cancellable(phase), c.cancellable);
            DictationMenuAction action = DictationMenuAction::None;
            auto items = [&] {
                first_row = ImGui::GetCursorScreenPos();
                DictationMenuAction a = draw_dictation_menu(*frame_, phase);
                if (a != DictationMenuAction::None) action = a;
                rows_drawn = item_rows(first_row.y);
            };
            click_button(items);
            frame_with_menu(items, away);
            EXPECT_EQ(rows_drawn, c.cancellable ? 2 : 1) << "\"Cancel dictation\" only while it runs";
            EXPECT_EQ(action, DictationMenuAction::None);
            click_row(row, items);
            EXPECT_EQ(action, row == 0 ? DictationMenuAction::OpenVoiceSettings : DictationMenuAction::CancelDictation);
            frame_with_menu(items, away);
            EXPECT_FALSE(menu_open());
        }
    }
}

TEST_F(MenuTest, ScrollAreasKeepTheirBounds) {
    struct Case {
        const char* name;
        std::optional<float> max_height;  // none: the tall area
        float display_height;
        ImVec2 content;
        ImVec2 size;  // the area's size once measured
    };
    const float bar = ImGui::GetStyle().ScrollbarSize;
    const Case cases[] = {
        {"tall in a 100-point window", std::nullopt, 100, {100, 300}, {100 + bar, 80}},
        {"tall in a 500-point window", std::nullopt, 500, {100, 300}, {100, 300}},
        {"tall scrolling at 460", std::nullopt, 500, {100, 900}, {100 + bar, 460}},
        {"bounded, fits", 200.0f, 600, {100, 120}, {100, 120}},
        {"bounded, scrolls", 150.0f, 600, {100, 400}, {100 + bar, 150}},
        {"bounded low, 64 while scrolling", 30.0f, 600, {20, 400}, {64, 64}},
        {"narrow content that fits", 200.0f, 600, {20, 30}, {20, 30}},
    };
    ImGuiIO& io = ImGui::GetIO();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        io.DisplaySize.y = c.display_height;
        WidgetMemory memory;
        Frame frame(repaint_, fonts_, memory);
        ImVec2 size;
        auto contents = [&] { ImGui::Dummy(c.content); };
        for (int i = 0; i < 2; ++i) {
            run_frame([&](ImDrawList&) {
                ImGui::PushID(c.name);
                if (c.max_height) draw_bounded_menu_scroll(frame, *c.max_height, contents);
                else draw_tall_menu_scroll(frame, contents);
                ImGui::PopID();
                size = ImGui::GetItemRectSize();
            });
        }
        EXPECT_FLOAT_EQ(size.x, c.size.x);
        EXPECT_FLOAT_EQ(size.y, c.size.y);
    }
    io.DisplaySize.y = 600;
}

TEST_F(MenuTest, DragFieldsInAMenuChangeTheBoundValues) {
    struct Case {
        const char* name;
        bool u8;
        std::uint64_t start;
        float drag;  // points to the right, in steps of 10
        double min, max;
        std::uint64_t low, high;  // the stored value ends within
    };
    const Case cases[] = {
        {"byte up to its bound", true, 250, 60, 0, 255, 255, 255},
        {"byte down to zero", true, 5, -60, 0, 255, 0, 0},
        {"byte moves by whole steps", true, 100, 30, 0, 255, 110, 130},
        {"counter down to zero", false, 5, -60, 0, 1.0e6, 0, 0},
        {"counter up", false, 1000, 40, 0, 1.0e6, 1010, 1040},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t byte = static_cast<std::uint8_t>(c.start);
        std::uint64_t counter = c.start;
        ValueBinding binding = c.u8 ? bind_u8_value(byte) : bind_u64_value(counter);
        ImVec2 field;
        bool changed = false;
        auto items = [&] {
            ImGui::PushItemWidth(120);
            changed |= draw_bound_drag_value(*frame_, c.name, binding, 1.0, c.min, c.max);
            ImGui::PopItemWidth();
            // Inside the 120-point frame, left of the label.
            field = ImVec2(ImGui::GetItemRectMin().x + 20,
                           (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
        };
        click_button(items);
        frame_with_menu(items, away);
        ASSERT_TRUE(menu_open());
        ImVec2 at = field;
        frame_with_menu(items, at);
        frame_with_menu(items, at, true);
        float step = c.drag > 0 ? 10.0f : -10.0f;
        for (float moved = 0; std::fabs(moved) < std::fabs(c.drag); moved += step) {
            at.x += step;
            frame_with_menu(items, at, true);
        }
        frame_with_menu(items, at, false);
        std::uint64_t stored = c.u8 ? byte : counter;
        EXPECT_GE(stored, c.low);
        EXPECT_LE(stored, c.high);
        EXPECT_TRUE(changed);
        EXPECT_TRUE(menu_open()) << "dragging keeps the menu open";
        // A press outside closes the menu for the next case.
        frame_with_menu(items, away, true);
        frame_with_menu(items, away, false);
        EXPECT_FALSE(menu_open());
    }
}

}  // namespace
}  // namespace vantoril::ui
