// The campus's rooms with their "＋ agent" and its menu, and the full-access
// confirmation, drawn headless: entries are found by pointing at them.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>
#include <vector>

#include "ui/chrome_headless.h"
#include "shell/view/terminal_launch_dialog.h"
#include "ui/palette.h"

namespace vantoril::window::view {
namespace {

class TerminalLaunchDialogTest : public ui::testing::HeadlessPainters {
protected:
    void SetUp() override {
        HeadlessPainters::SetUp();
        window_size_ = ImVec2(700, 500);
        ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    }
    void frame(const std::function<void()>& body, ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        run_frame([&](ImDrawList&) { body(); }, pointer, down);
    }
    void click(const std::function<void()>& body, ImVec2 at) {
        frame(body, at);
        frame(body, at, true);
        frame(body, at, false);
    }
    // The points of `area` under which the toolkit reports a hovered item, one
    // per item, top to bottom, scanning down the column at `x`.
    std::vector<ImVec2> hovered_items(const std::function<void()>& body, float x, float top, float bottom) {
        std::vector<ImVec2> found;
        ImGuiID last = 0;
        for (float y = top; y < bottom; y += 2) {
            frame(body, ImVec2(x, y));
            const ImGuiID id = GImGui->HoveredId;
            if (id != 0 && id != last) found.push_back(ImVec2(x, y + 3));
            last = id;
        }
        return found;
    }
    ImGuiWindow* open_popup() {
        for (ImGuiWindow* w : GImGui->Windows)
            if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) return w;
        return nullptr;
    }
};

TEST_F(TerminalLaunchDialogTest, ARoomsMenuOpensTheLaunchWindowOrStartsOnlyALocatedProvider) {
    CampusRoomsModel model;
    model.rooms = {"North", "South"};
    model.menu.located[static_cast<std::size_t>(providers::ProviderCli::ClaudeCode)] = true;
    CampusRoomsActions last;
    auto draw = [&] { last = draw_campus_rooms(*frame_, model); };

    // Each room's control lies to the right of its name.
    const std::vector<ImVec2> controls = hovered_items(draw, 250, 0, 200);
    ASSERT_EQ(controls.size(), 2u);
    auto open_south_menu = [&] {
        click(draw, controls[1]);
        ImGuiWindow* menu = open_popup();
        EXPECT_NE(menu, nullptr) << "the menu opened under the control";
        return menu;
    };
    ImGuiWindow* menu = open_south_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_GE(menu->Pos.y, controls[1].y);

    // Its six entries: the terminal entry, then Codex, Claude Code, Kiro CLI, Cursor and OpenCode.
    frame(draw);
    const float x = menu->Pos.x + 24;
    const std::vector<ImVec2> entries = hovered_items(draw, x, menu->Pos.y, menu->Pos.y + menu->Size.y);
    ASSERT_EQ(entries.size(), 6u);
    click(draw, entries[0]);
    EXPECT_EQ(last.room, std::optional<std::size_t>(1));
    EXPECT_TRUE(last.menu.open_launch_dialog);
    EXPECT_FALSE(last.menu.structured);
    frame(draw);
    EXPECT_EQ(open_popup(), nullptr) << "the menu closed";

    ASSERT_NE(open_south_menu(), nullptr);
    frame(draw);
    click(draw, entries[2]);
    EXPECT_EQ(last.menu.structured, providers::ProviderCli::ClaudeCode);

    // The providers that are not located are shown but take no click.
    for (std::size_t i : {1u, 3u, 4u, 5u}) {
        SCOPED_TRACE(i);
        ASSERT_NE(open_south_menu(), nullptr);
        frame(draw);
        click(draw, entries[i]);
        EXPECT_FALSE(last.menu.any());
        EXPECT_NE(open_popup(), nullptr) << "the menu stays open";
        frame(draw, ImVec2(600, 400), true);  // a press outside closes it
        frame(draw, ImVec2(600, 400), false);
    }
}

// Saved arguments that are no JSON array of strings: the sentence in its light
// red, and no editor to lose them in.
TEST_F(TerminalLaunchDialogTest, UnreadableSavedArgumentsAreNamedInLightRed) {
    TerminalLaunchForm form;
    form.arguments_json = "--model";
    LaunchDialogModel model;
    model.form = &form;
    const std::string title(kLaunchDialogTitle);
    auto body = [&] {
        // The arguments section open, as the person opened it.
        if (ImGuiWindow* dialog = ImGui::FindWindowByName(title.c_str()))
            dialog->StateStorage.SetInt(dialog->GetID("CLI arguments / model settings"), 1);
        (void)draw_launch_agent_dialog(*frame_, model);
    };
    frame(body);
    frame(body);
    ImGuiWindow* dialog = ImGui::FindWindowByName(title.c_str());
    ASSERT_NE(dialog, nullptr);
    EXPECT_GT(ui::testing::bounds_of(*dialog->DrawList, ui::Color32::rgb(0xFF8080)).count, 20);
    EXPECT_EQ(form.arguments_json, "--model");
}

// The account drop-down's amber note stands under it only while the fields
// name no provider this program recognises.
TEST_F(TerminalLaunchDialogTest, TheAmberAccountNoteMarksAnUnrecognisedProvider) {
    const struct {
        std::optional<providers::ProviderCli> provider;
        bool note;
    } cases[] = {{std::nullopt, true}, {providers::ProviderCli::Codex, false}, {providers::ProviderCli::ClaudeCode, false}};
    const std::string title(kLaunchDialogTitle);
    for (const auto& c : cases) {
        TerminalLaunchForm form;
        LaunchDialogModel model;
        model.form = &form;
        model.provider = c.provider;
        model.accounts = {{std::nullopt, "Existing CLI login"}};
        model.account_label = "Existing CLI login";
        auto body = [&] { (void)draw_launch_agent_dialog(*frame_, model); };
        frame(body);
        frame(body);
        ImGuiWindow* dialog = ImGui::FindWindowByName(title.c_str());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(ui::testing::bounds_of(*dialog->DrawList, ui::WARN_AMBER).count > 20, c.note)
            << "provider " << (c.provider ? static_cast<int>(*c.provider) : -1);
    }
}

// The quick-pick row: one button per located entry in list order, a disabled
// one for an entry without a path, then "Install / find CLIs".
TEST_F(TerminalLaunchDialogTest, QuickPicksTakeAClickOnlyWithAPathAndThenTheWayToTheLibrary) {
    TerminalLaunchForm form;
    const std::vector<LocatedProvider> located = {
        {providers::ProviderCli::Codex, "/opt/codex", {}},
        {providers::ProviderCli::ClaudeCode, std::nullopt, {}},
        {providers::ProviderCli::KiroCli, "/opt/kiro", {"chat"}},
    };
    LaunchDialogModel model;
    model.form = &form;
    model.located = located;
    LaunchDialogActions last;
    auto body = [&] { last = draw_launch_agent_dialog(*frame_, model); };
    frame(body);
    frame(body);
    const std::string title(kLaunchDialogTitle);
    ImGuiWindow* dialog = ImGui::FindWindowByName(title.c_str());
    ASSERT_NE(dialog, nullptr);

    // Down the left edge: the name field, then the row's first button.
    const std::vector<ImVec2> column =
        hovered_items(body, dialog->Pos.x + 20, dialog->Pos.y, dialog->Pos.y + dialog->Size.y);
    ASSERT_GE(column.size(), 2u);
    const float row_y = column[1].y;
    // Across the row: the items that take the pointer, as [left, right) spans.
    std::vector<std::pair<float, float>> spans;
    ImGuiID last_id = 0;
    for (float x = dialog->Pos.x; x < dialog->Pos.x + dialog->Size.x; x += 2) {
        frame(body, ImVec2(x, row_y));
        const ImGuiID id = GImGui->HoveredId;
        if (id != 0 && id != last_id) spans.push_back({x, x});
        if (id != 0) spans.back().second = x;
        last_id = id;
    }
    ASSERT_EQ(spans.size(), 4u) << "Codex, Claude Code, Kiro CLI and the library";

    struct Case {
        float x;
        std::optional<std::size_t> pick;
        bool find_clis;
    };
    const Case cases[] = {
        {(spans[0].first + spans[0].second) / 2, 0, false},
        {(spans[1].first + spans[1].second) / 2, std::nullopt, false},  // shown, but takes no click
        {(spans[2].first + spans[2].second) / 2, 2, false},
        {(spans[3].first + spans[3].second) / 2, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        bool found = false;
        std::optional<std::size_t> pick;
        click([&] {
            body();
            if (last.find_clis) found = true;
            if (last.quick_pick) pick = last.quick_pick;
        }, ImVec2(c.x, row_y));
        EXPECT_EQ(pick, c.pick);
        EXPECT_EQ(found, c.find_clis);
        EXPECT_FALSE(last.launch || last.cancel);
    }
}

}  // namespace
}  // namespace vantoril::window::view
