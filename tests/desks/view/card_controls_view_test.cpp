// The inspector's card controls drawn headless: which choices the Codex
// permission list reports when clicked, and which pickers a busy row locks.
#include "desks/view/card_controls.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <set>
#include <string_view>

#include "agents/acp/acp_conversation.h"
#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

class CardControlsViewTest : public ui::testing::HeadlessPainters {
protected:
    void frame(const std::function<void()>& body, ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        run_frame([&](ImDrawList&) { body(); }, pointer, down);
    }
    // A click at `at`: pointer down in one frame, up in the next.
    void click(const std::function<void()>& body, ImVec2 at) {
        frame(body, at, false);
        frame(body, at, true);
        frame(body, at, false);
    }
    bool popup_open() const { return GImGui->OpenPopupStack.Size > 0; }
};

// The inspector's close tab and its edge's line are drawn above the page but
// under a window the person opened over it ("Voice dictation", "What's new"),
// however late they appeared and after a click on them.
TEST_F(CardControlsViewTest, TheCloseTabAndTheEdgeStayUnderAWindowOpenedOverThePage) {
    auto order = [](const char* name) {
        const ImVector<ImGuiWindow*>& windows = GImGui->Windows;  // back to front
        for (int i = 0; i < windows.Size; ++i)
            if (std::string_view(windows[i]->Name).find(name) != std::string_view::npos) return i;
        return -1;
    };
    struct Case {
        const char* name;
        std::function<void()> draw;
        ImVec2 on;  // a point of it clear of the window
    };
    const Case cases[] = {
        {"test-inspector-close", [&] { draw_inspector_close_tab(*frame_, "test-inspector-close", {200.0f, 60.0f}); },
         ImVec2(180, 100)},
        {"inspector-edge", [&] { (void)drag_inspector_edge(*frame_, {300.0f, 20.0f, 390.0f, 400.0f}); },
         ImVec2(300, 380)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto body = [&](bool dialog, bool drawn) {
            if (dialog) {
                ImGui::SetNextWindowPos(ImVec2(40, 40));
                ImGui::SetNextWindowSize(ImVec2(300, 200));
                ImGui::Begin("Voice dictation###voice-test");
                ImGui::End();
            }
            if (drawn) c.draw();
        };
        for (bool dialog : {false, true}) {
            // The window first; the control appears later, then takes a click.
            frame([&] { body(dialog, false); });
            for (int i = 0; i < 3; ++i) frame([&] { body(dialog, true); });
            click([&] { body(dialog, true); }, c.on);
            const int control = order(c.name);
            ASSERT_GE(control, 0);
            EXPECT_GT(control, order("painters")) << "above the page";
            if (dialog) {
                EXPECT_LT(control, order("voice-test")) << "under the window opened over the page";
            }
        }
    }
}

// The tab's top colour is #17191E at rest and #1F1F22 fully hovered; with
// animations off the hover look comes at once, else it fades in.
TEST_F(CardControlsViewTest, TheCloseTabHoverSwitchesAtOnceWithAnimationsOff) {
    auto tab_has = [](ui::Color32 colour) {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("fade-inspector-close") != std::string_view::npos)
                return ui::testing::draw_position(*w->DrawList, colour) >= 0;
        return false;
    };
    const ui::Color32 rest = ui::Color32::rgb(0x17191E), hovered = ui::Color32::rgb(0x1F1F22);
    for (float animation : {1.0f / 12.0f, 0.0f}) {
        SCOPED_TRACE(animation);
        frame_->set_animation_time(animation);
        auto draw = [&] { draw_inspector_close_tab(*frame_, "fade-inspector-close", {200.0f, 60.0f}); };
        frame(draw);
        ASSERT_TRUE(tab_has(rest));
        // (180, 100) lies inside the 38 × 56 tab at (163, 78).
        for (int i = 0; i < 3; ++i) frame(draw, ImVec2(180, 100));
        EXPECT_EQ(tab_has(hovered), animation == 0.0f);
    }
}

TEST_F(CardControlsViewTest, ThePermissionListReportsTheClickedModeAndFullAccessNeedsItsConfirmation) {
    struct Case {
        std::vector<std::uint8_t> offered;
        std::set<std::uint8_t> reported;
    } cases[] = {
        {{0, 1, 2, 3}, {0, 1, 2}},
        {{0, 1}, {0, 1}},
        {{3}, {}},
    };
    for (const Case& c : cases) {
        std::set<std::uint8_t> reported;
        for (float y = 12; y < 480; y += 6) {
            std::optional<std::uint8_t> slot;
            auto body = [&] { draw_codex_permission_list(*frame_, 300.0f, c.offered, 1, slot); };
            click(body, ImVec2(60, y));
            if (slot) reported.insert(*slot);
            // Leave any menu the click opened before the next point.
            frame([] {}, ImVec2(-1, -1), false);
            ImGui::ClosePopupsOverWindow(nullptr, false);
        }
        EXPECT_EQ(reported, c.reported) << c.offered.size();
    }
    // The current mode is reported by the list, and the picker turns it into no change.
    EXPECT_EQ(permission_pick_result(std::uint8_t{1}, 1), std::nullopt);
}

// Full access takes two steps: "Full access…" opens its confirmation, whose
// body is sized from the window, and only "Enable full access" reports it.
TEST_F(CardControlsViewTest, FullAccessIsReportedOnlyFromItsConfirmation) {
    struct Case {
        float display_width;
        float body_width;
    } cases[] = {{200.0f, 160.0f}, {300.0f, 260.0f}, {1000.0f, 280.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display_width);
        ImGui::GetIO().DisplaySize = ImVec2(c.display_width, 600.0f);
        std::optional<std::uint8_t> slot;
        auto body = [&] { draw_codex_permission_list(*frame_, 300.0f, {3}, 0, slot); };
        for (float y = 12; y < 200 && !popup_open(); y += 4) click(body, ImVec2(60, y));
        ASSERT_TRUE(popup_open()) << "the entry opens its confirmation";
        EXPECT_FALSE(slot) << "opening the confirmation chooses nothing";
        for (int i = 0; i < 3; ++i) frame(body);
        ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
        ASSERT_NE(menu, nullptr);
        EXPECT_FLOAT_EQ(menu->ContentSize.x, c.body_width);
        // Clicks down the confirmation: its texts choose nothing, its button full access.
        const ImVec2 at = menu->Pos, size = menu->Size;
        for (float y = at.y + 2; y < at.y + size.y && !slot; y += 3) {
            click(body, ImVec2(at.x + 20, y));
            if (!slot) ASSERT_TRUE(popup_open()) << "a text of the confirmation keeps it open";
        }
        EXPECT_EQ(slot, std::optional<std::uint8_t>{3});
        EXPECT_EQ(permission_pick_result(slot, 0), std::optional<std::uint8_t>{3});
        frame([] {});
        ImGui::ClosePopupsOverWindow(nullptr, false);
        frame([] {});
    }
}

TEST_F(CardControlsViewTest, ABusyAcpRowLocksModelAndEffortButNotThePermissionPicker) {
    agents::AcpConversation c;
    c.models = {{"m1", "Model One"}, {"m2", "Model Two"}};
    c.current_model = "m1";
    agents::ConfigOption effort;
    effort.id = "reasoning";
    effort.current = "low";
    effort.choices = {{"low", "Low", ""}, {"high", "High", ""}};
    std::uint8_t policy = 0;
    ui::Rect rects[3];
    // The three columns' drop-downs, found from where each column starts.
    auto body = [&] { draw_acp_provider_controls(*frame_, nullptr, &effort, agents::provider_settings_view(c), false, &policy, 360.0f); };
    frame(body);
    const float column = (360.0f - 20.0f) / 3.0f;
    for (int i = 0; i < 3; ++i) {
        const float left = ui::testing::kOrigin + i * (column + 10.0f);
        rects[i] = {left, 0, left + column, 0};
    }
    for (int i = 0; i < 3; ++i) {
        bool opened = false;
        for (float y = 12; y < 120 && !opened; y += 4) {
            click(body, ImVec2(rects[i].left + column / 2, y));
            opened = popup_open();
            ImGui::ClosePopupsOverWindow(nullptr, false);
        }
        EXPECT_EQ(opened, i == 2) << "column " << i;
    }
}

// The request policy menu: each row clicked in turn from each starting policy;
// only a row that is not the current one changes it and says so.
TEST_F(CardControlsViewTest, TheRequestPolicyMenuSetsTheClickedPolicyAndKeepsItsNote) {
    for (std::uint8_t start = 0; start < 3; ++start) {
        std::set<std::uint8_t> reached;
        for (float y = 4; y < 200; y += 4) {
            std::uint8_t policy = start;
            bool changed = false;
            auto body = [&] { changed = draw_request_policy_menu(*frame_, 300.0f, policy) || changed; };
            click(body, ImVec2(60, y));
            EXPECT_EQ(changed, policy != start) << "row at " << y;
            reached.insert(policy);
        }
        EXPECT_EQ(reached, (std::set<std::uint8_t>{0, 1, 2})) << "from " << int(start);
    }
    EXPECT_EQ(acp_policy_row_text(2), "Reject requests for this connection");
}

// Every row of an open list, clicked in turn: what each control reports.
TEST_F(CardControlsViewTest, PickedRowsBecomeChangesOrWrittenSelections) {
    agents::AcpConversation c;
    c.models = {{"m1", "Model One"}, {"m2", "Model Two"}};
    c.current_model = "m1";
    agents::SettingsView settings = agents::provider_settings_view(c);
    agents::ConfigOption effort;
    effort.id = "kiro-effort";
    effort.current = "low";
    effort.choices = {{"low", "Low", ""}, {"high", "High", ""}};
    const std::vector<agents::CodexEffortOption> efforts = {{"low", "Quick"}, {"high", "Thorough"}};
    std::string codex_effort;

    std::set<SettingChange> changes;
    int control = 0;
    auto body = [&] {
        std::optional<SettingChange> change;
        if (control == 0) change = draw_acp_model_control(*frame_, nullptr, settings, true, 200.0f);
        if (control == 1) change = draw_acp_effort_control(*frame_, &effort, settings, true, 200.0f);
        if (control == 2) draw_codex_effort_picker(*frame_, efforts, codex_effort, true, 200.0f);
        if (change) changes.insert(*change);
    };
    // Opens the list from its drop-down; true when it opened.
    auto open = [&] {
        for (float y = 12; y < 80 && !popup_open(); y += 4) click(body, ImVec2(60, y));
        return popup_open();
    };
    auto pick_every_row = [&] {
        for (float y = 40; y < 160; y += 4) {
            ASSERT_TRUE(open());
            click(body, ImVec2(60, y));
            ImGui::ClosePopupsOverWindow(nullptr, false);
            frame(body);
        }
    };
    pick_every_row();
    EXPECT_EQ(changes, (std::set<SettingChange>{{"model", "m2"}})) << "the model in use gives no change";

    changes.clear();
    control = 1;
    pick_every_row();
    EXPECT_EQ(changes, (std::set<SettingChange>{{"config:kiro-effort", "high"}}));

    // Pending under "effort": the Kiro effort control stays shut.
    changes.clear();
    settings.pending_settings["effort"] = "high";
    frame(body);
    EXPECT_FALSE(open());
    EXPECT_TRUE(changes.empty());

    control = 2;
    ASSERT_TRUE(open());
    for (float y = 40; y < 160 && codex_effort.empty(); y += 4) {
        click(body, ImVec2(60, y));
        if (!popup_open()) ASSERT_TRUE(open());
    }
    EXPECT_TRUE(codex_effort == "low" || codex_effort == "high") << codex_effort;
}

}  // namespace
}  // namespace vantoril::window::view
