// The workspace's view tabs drawn headless: the plate, the tabs of the
// strip in their order and colours, and the view chosen by pointer and keys.
#include "features/remote_workspace/view/remote_workspace_strip.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/workspace_tabs.h"
#include "ui/chrome_headless.h"
#include "ui/keyboard_headless.h"
#include "ui/input_events.h"
#include "ui/palette.h"
#include "ui/text_layout.h"

namespace vantoril::window::view {
namespace {

using ui::Color32;
using ui::Rect;
using ui::ACCENT_CYAN;
using ui::ACCENT_PINK;
using ui::testing::bounds_of;
using ui::testing::enable_keyboard_navigation;
using ui::testing::expect_bounds;
using ui::testing::expect_rect;
using ui::testing::filled_rects;
using ui::testing::has_vertex;
using ui::testing::kOrigin;
namespace key = ui::key;

// Drives draw_workspace_view_tabs one headless frame at a time. Expected positions come from
// measured label widths plus fixed paddings rather than stored pixel values, so a change of font
// moves the expectations with it, while a change to the plate's 22, a tab's 51 or the lean of 7
// must be made here too.
class ViewTabStripTest : public ui::testing::HeadlessPainters {
protected:
    // The test window is as wide as the display, so that the whole strip fits.
    void SetUp() override {
        // GetIO needs a current ImGui context, so the display size is read only after the base
        // set-up.
        HeadlessPainters::SetUp();
        window_size_ = ImGui::GetIO().DisplaySize;
    }
    // Measures with the fixture's own fonts. The size must match what the strip draws with: 13.5
    // for the plate's name, 12.5 for tab labels. The text colour has no effect on the width.
    float label_width(std::string_view text, float size) {
        ui::LayoutJob job;
        job.sections.push_back({std::string(text), {ui::FontFamily::Proportional, size}, ui::TEXT, false});
        return ui::layout_text(job, fonts_).size.x;
    }
};

TEST_F(ViewTabStripTest, StripShowsPlateFourTabsThenExtraTabsInPink) {
    // Numbers and labels both run backwards here, so a strip that sorted its extra tabs by either
    // would fail; they must stay in the order given. plugin_tab_view(1) is therefore index 4,
    // straight after the four built-in tabs.
    const std::vector<ExtraTab> two = {{plugin_tab_view(1), "zeta board"}, {plugin_tab_view(0), "alpha"}};
    struct Case {
        const char* name;
        std::vector<ExtraTab> extras;
        bool highlight;
        CentralView current;
        int selected_index;  // -1: none
    };
    const Case cases[] = {
        {"plain, campus", {}, true, core::pages::kCampus, 0},
        {"plain, managers", {}, true, core::pages::kManagers, 2},
        {"plain, plans", {}, true, core::pages::kPlans, 3},
        {"highlight off", {}, false, core::pages::kManagerTasks, -1},
        {"two extras, the first selected", two, true, plugin_tab_view(1), 4},
        {"two extras, the second selected", two, true, plugin_tab_view(0), 5},
        {"two extras, no match", two, true, plugin_tab_view(7), -1},
    };
    const std::string name = "Harbour";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_frame([&](ImDrawList& painter) {
            // No pointer is passed to these frames, so a returned view could only come from the
            // current one being echoed back.
            auto result = draw_workspace_view_tabs(*frame_, name, window::testing::workspace_tabs(), c.highlight, c.current, c.extras);
            EXPECT_FALSE(result.has_value());
            EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.x, 8.0f) << "the gap is restored";
            // The plate: name + 22 wide, its right edge leaning by 7 at the top.
            const float plate_right = kOrigin + label_width(name, 13.5f) + 22;
            EXPECT_TRUE(has_vertex(painter, Color32::rgb(0x2C2730), kOrigin, kOrigin));
            EXPECT_TRUE(has_vertex(painter, Color32::rgb(0x2C2730), kOrigin, kOrigin + 40));
            EXPECT_TRUE(has_vertex(painter, Color32::rgb(0x262629), plate_right + 7, kOrigin));
            EXPECT_TRUE(has_vertex(painter, Color32::rgb(0x262629), plate_right, kOrigin + 40));

            std::vector<std::string> labels = {"campus", "tasks", "managers", "plans"};
            for (const auto& e : c.extras) labels.push_back(e.label);
            // Top lines, in strip order, touching one another.
            std::vector<Rect> lines;
            std::vector<Color32> colours;
            auto grey = filled_rects(painter, Color32::rgb(0x414148));
            auto cyan = filled_rects(painter, ACCENT_CYAN);
            auto pink = filled_rects(painter, ACCENT_PINK);
            // A selected tab's line is in an accent colour and the others are grey, so the three
            // sets are merged and sorted by left edge to recover the strip order.
            for (auto* set : {&grey, &cyan, &pink})
                for (const Rect& r : *set) lines.push_back(r);
            std::sort(lines.begin(), lines.end(), [](const Rect& a, const Rect& b) { return a.left < b.left; });
            // Guards the indexing of lines below. A failed ASSERT leaves only this drawing lambda,
            // so the remaining cases still run.
            ASSERT_EQ(lines.size(), labels.size());
            float left = plate_right;
            for (std::size_t i = 0; i < labels.size(); ++i) {
                SCOPED_TRACE(labels[i]);
                // Tabs advance by G with no gap. With a label 40 wide, G is 91: the first line
                // runs from plate_right + 7 to plate_right + 98, where the second begins.
                const float G = label_width(labels[i], 12.5f) + 51;
                bool selected = static_cast<int>(i) == c.selected_index;
                expect_rect(lines[i], left + 7, kOrigin, left + 7 + G, kOrigin + (selected ? 2 : 1));
                Color32 accent = i < 4 ? ACCENT_CYAN : ACCENT_PINK;
                bool has_accent = false;
                // Only the accent that belongs to this tab is searched, so a selected extra tab
                // drawn in cyan fails. Exact float equality holds because lines has copies of
                // these same rectangles.
                for (const Rect& r : i < 4 ? cyan : pink) has_accent |= r.left == lines[i].left;
                EXPECT_EQ(has_accent, selected) << (accent == ACCENT_PINK ? "pink" : "cyan");
                left += G;
            }
            // One grey line fewer when a tab is selected: six tabs with index 4 selected leave
            // five, and no match leaves all six.
            EXPECT_EQ(grey.size(), labels.size() - (c.selected_index >= 0 ? 1 : 0));
        });
    }
}

TEST_F(ViewTabStripTest, ClicksChooseTheTabsViewAndKeysActOnTheFocusedTab) {
    const std::vector<ExtraTab> extras = {{plugin_tab_view(0), "alpha"}, {plugin_tab_view(1), "beta"}};
    std::optional<CentralView> last;
    // Each frame overwrites last, so it tells only what the latest frame returned.
    auto draw = [&](ImDrawList&) { last = draw_workspace_view_tabs(*frame_, "Harbour", window::testing::workspace_tabs(), false, core::pages::kCampus, extras); };
    // Tab centres along the strip, from their widths.
    std::vector<float> centres;
    float left = kOrigin + label_width("Harbour", 13.5f) + 22;
    for (const char* label : {"campus", "tasks", "managers", "plans", "alpha", "beta"}) {
        float G = label_width(label, 12.5f) + 51;
        // The sides lean by 7 from bottom to top, so at mid-height, where the pointer goes, a
        // tab's centre is shifted right by half of that, 3.5.
        centres.push_back(left + G / 2 + 3.5f);
        left += G;
    }
    const CentralView views[] = {core::pages::kCampus, core::pages::kManagerTasks, core::pages::kManagers,
                                 core::pages::kPlans,  plugin_tab_view(0),       plugin_tab_view(1)};
    for (std::size_t i = 0; i < centres.size(); ++i) {
        SCOPED_TRACE(i);
        ImVec2 at(centres[i], kOrigin + 20);
        // Hover, press and release each take a frame; the view is expected from the release frame,
        // the last one run.
        run_frame(draw, at);
        run_frame(draw, at, true);
        run_frame(draw, at, false);
        EXPECT_TRUE(last.has_value()) << "clicks switch the view even with the highlight off";
        EXPECT_EQ(last, views[i]);
    }
    run_frame(draw, ImVec2(kOrigin + 5, kOrigin + 20));
    run_frame(draw, ImVec2(kOrigin + 5, kOrigin + 20), true);
    run_frame(draw, ImVec2(kOrigin + 5, kOrigin + 20), false);
    EXPECT_FALSE(last.has_value()) << "the title plate is not a tab";
}

TEST_F(ViewTabStripTest, SpaceAndEnterActOnTheFocusedTab) {
    const std::vector<ExtraTab> extras = {{plugin_tab_view(0), "alpha"}, {plugin_tab_view(1), "beta"}};
    std::optional<CentralView> last;
    auto draw = [&](ImDrawList&) { last = draw_workspace_view_tabs(*frame_, "Harbour", window::testing::workspace_tabs(), false, core::pages::kCampus, extras); };
    const float plans_left = kOrigin + label_width("Harbour", 13.5f) + 22 + label_width("campus", 12.5f) +
                             label_width("tasks", 12.5f) + label_width("managers", 12.5f) + 3 * 51;
    const float plans_width = label_width("plans", 12.5f) + 51;
    // Keyboard: navigation starts on the first tab; Right moves along the strip.
    ImGuiIO& io = enable_keyboard_navigation();
    const ImVec2 away(300, 400);
    // The second frame, with the key up, lets ImGui see the release; without it the next press of
    // the same key would not count as a new one.
    auto press = [&](int k) {
        io.KeysDown[k] = true;
        run_frame(draw, away);
        io.KeysDown[k] = false;
        run_frame(draw, away);
    };
    run_frame(draw, away);
    for (int i = 0; i < 3; ++i) press(key::RIGHT);
    // Moving the focus along the strip chooses no view by itself.
    EXPECT_FALSE(last.has_value());
    run_frame([&](ImDrawList& painter) {
        draw(painter);
        // The focus ring: the plans tab's shape inset by 3.
        expect_bounds(bounds_of(painter, ACCENT_CYAN), plans_left + 3, kOrigin + 3, plans_left + 7 + plans_width - 3,
                      kOrigin + 37, 0.6f);
    }, away);
    io.KeysDown[key::SPACE] = true;
    // Unlike a mouse click, the key is expected to act in the frame where it goes down, so last is
    // checked before a frame with the key up.
    run_frame(draw, away);
    io.KeysDown[key::SPACE] = false;
    EXPECT_TRUE(last.has_value()) << "Space on the focused tab switches like a click";
    EXPECT_EQ(last, core::pages::kPlans);
    // The frame with the key up must return nothing: one press switches once.
    run_frame(draw, away);
    EXPECT_FALSE(last.has_value());
    // From plans, Right crosses to the first extra tab, so built-in and extra tabs share one focus
    // order.
    press(key::RIGHT);
    io.KeysDown[key::ENTER] = true;
    run_frame(draw, away);
    io.KeysDown[key::ENTER] = false;
    EXPECT_TRUE(last.has_value());
    EXPECT_EQ(last, plugin_tab_view(0));
}

}  // namespace
}  // namespace vantoril::window::view
