// The frame's panels drawn headless at the size of the program's window: the
// rows of the sidebar where its layout puts them, the page chosen by the
// central view, the strip's header and list, the top bar's buttons and the
// band's width. Clicks go where the layout constants say.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/campus_rows.h"
#include "ui/chrome.h"
#include "ui/chrome_headless.h"
#include "ui/drawn_text.h"
#include "ui/input_events.h"
#include "ui/palette.h"
#include "ui/panel.h"
#include "ui/widgets.h"
#include "shell/sidebar_layout.h"
#include "shell/view/error_details.h"
#include "shell/view/notification_strip.h"
#include "shell/view/page_area.h"
#include "shell/view/sidebar.h"
#include "shell/view/top_bar.h"
#include "shell/view/workspace_menu.h"
#include "shell/view/workspace_band.h"
#include "shell/window_chrome.h"
#include "support/two_workspaces.h"
#include "support/workspace_tabs.h"

namespace vantoril::window::view {
namespace {

using ui::testing::bounds_of;

const EmptyState kCampusEmpty{"Campus", "Campus: rooms, desks and agents of this workspace will show here."};

constexpr ui::Rect kScreen{0, 0, 1380, 850};

class FramePanelsTest : public ui::testing::HeadlessPainters {
protected:
    void SetUp() override {
        HeadlessPainters::SetUp();
        ImGui::GetIO().DisplaySize = ImVec2(kScreen.width(), kScreen.height());
        layout_ = frame_layout(kScreen, false);
    }
    // One frame of `body` with the pointer at `pointer` and the button as given.
    void frame(const std::function<void()>& body, ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pointer;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        body();
        ImGui::Render();
    }
    // Hover, press and release at `at`; `body` runs in each of the frames.
    void click(const std::function<void()>& body, ImVec2 at) {
        frame(body, at);
        frame(body, at, true);
        frame(body, at, false);
    }
    // The painter of the window whose name holds `part` (child windows are
    // named after their parent).
    const ImDrawList& painter_of(std::string_view part) {
        for (ImGuiWindow* window : GImGui->Windows)
            if (std::string_view(window->Name).find(part) != std::string_view::npos) return *window->DrawList;
        ADD_FAILURE() << "no window " << part;
        return *GImGui->Windows.front()->DrawList;
    }
    FrameLayout layout_;
};

std::vector<SidebarLine> two_workspace_lines(std::size_t selected_workspace, std::size_t selected_room) {
    return sidebar_lines(testing::two_workspace_sidebar(selected_workspace, selected_room));
}

TEST_F(FramePanelsTest, SidebarRowsLieWhereTheLayoutPutsThem) {
    const auto lines = two_workspace_lines(1, 1);
    const auto tops = sidebar_line_tops(lines);
    const SidebarFrame f = sidebar_frame(layout_.sidebar);
    auto draw = [&] { draw_sidebar(*frame_, layout_.sidebar, {lines, false, true}); };
    frame(draw);
    frame(draw);
    const ImDrawList& list = painter_of("##sidebar-list");
    // The selected workspace row's fill starts at the sidebar's left edge, at its line's top.
    const std::size_t quarry = *find_sidebar_line(lines, SidebarTarget::Workspace, testing::kQuarry.value());
    const ui::Color32 selected_fill = ui::lerp_color_unmultiplied(ui::SURFACE_PRESSED, kWorkspaceRowColor, 0.3f);
    const float top = f.list.top + *tops[quarry];
    EXPECT_TRUE(ui::testing::has_vertex(list, selected_fill, layout_.sidebar.left, top));
    EXPECT_TRUE(ui::testing::has_vertex(list, selected_fill, layout_.sidebar.left, top + kSidebarRowHeight));
    // Exactly one row (Quarry) is drawn selected.
    EXPECT_EQ(bounds_of(list, selected_fill).count, 2);
    // The selected room carries its workspace colour in a bar at its left.
    const std::size_t office = *find_sidebar_line(lines, SidebarTarget::Room, testing::kQuarry.value(), testing::kOffice);
    ui::testing::Bounds bar = bounds_of(list, kWorkspaceRowColor);
    ASSERT_GT(bar.count, 0);
    EXPECT_FLOAT_EQ(bar.left, f.list.left + kSidebarRoomIndent);
    EXPECT_FLOAT_EQ(bar.top, f.list.top + *tops[office] + 4);
}

TEST_F(FramePanelsTest, SidebarClicksReportTheirLine) {
    const auto lines = two_workspace_lines(0, 0);
    const auto tops = sidebar_line_tops(lines);
    const SidebarFrame f = sidebar_frame(layout_.sidebar);
    SidebarActions last;
    auto draw = [&] { last = draw_sidebar(*frame_, layout_.sidebar, {lines, false, true}); };
    struct Case {
        const char* name;
        SidebarTarget target;
        std::uint64_t id;
        storage::GroupId room;
    };
    using namespace testing;
    const Case cases[] = {
        {"second workspace", SidebarTarget::Workspace, kQuarry.value(), storage::kNoGroup},
        {"its second room", SidebarTarget::Room, kQuarry.value(), kOffice},
        {"a room of the first", SidebarTarget::Room, kHarbour.value(), kLighthouse},
        {"application settings", SidebarTarget::ApplicationSettings, 0, storage::kNoGroup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t i = *find_sidebar_line(lines, c.target, c.id, c.room);
        const ImVec2 at(f.list.left + 60, f.list.top + *tops[i] + lines[i].height / 2);
        click(draw, at);
        ASSERT_TRUE(last.click);
        EXPECT_EQ(*last.click, (SidebarClick{c.target, c.id, c.room}));
        EXPECT_FALSE(last.account_row);
    }
    // A heading selects nothing.
    const ImVec2 heading(f.list.left + 20, f.list.top + *tops[5] + 9);
    click(draw, heading);
    EXPECT_FALSE(last.click);
    // The account row at the foot: "Sign in to Polvane".
    click(draw, ImVec2(f.account.left + 60, f.account.top + 6 + kSidebarRowHeight / 2));
    EXPECT_TRUE(last.account_row);
    EXPECT_FALSE(last.click);
}

// An agent's row: its robot in the 40-point square the layout gives, a dot of
// its status word, and its startup marker, whose click is the marker's alone;
// a click anywhere else on the row selects it.
TEST_F(FramePanelsTest, AgentRowsPaintTheirRobotAndDotAndReportTheirMarker) {
    TeamSidebar team;
    team.workspaces = {{storage::WorkspaceId{1}, "Harbour", true, {}}};
    AgentRow ada;
    ada.desk = DeskId{2};
    ada.name = "Ada";
    ada.status = TeamAgentStatus::Working;
    ada.role = AgentRole::RoomManager;
    ada.startup = AgentStartupRequest{5, 1, "rev", true};  // its marker grey, not the dot's cyan
    AgentRow bo;
    bo.desk = DeskId{3};
    bo.name = "Bo";
    bo.status = TeamAgentStatus::Stopped;
    bo.role = AgentRole::WorkspaceManager;
    team.agents = {ada, bo};
    team.kept_agents = {{storage::AgentId{9}, "Cy", AgentRole::Worker, AgentStartupRequest{9, 0, "r9", true}}};
    const auto lines = sidebar_lines(team);
    const auto tops = sidebar_line_tops(lines);
    const SidebarFrame f = sidebar_frame(layout_.sidebar);
    std::vector<std::tuple<ui::Rect, std::uint8_t, std::string>> robots;
    SidebarModel model{lines, false, true};
    model.paint_robot = [&](ImDrawList&, ui::Rect box, std::uint8_t role, std::string_view name) {
        robots.emplace_back(box, role, std::string(name));
    };
    SidebarActions last;
    auto draw = [&] {
        robots.clear();
        last = draw_sidebar(*frame_, layout_.sidebar, model);
    };
    auto places = [&](SidebarTarget target, std::uint64_t id) {
        const std::size_t i = *find_sidebar_line(lines, target, id);
        EXPECT_EQ(lines[i].kind, SidebarLineKind::Agent);
        const float top = f.list.top + *tops[i];
        return agent_row_places({f.list.left, top, f.list.right, top + lines[i].height}, lines[i].status_dot,
                                lines[i].startup.has_value());
    };
    frame(draw);
    const AgentRowPlaces a = places(SidebarTarget::Agent, 2);
    const AgentRowPlaces b = places(SidebarTarget::Agent, 3);
    const AgentRowPlaces c = places(SidebarTarget::KeptAgent, 9);
    using Robot = std::tuple<ui::Rect, std::uint8_t, std::string>;
    // Each robot is its agent's, by identity (the running rows here have none).
    EXPECT_EQ(robots, (std::vector<Robot>{{a.sprite, 1, "Ada"}, {b.sprite, 0, "Bo"},
                                          {c.sprite, 0, campus::robot_identity(9, "Cy")}}))
        << "a stopped agent shows the worker's robot";
    const ImDrawList& list = painter_of("sidebar-list");
    // Ada is working: an amber pie in her 9 × 9 dot, its top-right quarter cut out in black.
    EXPECT_EQ(a.dot.width(), 9.0f);
    const ui::testing::Bounds cut = ui::testing::bounds_of(list, ui::BLACK);
    EXPECT_NEAR(cut.left, a.dot.center().x, 0.01f);
    EXPECT_NEAR(cut.top, a.dot.top, 0.01f);
    EXPECT_NEAR(cut.right, a.dot.right, 0.01f);
    EXPECT_NEAR(cut.bottom, a.dot.center().y, 0.01f);
    // Bo has stopped: a grey square of side 1.25 R.
    const ui::testing::Bounds stopped = ui::testing::bounds_of(list, ui::status_word_dot_color("Stopped"));
    EXPECT_GT(stopped.count, 0);
    EXPECT_NEAR(stopped.right - stopped.left, 1.25f * 4.5f, 0.3f);
    EXPECT_NEAR((stopped.left + stopped.right) / 2, b.dot.center().x, 0.3f);
    EXPECT_EQ(c.dot.width(), 0.0f) << "a kept agent has no dot";
    EXPECT_EQ(b.startup.width(), 0.0f) << "a stopped agent has no marker";

    struct Case {
        const char* name;
        ImVec2 at;
        std::optional<SidebarClick> click, startup;
    };
    const SidebarClick ada_row{SidebarTarget::Agent, 2, storage::kNoGroup}, cy_row{SidebarTarget::KeptAgent, 9, storage::kNoGroup};
    const Case cases[] = {
        {"the robot", ImVec2(a.sprite.center().x, a.sprite.center().y), ada_row, std::nullopt},
        {"the name", ImVec2(a.text.left + 10, a.text.top + 10), ada_row, std::nullopt},
        {"the row's right margin", ImVec2(a.frame.right - 2, a.frame.center().y), ada_row, std::nullopt},
        {"the marker", ImVec2(a.startup.center().x, a.startup.center().y), std::nullopt, ada_row},
        {"a kept agent's marker", ImVec2(c.startup.center().x, c.startup.center().y), std::nullopt, cy_row},
        {"a kept agent's robot", ImVec2(c.sprite.center().x, c.sprite.center().y), cy_row, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        click(draw, k.at);
        EXPECT_EQ(last.click, k.click);
        EXPECT_EQ(last.startup_toggle, k.startup);
    }
}

TEST(SidebarEntryMenu, EachChoiceKeepsItsMeaning) {
    const std::pair<ui::WorkspaceMenuChoice, WorkspaceEntryChoice> rows[] = {
        {ui::WorkspaceMenuChoice::WorkspaceSettings, WorkspaceEntryChoice::WorkspaceSettings},
        {ui::WorkspaceMenuChoice::ProjectFolder, WorkspaceEntryChoice::ProjectFolder},
        {ui::WorkspaceMenuChoice::Delete, WorkspaceEntryChoice::Delete},
    };
    for (const auto& [menu, model] : rows) EXPECT_EQ(workspace_entry_choice(menu), model);
}

// A workspace row senses its whole height, margins too, and its secondary
// button opens the row's own menu, whose choice names that workspace.
TEST_F(FramePanelsTest, AWorkspaceRowTakesClicksOnItsMarginsAndOpensItsMenu) {
    const auto lines = two_workspace_lines(0, 0);
    const auto tops = sidebar_line_tops(lines);
    const SidebarFrame f = sidebar_frame(layout_.sidebar);
    SidebarActions last;
    auto draw = [&] { last = draw_sidebar(*frame_, layout_.sidebar, {lines, false, true}); };
    const std::size_t i = *find_sidebar_line(lines, SidebarTarget::Workspace, testing::kQuarry.value());
    const float top = f.list.top + *tops[i];
    for (const float y : {top + 2.0f, top + lines[i].height - 2.0f}) {
        click(draw, ImVec2(f.list.left + 60, y));
        EXPECT_EQ(last.click, (SidebarClick{SidebarTarget::Workspace, testing::kQuarry.value(), storage::kNoGroup}))
            << y - top;
    }
    const ImVec2 row(f.list.left + 60, top + lines[i].height / 2);
    ImGuiIO& io = ImGui::GetIO();
    frame(draw, row);
    io.MouseDown[1] = true;
    frame(draw, row);
    io.MouseDown[1] = false;
    frame(draw, row);
    ImGuiWindow* menu = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) menu = w;
    ASSERT_NE(menu, nullptr) << "the row's menu opened";
    const float row_height = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
    const float first = menu->Pos.y + ImGui::GetStyle().WindowPadding.y + ImGui::GetTextLineHeight() / 2;
    click(draw, ImVec2(menu->Pos.x + 30, first + 2 * row_height));
    ASSERT_TRUE(last.entry_choice);
    EXPECT_EQ(last.entry_choice->first, testing::kQuarry);
    EXPECT_EQ(last.entry_choice->second, WorkspaceEntryChoice::Delete);
}

TEST_F(FramePanelsTest, TheWorkspaceMenuOffersItsEightItems) {
    const auto lines = two_workspace_lines(0, 0);
    const auto tops = sidebar_line_tops(lines);
    const SidebarFrame f = sidebar_frame(layout_.sidebar);
    SidebarActions last;
    auto draw = [&] { last = draw_sidebar(*frame_, layout_.sidebar, {lines, false, true}); };
    const ImVec2 dots(f.list.right - kWorkspaceMenuButtonWidth / 2, f.list.top + *tops[5] + 9);
    click(draw, dots);
    ImGuiWindow* menu = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) menu = w;
    ASSERT_NE(menu, nullptr) << "the menu opened under the button";
    EXPECT_NEAR(menu->Pos.y, f.list.top + *tops[5] + kWorkspaceMenuButtonHeight, 0.5f);
    // The items in order, one menu row each; the fifth is "Diagnostics".
    const float row = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
    const float first = menu->Pos.y + ImGui::GetStyle().WindowPadding.y + ImGui::GetTextLineHeight() / 2;
    click(draw, ImVec2(menu->Pos.x + 30, first + 4 * row));
    EXPECT_EQ(last.menu_item, WorkspaceMenuItem::Diagnostics);

    // "+" just before it opens the workspace creation form, also without a workspace.
    const ImVec2 plus(f.list.right - kWorkspaceMenuButtonWidth * 1.5f, f.list.top + *tops[5] + 9);
    for (bool has_workspace : {true, false}) {
        auto with = [&] { last = draw_sidebar(*frame_, layout_.sidebar, {lines, false, has_workspace}); };
        click(with, plus);
        EXPECT_EQ(last.click, (SidebarClick{SidebarTarget::CreateWorkspace, 0, storage::kNoGroup}));
        EXPECT_FALSE(last.menu_item);
    }

    // Without a workspace the button opens nothing.
    auto disabled = [&] { last = draw_sidebar(*frame_, layout_.sidebar, {lines, false, false}); };
    click(disabled, dots);
    for (ImGuiWindow* w : GImGui->Windows) EXPECT_FALSE((w->Flags & ImGuiWindowFlags_Popup) && w->Active);
}

TEST_F(FramePanelsTest, TopBarCaptionButtonsAtTheRightEnd) {
    TopBarActions last;
    TopBarModel model{.maximised = false, .has_workspace = true, .counts = {"2 rooms", "0 active"}};
    auto draw = [&] { last = draw_top_bar(*frame_, layout_.title_bar, model); };
    const auto rects = caption_button_rects(layout_.title_bar, 3);
    EXPECT_EQ(rects[2], (ui::Rect{1334, 0, 1368, 40}));
    EXPECT_EQ(rects[0], (ui::Rect{1266, 0, 1300, 40}));
    const ui::TitleBarAction want[] = {ui::TitleBarAction::Minimise, ui::TitleBarAction::Maximise,
                                      ui::TitleBarAction::Close};
    for (std::size_t i = 0; i < 3; ++i) {
        click(draw, ImVec2(rects[i].center().x, rects[i].center().y));
        EXPECT_EQ(last.caption, want[i]) << i;
    }
    model.maximised = true;
    click(draw, ImVec2(rects[1].center().x, rects[1].center().y));
    EXPECT_EQ(last.caption, ui::TitleBarAction::Restore);
    // The wordmark's corner is no button.
    click(draw, ImVec2(100, 20));
    EXPECT_FALSE(last.caption);
    EXPECT_FALSE(last.menu_item);
    // Without a capacity text the group ends at the minimise button.
    EXPECT_FLOAT_EQ(last.controls_left, rects[0].left);
}

TEST_F(FramePanelsTest, TitleBarControlsEndAtTheCapacitySeparator) {
    TopBarActions last;
    const TopBarModel model{.has_workspace = true, .counts = {"2 rooms", "0 active"}, .capacity = "4/32 active"};
    frame([&] { last = draw_top_bar(*frame_, layout_.title_bar, model); });
    const float width = layout_line(*frame_, "4/32 active", kCountTextSize, ui::TEXT_MUTED).size.x;
    ASSERT_GT(width, 0.0f);
    // The capacity stands one spacing left of the minimise button, its separator one spacing and a point further.
    const float rule = caption_button_rects(layout_.title_bar, 3)[0].left - kTopBarSpacing - width - kTopBarSpacing - 1.0f;
    EXPECT_NEAR(last.controls_left, rule, 1.0f);
    EXPECT_FALSE(last.caption);
}

TEST(TopBarPlaces, TheCountersGiveWayToTheBandsTabsAndTheControlsStay) {
    const ui::Rect bar{0, 0, 960, 41};
    const TopBarWidths widths{60, 40, 38, 50};
    // Captions from 846; the capacity and its rule take 79, the counters 97, the controls 92.
    struct Case {
        const char* name;
        float keep_clear;
        bool capacity, counts;
    };
    const Case cases[] = {
        {"all fit", 560, true, true},
        {"the counters go first", 620, true, false},
        {"then the capacity", 700, false, false},
        {"the controls stay even when they cannot keep clear", 900, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TopBarPlaces p = top_bar_places(bar, 3, widths, c.keep_clear);
        ASSERT_EQ(p.captions.size(), 3u);
        EXPECT_EQ(p.captions[2], (ui::Rect{914, 0, 948, 40}));
        EXPECT_EQ(p.capacity.has_value(), c.capacity);
        EXPECT_EQ(p.active.has_value(), c.counts);
        EXPECT_EQ(p.rooms.has_value(), c.counts);
        ASSERT_TRUE(p.add_agent);
        EXPECT_FLOAT_EQ(p.menu, *p.add_agent - kTopBarSpacing - kWorkspaceMenuButtonWidth);
        float expected_rule = 846 - kTopBarSpacing;
        if (c.capacity) {
            EXPECT_FLOAT_EQ(*p.capacity, expected_rule - 60);
            expected_rule -= 60 + 2 * kTopBarSpacing + 1;
        }
        if (c.counts) {
            EXPECT_FLOAT_EQ(*p.active, expected_rule - 40);
            EXPECT_FLOAT_EQ(*p.rooms, expected_rule - 40 - kTopBarSpacing - 38);
            expected_rule -= 40 + kTopBarSpacing + 38;
        }
        EXPECT_FLOAT_EQ(p.counts_rule, expected_rule - kTopBarSpacing - 1);
        EXPECT_FLOAT_EQ(*p.add_agent, p.counts_rule - kTopBarSpacing - 50);
        if (c.keep_clear < 800) {
            EXPECT_GE(p.menu, c.keep_clear);
        }
    }
    // "＋ tab" sits between "＋ agent" and the separator before the counters.
    const TopBarPlaces tab = top_bar_places(bar, 3, {60, 40, 38, 50, 36}, 0);
    ASSERT_TRUE(tab.new_tab && tab.add_agent);
    EXPECT_FLOAT_EQ(*tab.new_tab, tab.counts_rule - kTopBarSpacing - 36);
    EXPECT_FLOAT_EQ(*tab.add_agent, *tab.new_tab - kTopBarSpacing - 50);
    EXPECT_FLOAT_EQ(tab.menu, *tab.add_agent - kTopBarSpacing - kWorkspaceMenuButtonWidth);
    EXPECT_FALSE(top_bar_places(bar, 3, widths, 0).new_tab);
    // Without "＋ agent" the workspace actions follow the rule.
    const TopBarPlaces bare = top_bar_places(bar, 3, {60, 40, 38, 0}, 0);
    EXPECT_FALSE(bare.add_agent);
    EXPECT_FLOAT_EQ(bare.menu, bare.counts_rule - kTopBarSpacing - kWorkspaceMenuButtonWidth);
}

TEST_F(FramePanelsTest, BandIsAsWideAsItsTabs) {
    BandModel model;
    model.workspace_name = "Quarry";
    model.named_tabs = window::testing::workspace_tabs();
    model.current = core::pages::kManagerTasks;
    BandChoice chosen;
    auto draw = [&] { chosen = draw_workspace_band(*frame_, *layout_.band, model); };
    frame(draw);
    ImGuiWindow* band = ImGui::FindWindowByName("##workspace-band");
    ASSERT_NE(band, nullptr);
    std::vector<ui::ViewTabEntry> entries;
    for (const ViewTab& t : build_view_tabs(model.named_tabs, true, model.current, {})) entries.push_back({t.label, t.icon, t.accent, t.selected});
    float width = 0;
    frame([&] { width = ui::view_tab_strip_width(*frame_, "Quarry", entries); });
    EXPECT_FLOAT_EQ(band->Pos.x, kSidebarWidth);
    EXPECT_FLOAT_EQ(band->Pos.y, 0);
    EXPECT_FLOAT_EQ(band->Size.x, std::ceil(width));
    EXPECT_FLOAT_EQ(band->Size.y, kWorkspaceBandHeight);
    // The band lies above the title bar.
    frame([&] {
        draw_top_bar(*frame_, layout_.title_bar, {});
        draw(); });
    int title = -1, above = -1;
    for (int i = 0; i < GImGui->Windows.Size; ++i) {
        if (std::string_view(GImGui->Windows[i]->Name) == "##title-bar") title = i;
        if (std::string_view(GImGui->Windows[i]->Name) == "##workspace-band") above = i;
    }
    EXPECT_GT(above, title);

    // Under an application section the same tabs show, none highlighted, and the last one still answers.
    model.highlight = false;
    frame(draw);
    std::vector<ui::ViewTabEntry> plain;
    for (const ViewTab& t : build_view_tabs(model.named_tabs, false, model.current, {})) {
        EXPECT_FALSE(t.selected) << t.label;
        plain.push_back({t.label, t.icon, t.accent, t.selected});
    }
    float plain_width = 0;
    frame([&] { plain_width = ui::view_tab_strip_width(*frame_, "Quarry", plain); });
    ImGuiWindow* row = ImGui::FindWindowByName("##workspace-band");
    EXPECT_FLOAT_EQ(row->Size.x, std::ceil(plain_width));
    click(draw, ImVec2(row->Pos.x + row->Size.x - 12, row->Pos.y + row->Size.y / 2));
    EXPECT_EQ(chosen.view, core::pages::kPlans);
}

TEST_F(FramePanelsTest, ALongWorkspaceNameGivesWayToTheTitleBarsControls) {
    BandModel model;
    model.workspace_name = std::string(60, 'W');
    model.named_tabs = window::testing::workspace_tabs();
    BandChoice chosen;
    auto draw = [&] { chosen = draw_workspace_band(*frame_, *layout_.band, model); };
    float whole = 0;
    frame([&] { whole = workspace_band_strip_width(*frame_, model); });
    ASSERT_GT(layout_.band->rect.left + whole, 900.0f) << "the name alone reaches past the controls";
    // The title bar's controls begin at 900: the name is cut, the tabs keep their places.
    model.right_limit = 900.0f;
    frame(draw);
    ImGuiWindow* band = ImGui::FindWindowByName("##workspace-band");
    ASSERT_NE(band, nullptr);
    EXPECT_LE(band->Pos.x + band->Size.x, 900.0f + 1.0f);
    // Its last tab still answers a click.
    click(draw, ImVec2(band->Pos.x + band->Size.x - 30, band->Pos.y + band->Size.y / 2));
    EXPECT_EQ(chosen.view, core::pages::kPlans);
    // A short name is left whole.
    model.workspace_name = "Quarry";
    frame(draw);
    float quarry = 0;
    frame([&] { quarry = workspace_band_strip_width(*frame_, model); });
    EXPECT_FLOAT_EQ(ImGui::FindWindowByName("##workspace-band")->Size.x, std::ceil(quarry));
}

// On the settings page of a 960-wide window the crumb after the workspace's tabs
// would reach under the title bar's controls: its section's name gives way
// first, then "← campus"; what is drawn ends before the controls.
TEST_F(FramePanelsTest, TheCrumbGivesWayToTheTitleBarsControls) {
    layout_ = frame_layout({0, 0, 960, 600}, false);
    BandModel model;
    model.workspace_name = "Quarry";
    model.named_tabs = window::testing::workspace_tabs();
    model.highlight = false;
    model.crumb = "application settings";
    BandChoice chosen;
    auto draw = [&] { chosen = draw_workspace_band(*frame_, *layout_.band, model); };
    float whole = 0, tabs = 0;
    frame([&] {
        whole = workspace_band_strip_width(*frame_, model);
        BandModel bare = model;
        bare.crumb.reset();
        tabs = std::ceil(workspace_band_strip_width(*frame_, bare));
    });
    model.right_limit = layout_.band->rect.left + whole + 4.0f;
    frame(draw);
    const float with_crumb = ImGui::FindWindowByName("##workspace-band")->Size.x;
    struct Case {
        float short_by;
        bool campus;  // "← campus" still shows
    };
    // Room for the way back only; then for the tabs alone.
    for (const Case c : {Case{60.0f, true}, Case{whole - tabs - 2.0f, false}}) {
        SCOPED_TRACE(c.short_by);
        model.right_limit = layout_.band->rect.left + whole - c.short_by;
        frame(draw);
        const ImGuiWindow* band = ImGui::FindWindowByName("##workspace-band");
        EXPECT_LE(band->Pos.x + band->Size.x, *model.right_limit + 1.0f) << "ends before the controls";
        EXPECT_LT(band->Size.x, with_crumb);
        const float campus_width = ImGui::CalcTextSize("\u2190 campus").x;
        if (c.campus) {
            // Its last part is the way back, and it answers a click.
            click(draw, ImVec2(band->Pos.x + band->Size.x - 10.0f - campus_width / 2, band->Pos.y + band->Size.y / 2));
            EXPECT_TRUE(chosen.campus);
        }
    }
}

// The title bar's free area, less a point at each side, moves the window when
// a press becomes a drag (once per press) and maximizes or restores it on a
// double click; under 12 points left it takes neither.
TEST_F(FramePanelsTest, TheFreeTitleBarAreaMovesAndMaximizesFromTwelvePointsWide) {
    struct Case {
        float width;  // of the free area
        bool handle;
    };
    for (const Case c : {Case{13.0f, false}, Case{14.0f, true}, Case{300.0f, true}}) {
        SCOPED_TRACE(c.width);
        const ui::Rect free{500.0f, 0.0f, 500.0f + c.width, 40.0f};
        TitleDragActions seen;
        int moves = 0;
        auto body = [&] {
            const TitleDragActions a = draw_title_drag_area(*frame_, free);
            moves += a.start_move;
            seen.start_move |= a.start_move;
            seen.toggle_maximized |= a.toggle_maximized;
        };
        const ImVec2 at(free.left + c.width / 2, 39.0f);  // its whole height takes presses
        // A second apart, so that no press counts as the second of a double click.
        const auto pause = [&] {
            ImGui::GetIO().DeltaTime = 1.0f;
            frame(body);
            ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        };
        pause();
        frame(body, at);
        frame(body, at, true);
        frame(body, ImVec2(at.x + 30.0f, at.y + 20.0f), true);
        frame(body, ImVec2(at.x + 60.0f, at.y + 25.0f), true);
        frame(body, ImVec2(at.x + 60.0f, at.y + 25.0f), false);
        EXPECT_EQ(moves, c.handle ? 1 : 0);
        EXPECT_FALSE(seen.toggle_maximized) << "a single press maximizes nothing";
        pause();
        seen = {};
        frame(body, at);
        frame(body, at, true);
        frame(body, at, false);
        frame(body, at, true);
        frame(body, at, false);
        EXPECT_EQ(seen.toggle_maximized, c.handle);
        EXPECT_FALSE(seen.start_move) << "clicks in place move nothing";
    }
}

// The crumb begins with a thin line in the border colour, 9 points after the
// tabs, reaching 6 points above and below the band's middle line; the
// section's name follows 9 points after it.
TEST_F(FramePanelsTest, TheCrumbBeginsWithAThinDivider) {
    BandModel model;
    model.workspace_name = "Quarry";
    model.named_tabs = window::testing::workspace_tabs();
    model.crumb = "plugins";
    auto draw = [&] { (void)draw_workspace_band(*frame_, *layout_.band, model); };
    float tabs = 0, crumb = 0, text = 0;
    frame([&] {
        BandModel bare = model;
        bare.crumb.reset();
        const float strip = workspace_band_strip_width(*frame_, bare);
        tabs = std::ceil(strip);
        crumb = workspace_band_strip_width(*frame_, model) - strip;
        text = ImGui::CalcTextSize("plugins").x + ImGui::CalcTextSize("\u2190 campus").x;
    });
    // The divider and its gaps are counted in the band's width.
    EXPECT_FLOAT_EQ(crumb, std::ceil(4 * 9.0f + 1.0f + text + 8.0f));
    frame(draw);
    const ui::Rect& band = layout_.band->rect;
    const float middle = band.top + band.height() * 0.5f;
    const float divider = band.left + tabs + 9.0f;
    ui::testing::Bounds line;
    const ImU32 colour = ui::to_toolkit_color(ui::LINE);
    for (const ImDrawVert& v : painter_of("##workspace-band").VtxBuffer) {
        if (v.col != colour || v.pos.x < band.left + tabs) continue;
        ++line.count;
        line.left = std::min(line.left, v.pos.x);
        line.right = std::max(line.right, v.pos.x);
        line.top = std::min(line.top, v.pos.y);
        line.bottom = std::max(line.bottom, v.pos.y);
    }
    ASSERT_GT(line.count, 0) << "no divider after the tabs";
    EXPECT_GE(line.left, divider - 1.0f);
    EXPECT_LE(line.right, divider + 2.0f);
    EXPECT_NEAR(line.top, middle - 6.0f, 1.0f);
    EXPECT_NEAR(line.bottom, middle + 6.0f, 1.0f);
}

// Opening a settings section leaves the tabs where they were: the band still
// starts at its left edge, the last tab answers where it did, and the crumb's
// section name follows the divider at the usual 9-point gaps.
TEST_F(FramePanelsTest, TheSettingsCrumbLeavesTheTabsInPlace) {
    for (const ui::Rect screen : {ui::Rect{0, 0, 960, 600}, kScreen}) {
        SCOPED_TRACE(screen.width());
        ImGui::GetIO().DisplaySize = ImVec2(screen.width(), screen.height());
        layout_ = frame_layout(screen, false);
        BandModel model;
        model.workspace_name = "Quarry";
        model.named_tabs = window::testing::workspace_tabs();
        BandChoice chosen;
        auto draw = [&] { chosen = draw_workspace_band(*frame_, *layout_.band, model); };
        frame(draw);
        const ImGuiWindow* bare = ImGui::FindWindowByName("##workspace-band");
        const float left = bare->Pos.x;
        const float tabs = bare->Size.x;
        const ImVec2 last_tab(left + tabs - 12, bare->Pos.y + bare->Size.y / 2);

        model.highlight = false;
        model.crumb = "application settings";
        frame(draw);
        const ImGuiWindow* band = ImGui::FindWindowByName("##workspace-band");
        EXPECT_FLOAT_EQ(band->Pos.x, left);
        EXPECT_GT(band->Size.x, tabs) << "the crumb follows the tabs";
        float section = FLT_MAX;
        const ImU32 violet = ui::to_toolkit_color(kCrumbSectionColor);
        for (const ImDrawVert& v : painter_of("##workspace-band").VtxBuffer)
            if (v.col == violet) section = std::min(section, v.pos.x);
        // The divider 9 points after the tabs, then 9 more to the name's button and its 2-point inset.
        EXPECT_NEAR(section, left + tabs + 9.0f + 1.0f + 9.0f + 2.0f, 2.0f);
        click(draw, last_tab);
        EXPECT_EQ(chosen.view, core::pages::kPlans);
    }
}

TEST_F(FramePanelsTest, StripTextsCollapseTheirWhiteSpaceAndEndInAnEllipsisWhenCut) {
    auto fitted = [&](std::string_view text, float width) {
        return fit_text_galley(*frame_, text, 11.5f, ui::TEXT, width).visible_text();
    };
    const float whole = fit_text_galley(*frame_, "Review the plan", 11.5f, ui::TEXT, 1000.0f).size.x;
    struct Case {
        const char* name;
        std::string_view text;
        float width;
        std::string expected;
    };
    for (const Case& c : {Case{"collapsed", "Two  words\nhere", 1000.0f, "Two words here"},
                          Case{"fits exactly", "Review the plan", whole, "Review the plan"},
                          Case{"nothing fits", "Review the plan", 1.0f, "\u2026"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fitted(c.text, c.width), c.expected);
    }
    // Cut: the longest prefix that fits with the ellipsis, on one line.
    const std::string cut = fitted("Review the plan", whole * 0.6f);
    ASSERT_GE(cut.size(), std::string_view("\u2026").size());
    EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
    EXPECT_EQ(std::string_view("Review the plan").substr(0, cut.size() - 3), cut.substr(0, cut.size() - 3));
    EXPECT_LE(fit_text_galley(*frame_, "Review the plan", 11.5f, ui::TEXT, whole * 0.6f).size.x, whole * 0.6f);
}

TEST_F(FramePanelsTest, StripHeaderAndList) {
    const StripAreas areas = strip_areas(
        *layout_.strip, layout_notification_strip(layout_.strip->width() - 2 * kStripMarginX, 0, false, false));
    StripActions last;
    StripModel model;
    model.status_text = "Settings were not loaded: expected value at line 1 column 1.";
    auto draw = [&] { last = draw_notification_strip(*frame_, *layout_.strip, model); };
    const ImVec2 status(areas.status_line.left + 40, areas.status_line.center().y);
    click(draw, status);
    EXPECT_TRUE(last.status_clicked);
    EXPECT_FALSE(last.toggle);
    // The status line in the error colour, cut to the header column.
    frame(draw);
    ui::testing::Bounds error = bounds_of(painter_of("##notification-strip"), kStripErrorLine);
    ASSERT_GT(error.count, 0);
    EXPECT_GE(error.left, areas.status_line.left - 1);
    EXPECT_LE(error.right, areas.status_line.right + 1);
    EXPECT_GE(error.top, areas.status_line.top - 1);
    EXPECT_LE(error.bottom, areas.status_line.bottom + 1);
    // No status: nothing to click there.
    model.status_text = "";
    click(draw, status);
    EXPECT_FALSE(last.status_clicked);
    EXPECT_EQ(bounds_of(painter_of("##notification-strip"), kStripErrorLine).count, 0);

    // Thirteen notices collapsed: twelve cards and "+1 more".
    std::vector<Notice> notices(13);
    for (std::size_t i = 0; i < notices.size(); ++i) {
        notices[i].key = "task:" + std::to_string(i);
        notices[i].title = "Task " + std::to_string(i);
        notices[i].icon = "\u2714";
        notices[i].accent = ui::OK_GREEN;
    }
    model.notices = notices;
    const StripAreas with_toggle = strip_areas(
        *layout_.strip, layout_notification_strip(layout_.strip->width() - 2 * kStripMarginX, 1, false, false));
    click(draw, ImVec2(with_toggle.toggle.center().x, with_toggle.toggle.top + 8));
    EXPECT_TRUE(last.toggle);
    ui::testing::Bounds cards = bounds_of(painter_of("##notification-cards"), kCardFill);
    ASSERT_GT(cards.count, 0);
    EXPECT_NEAR(cards.left, with_toggle.list.left, 1.0f);
}

// The list reports where its toggle and its first card were drawn; expanded
// with nothing hidden the toggle reads "Show less" and is a small button;
// with no notices there is neither toggle nor card.
TEST_F(FramePanelsTest, TheListReportsItsToggleAndFirstCard) {
    std::vector<Notice> notices(13);
    for (std::size_t i = 0; i < notices.size(); ++i) {
        notices[i].key = "task:" + std::to_string(i);
        notices[i].title = "Task " + std::to_string(i);
    }
    StripModel model;
    model.notices = notices;
    StripActions last;
    auto draw = [&] { last = draw_notification_strip(*frame_, *layout_.strip, model); };
    const float width = layout_.strip->width() - 2 * kStripMarginX;
    const StripAreas collapsed = strip_areas(*layout_.strip, layout_notification_strip(width, 1, false, false));
    frame(draw);
    ASSERT_TRUE(last.toggle_rect && last.first_card_rect);
    EXPECT_GE(last.toggle_rect->left, collapsed.toggle.left);
    EXPECT_LE(last.toggle_rect->right, collapsed.toggle.right + 0.5f);
    EXPECT_NEAR(last.first_card_rect->left, collapsed.list.left, 1.0f);
    EXPECT_NEAR(last.first_card_rect->top, collapsed.list.top, 1.0f);
    const float more_height = last.toggle_rect->height();
    click(draw, ImVec2(last.toggle_rect->center().x, last.toggle_rect->center().y));
    EXPECT_TRUE(last.toggle);

    model.expanded = true;
    frame(draw);
    ASSERT_TRUE(last.toggle_rect);
    EXPECT_LT(last.toggle_rect->height(), more_height) << "\"Show less\" is the smaller button";
    click(draw, ImVec2(last.toggle_rect->center().x, last.toggle_rect->center().y));
    EXPECT_TRUE(last.toggle);

    model.notices = {};
    frame(draw);
    EXPECT_FALSE(last.toggle_rect);
    EXPECT_FALSE(last.first_card_rect);
}

// A task's card has "OK", which dismisses it, and "Open task".
TEST_F(FramePanelsTest, ATasksCardOffersOkAndOpenTask) {
    const StripLayout layout =
        layout_notification_strip(layout_.strip->width() - 2 * kStripMarginX, 0, false, false);
    const StripAreas areas = strip_areas(*layout_.strip, layout);
    StripActions last;
    StripModel model;
    Notice notice;
    notice.kind = NoticeKind::TaskReview;
    notice.key = "task:20";
    notice.title = "Ship the harbour lights";
    notice.body = "Task completed";
    notice.source = TaskNoticeSource{20};
    const std::vector<Notice> notices{notice};
    model.notices = notices;
    auto draw = [&] { last = draw_notification_strip(*frame_, *layout_.strip, model); };
    bool dismissed = false, opened = false;
    for (float y = areas.list.top + 2; y < areas.list.bottom - 2; y += 4)
        for (float x = areas.list.left + 2; x < areas.list.left + layout.item_width - 2; x += 6) {
            click(draw, ImVec2(x, y));
            dismissed = dismissed || last.dismiss == std::optional<std::size_t>(0);
            opened = opened || last.card_body == std::optional<std::size_t>(0);
            EXPECT_FALSE(last.dismiss && last.card_body) << "one click does one thing";
        }
    EXPECT_TRUE(dismissed);
    EXPECT_TRUE(opened);
}

// Four plugins wait for approval. "Approve" on the first card answers it;
// while the pointer stays over the strip the other cards keep their places,
// so a second click on the same spot approves nothing unseen. Once the
// pointer has left, the cards close up.
TEST_F(FramePanelsTest, ApprovingFromTheStripDoesNotSlideTheNextApproveUnderThePointer) {
    const StripLayout layout =
        layout_notification_strip(layout_.strip->width() - 2 * kStripMarginX, 0, false, false);
    const StripAreas areas = strip_areas(*layout_.strip, layout);
    std::vector<Notice> notices;
    for (const char* name : {"probe", "probe2", "probe3", "probe4"}) {
        Notice n;
        n.key = std::string("plugin-approval:1/") + name;
        n.kind = NoticeKind::Question;
        n.title = std::string(name) + " waits for approval";
        n.body = "node server.js";
        RequestNoticeSource source;
        source.options = {{"show", "Review"}, {"approve", "Approve"}};
        n.source = std::move(source);
        notices.push_back(std::move(n));
    }
    StripCardPlaces places;
    bool inside = false;
    std::vector<std::string> approved;
    auto draw = [&] {
        std::vector<std::string> keys;
        for (const Notice& n : notices) keys.push_back(n.key);
        const std::vector<StripSlot> slots = places.arrange(keys, inside);
        StripModel model;
        model.notices = notices;
        model.slots = slots;
        const StripActions acts = draw_notification_strip(*frame_, *layout_.strip, model);
        inside = acts.pointer_inside;
        places.remember_widths(acts.slot_widths);
        if (acts.answer && acts.answer->second == "approve" && acts.answer->first < notices.size()) {
            approved.push_back(notices[acts.answer->first].key);
            notices.erase(notices.begin() + static_cast<std::ptrdiff_t>(acts.answer->first));
        }
    };
    // The first card's "Approve", where the card layout puts it.
    frame(draw);
    const ui::Rect card{areas.list.left, areas.list.top, areas.list.left + layout.item_width,
                        areas.list.top + std::min(areas.list.height() - 8.0f, kStripCardHeight)};
    const std::vector<float> widths{ImGui::CalcTextSize("Review").x, ImGui::CalcTextSize("Approve").x};
    const StripCardLayout l = strip_card_layout(card, widths);
    ASSERT_EQ(l.buttons.size(), 2u);
    const ImVec2 approve(l.buttons[1].center().x, l.buttons[1].center().y);

    click(draw, approve);
    ASSERT_EQ(approved, std::vector<std::string>{"plugin-approval:1/probe"});
    click(draw, approve);
    click(draw, approve);
    EXPECT_EQ(approved, std::vector<std::string>{"plugin-approval:1/probe"}) << "the same spot approved another plugin";
    EXPECT_EQ(notices.size(), 3u);

    // Away from the strip and back: probe2's card has moved into the first place.
    frame(draw, ImVec2(areas.list.left, layout_.strip->top - 200));
    frame(draw, ImVec2(areas.list.left, layout_.strip->top - 200));
    click(draw, approve);
    EXPECT_EQ(approved, (std::vector<std::string>{"plugin-approval:1/probe", "plugin-approval:1/probe2"}));
}

// The strip's frame step keeps the cards' places itself: a Permission card
// answered while the pointer stays over the strip leaves its gap, so the same
// spot answers nothing unseen, and the gap closes once the pointer has left.
TEST_F(FramePanelsTest, TheStripsUpdateKeepsTheCardsPlacesWhileThePointerStaysOverIt) {
    const StripLayout layout = layout_notification_strip(layout_.strip->width() - 2 * kStripMarginX, 0, false, true);
    const StripAreas areas = strip_areas(*layout_.strip, layout);
    std::vector<Notice> notices;
    for (const char* name : {"a", "b", "c"}) {
        Notice n;
        n.key = std::string("remote-request:7:3:") + name;
        n.kind = NoticeKind::Permission;
        n.title = std::string("Scout \u00b7 ") + name;
        RequestNoticeSource source;
        source.options = {{"accept", "Approve"}};
        n.source = std::move(source);
        notices.push_back(std::move(n));
    }
    StripPlacement placement;
    std::vector<std::string> answered;
    std::vector<std::size_t> drawn_slots;
    auto draw = [&] {
        StripModel model;
        model.remote = true;
        model.notices = notices;
        const StripActions acts = update_notification_strip(
            *frame_, *layout_.strip, model, placement, [&](ui::Frame& f, ui::Rect r, const StripModel& m) {
                drawn_slots.assign(1, m.slots.size());
                return draw_notification_strip(f, r, m);
            });
        if (acts.answer && acts.answer->first < notices.size()) {
            answered.push_back(notices[acts.answer->first].key);
            notices.erase(notices.begin() + static_cast<std::ptrdiff_t>(acts.answer->first));
        }
    };
    frame(draw);
    EXPECT_EQ(drawn_slots, std::vector<std::size_t>{3});
    // The first card's decision button, where its decision row puts it.
    const ui::Vec2 approve_size = layout_line(*frame_, "Approve", kStripDecisionLabelSize, ui::TEXT).size;
    const ui::Vec2 label_size{std::ceil(approve_size.x), approve_size.y};
    const StripDecisionLayout d = strip_decision_card_layout({areas.list.left, areas.list.top}, layout.item_width,
                                                             std::vector<ui::Vec2>{label_size});
    ASSERT_EQ(d.buttons.size(), 1u);
    const ImVec2 approve(d.buttons[0].center().x, d.buttons[0].center().y);
    click(draw, approve);
    ASSERT_EQ(answered, std::vector<std::string>{"remote-request:7:3:a"});
    click(draw, approve);
    EXPECT_EQ(answered, std::vector<std::string>{"remote-request:7:3:a"}) << "the same spot answered another card";
    EXPECT_EQ(drawn_slots, std::vector<std::size_t>{3}) << "the answered card's place stays";
    frame(draw, ImVec2(areas.list.left, layout_.strip->top - 200));
    frame(draw, ImVec2(areas.list.left, layout_.strip->top - 200));
    EXPECT_EQ(drawn_slots, std::vector<std::size_t>{2});
    click(draw, approve);
    EXPECT_EQ(answered, (std::vector<std::string>{"remote-request:7:3:a", "remote-request:7:3:b"}));
}

// The longest decision rows a strip card shows, at the program's default
// window and at its minimum size: each card holds its two buttons on one line,
// each half the card's content less half the gap, inside the strip's 78 points.
TEST_F(FramePanelsTest, StripDecisionButtonsShareTheCardsContentInsideTheStrip) {
    auto request = [](NoticeKind kind, std::vector<PermissionOption> options) {
        Notice n;
        n.key = "request:" + options.front().id;
        n.kind = kind;
        n.title = "Codex 7 asks to run a command";
        n.body = "touch approved.txt";
        n.icon = "\u25D4";
        n.accent = kStripAttention;
        RequestNoticeSource source;
        source.session_id = "thread";
        source.request_id = "1";
        source.options = std::move(options);
        n.source = std::move(source);
        return n;
    };
    struct Case {
        std::string_view name;
        Notice notice;
        std::vector<std::string_view> labels;
    };
    const Case cases[] = {
        {"for session and always",
         request(NoticeKind::Approval, {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}}),
         {"Approve for session", "Always approve matching commands"}},
        {"always and cancel", request(NoticeKind::Approval, {{"2", "2"}, {"4", "4"}}),
         {"Always approve matching commands", "Cancel turn"}},
        {"a permission's first option and open",
         request(NoticeKind::Permission, {{"allow_always", "Always allow this tool in this session"}, {"reject", "Reject"}}),
         {"Always allow this tool in this session", "Open"}},
    };
    for (const ui::Rect screen : {kScreen, ui::Rect{0, 0, 960, 600}}) {
        ImGui::GetIO().DisplaySize = ImVec2(screen.width(), screen.height());
        const ui::Rect strip = *frame_layout(screen, false).strip;
        const StripAreas areas =
            strip_areas(strip, layout_notification_strip(strip.width() - 2 * kStripMarginX, 0, false, false));
        for (const Case& with : cases) {
            SCOPED_TRACE(std::string(with.name) + " at " + std::to_string(static_cast<int>(screen.width())));
            const std::vector<Notice> notices = {with.notice};
            StripModel model;
            model.notices = notices;
            frame([&] { draw_notification_strip(*frame_, strip, model); });
            const ImDrawList& cards = painter_of("##notification-cards");
            const ui::testing::Bounds buttons = bounds_of(cards, kChipFill);
            const ui::testing::Bounds card = bounds_of(cards, kCardFill);
            ASSERT_GT(buttons.count, 0);
            ASSERT_GT(card.count, 0);
            // Side by side across the card's content, whatever their labels.
            ASSERT_EQ(with.labels.size(), 2u);
            EXPECT_NEAR(buttons.right - buttons.left, card.right - card.left - 2 * kStripCardPadX, 1.0f);
            EXPECT_LE(buttons.bottom - buttons.top, 2 * kStripDecisionPadY + kStripDecisionLabelSize) << "one line";
            EXPECT_GE(buttons.left, card.left + kStripCardPadX - 0.5f);
            EXPECT_LE(buttons.right, card.right - kStripCardPadX + 0.5f);
            EXPECT_LT(buttons.bottom, card.bottom);
            // The card inside the strip's margins and its list.
            EXPECT_GE(card.left, areas.list.left - 0.5f);
            EXPECT_LE(card.right, areas.list.right + 0.5f);
            EXPECT_GE(card.top, areas.inner.top - 0.5f);
            EXPECT_LE(card.bottom, areas.inner.bottom + 0.5f);
        }
    }
}

// A chip is `width` wide (never less than its fitted label plus 18), its label
// fitted to max(width - 18, 24), and the label's height plus 6 high, centred
// on its row; a click on it is reported, and it is lit while the pointer is on it.
TEST_F(FramePanelsTest, StripChipsFitTheirLabelsToTheirWidth) {
    const std::string label = "Always allow this tool in this session";
    const float whole = layout_line(*frame_, label, kStripDecisionLabelSize, ui::TEXT).size.x;
    const float text_height = layout_line(*frame_, label, kStripDecisionLabelSize, ui::TEXT).size.y;
    struct Case {
        std::string_view name;
        float width;
        float most;  // the widest the chip may be
        float least;
    };
    const Case cases[] = {
        {"room for the whole label", whole + 40, whole + 40.5f, whole + 39.5f},
        {"cut to the width less 18", 90, 90.5f, 30},
        {"never narrower than 24 for the label", 10, 24 + kStripDecisionPadX + 0.5f, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        bool clicked = false;
        ui::Rect row_rect;
        auto draw = [&] {
            PanelWindow panel("##chip-row", {0, 0, 400, 60});
            strip_row({20, 10}, 300, [&](StripRow& row) {
                row_rect = row.rect();
                if (paint_chip(*frame_, row, "chip", label, ui::TEXT, c.width)) clicked = true;
            });
        };
        frame(draw);
        const ui::testing::Bounds chip = bounds_of(painter_of("##chip-row"), kChipFill);
        ASSERT_GT(chip.count, 0);
        EXPECT_LE(chip.right - chip.left, c.most);
        EXPECT_GE(chip.right - chip.left, c.least);
        EXPECT_NEAR(chip.bottom - chip.top, text_height + kStripDecisionPadY, 0.5f);
        EXPECT_NEAR(chip.left, 20.0f, 0.5f);
        EXPECT_NEAR(row_rect.height(), ImGui::GetFrameHeight(), 0.01f) << "a standard control's height";
        EXPECT_NEAR((chip.top + chip.bottom) * 0.5f, row_rect.center().y, 0.5f) << "centred on the row";
        const ImVec2 middle((chip.left + chip.right) * 0.5f, (chip.top + chip.bottom) * 0.5f);
        frame(draw, middle);
        EXPECT_GT(bounds_of(painter_of("##chip-row"), kChipFillActive).count, 0) << "lit under the pointer";
        click(draw, middle);
        EXPECT_TRUE(clicked);
    }
}

TEST_F(FramePanelsTest, PageFollowsTheCentralPage) {
    PageActions last;
    PageModel model;
    auto draw = [&] { last = draw_page_area(*frame_, layout_.central, model); };
    // Diagnostics: one button per desk; a click reports the row.
    model.diagnostics_list = true;
    const std::vector<DiagnosticsRow> rows = {
        {DiagnosticsRow::Desk::Terminal, DeskId{3}, "shell \u00B7 terminal \u00B7 running"},
        {DiagnosticsRow::Desk::Agent, DeskId{1}, "Ada \u00B7 Codex conversation \u00B7 starting"}};
    model.diagnostics = rows;
    frame(draw);
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("##diagnostics-rows") != std::string_view::npos) list = w;
    ASSERT_NE(list, nullptr);
    const float row_height = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
    click(draw, ImVec2(list->Pos.x + 100, list->Pos.y + row_height + ImGui::GetFrameHeight() / 2));
    ASSERT_TRUE(last.diagnostics_click);
    EXPECT_EQ(*last.diagnostics_click, rows[1]);

    // A page of a later part: its heading's cyan rule and no buttons.
    model.diagnostics_list = false;
    model.empty_state = kCampusEmpty;
    frame(draw);
    EXPECT_GT(bounds_of(painter_of("##central-panel"), ui::at_percent(ui::ACCENT_CYAN, 85)).count, 0);
    click(draw, ImVec2(list->Pos.x + 100, list->Pos.y + row_height + ImGui::GetFrameHeight() / 2));
    EXPECT_FALSE(last.diagnostics_click);

    // The grid: a line at every multiple of 48 across the area.
    frame(draw);
    ui::testing::Bounds grid = bounds_of(painter_of("##central-panel"), kGridColor);
    // From the multiple of 48 at or left of the area's left edge (232), and above its top (41).
    EXPECT_FLOAT_EQ(grid.left, 192);
    EXPECT_FLOAT_EQ(grid.top, 0);
}

// A page that draws itself lies on the same gradient and grid, painted on the
// background list and clipped to the central area.
TEST_F(FramePanelsTest, APageThatDrawsItselfLiesOnTheGridAndGradient) {
    const ui::Rect area = layout_.central;
    frame([&] { draw_page_backdrop(area); });
    const ImDrawList& backdrop = *ImGui::GetBackgroundDrawList();
    const ui::testing::Bounds grid = bounds_of(backdrop, kGridColor);
    // From the multiple of 48 at or left of the area's left edge (232), and above its top (41).
    EXPECT_FLOAT_EQ(grid.left, 192);
    EXPECT_FLOAT_EQ(grid.top, 0);
    EXPECT_GE(grid.right, area.right);
    const ui::testing::Bounds top = bounds_of(backdrop, ui::SURFACE_1);
    EXPECT_FLOAT_EQ(top.left, area.left);
    EXPECT_FLOAT_EQ(top.top, area.top);
    EXPECT_FLOAT_EQ(bounds_of(backdrop, ui::Color32::rgb(0x050505)).bottom, area.bottom);
    bool clipped = false;
    for (const ImDrawCmd& cmd : backdrop.CmdBuffer)
        if (cmd.ElemCount > 0) {
            clipped = true;
            EXPECT_FLOAT_EQ(cmd.ClipRect.x, area.left);
            EXPECT_FLOAT_EQ(cmd.ClipRect.y, area.top);
            EXPECT_FLOAT_EQ(cmd.ClipRect.z, area.right);
            EXPECT_FLOAT_EQ(cmd.ClipRect.w, area.bottom);
        }
    EXPECT_TRUE(clipped);
}

TEST_F(FramePanelsTest, CreateRoomRowTakesTheNameAndItsButtons) {
    PageActions last;
    PageModel model;
    model.empty_state = kCampusEmpty;
    model.add_room_open = true;
    auto draw = [&] { last = draw_page_area(*frame_, layout_.central, model); };
    frame(draw);
    // Find the field and the buttons by their ids in the central panel.
    ImGuiWindow* panel = ImGui::FindWindowByName("##central-panel");
    ASSERT_NE(panel, nullptr);
    const ImGuiID field = panel->GetID("##room-name");
    // The row follows the page's text: find the field by pointing down the page.
    std::optional<ImVec2> at;
    for (float y = layout_.central.top; y < layout_.central.top + 240 && !at; y += 2) {
        frame(draw, ImVec2(layout_.central.left + 40, y));
        if (GImGui->HoveredId == field) at = ImVec2(layout_.central.left + 40, y);
    }
    ASSERT_TRUE(at) << "no room name field";
    // "New room" in the accent colour sits above the field.
    model.add_room_open = false;
    frame(draw);
    const ui::testing::Bounds closed = bounds_of(painter_of("##central-panel"), ui::ACCENT_CYAN);
    model.add_room_open = true;
    frame(draw);
    const ui::testing::Bounds open = bounds_of(painter_of("##central-panel"), ui::ACCENT_CYAN);
    EXPECT_GT(open.count, closed.count) << "no New room heading";
    EXPECT_LT(open.bottom, at->y);
    click(draw, *at);
    EXPECT_EQ(GImGui->ActiveId, field);
    ImGui::GetIO().AddInputCharactersUTF8("Archive");
    frame(draw, *at);
    ASSERT_TRUE(last.room_name_edit);
    EXPECT_EQ(*last.room_name_edit, "Archive");
    model.room_name_draft = "Archive";
    frame(draw, *at);
    EXPECT_FALSE(last.room_name_edit) << "unchanged text reports nothing";
    EXPECT_FALSE(last.create_room);
    // Clicking elsewhere takes the focus away and creates nothing.
    click(draw, ImVec2(layout_.central.right - 20, layout_.central.bottom - 20));
    EXPECT_NE(GImGui->ActiveId, field);
    EXPECT_FALSE(last.create_room);
    click(draw, *at);
    ASSERT_EQ(GImGui->ActiveId, field);
    // Enter in the field creates the room.
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = ui::key::ENTER;
    io.KeysDown[ui::key::ENTER] = true;
    frame(draw, *at);
    io.KeysDown[ui::key::ENTER] = false;
    EXPECT_TRUE(last.create_room);
    // The buttons beside the field, found the same way.
    for (const char* button : {"Create room", "Cancel"}) {
        SCOPED_TRACE(button);
        const ImGuiID id = panel->GetID(button);
        std::optional<ImVec2> spot;
        for (float x = layout_.central.left + 230; x < layout_.central.left + 600 && !spot; x += 4) {
            frame(draw, ImVec2(x, at->y));
            if (GImGui->HoveredId == id) spot = ImVec2(x, at->y);
        }
        ASSERT_TRUE(spot);
        click(draw, *spot);
        EXPECT_EQ(last.create_room, std::string_view(button) == "Create room");
        EXPECT_EQ(last.cancel_add_room, std::string_view(button) == "Cancel");
    }
}

TEST_F(FramePanelsTest, ErrorDetailsAppearUnderTheTitleBarAndClose) {
    ErrorDetailsActions last;
    const std::string text(300, 'x');
    auto draw = [&] { last = draw_error_details(*frame_, kScreen, text); };
    frame(draw);
    frame(draw);
    ImGuiWindow* window = ImGui::FindWindowByName("Error details");
    ASSERT_NE(window, nullptr);
    EXPECT_FLOAT_EQ(window->Pos.x, kScreen.center().x - kErrorDetailsWidth / 2);
    EXPECT_FLOAT_EQ(window->Pos.y, kErrorDetailsTop);
    EXPECT_FLOAT_EQ(window->Size.x, kErrorDetailsWidth);
    EXPECT_FALSE(last.close);
    // The copy button is the first item under the title bar.
    const float title = ImGui::GetFrameHeight();
    const ImVec2 copy(window->Pos.x + ImGui::GetStyle().WindowPadding.x + 20,
                      window->Pos.y + title + ImGui::GetStyle().WindowPadding.y + ImGui::GetFrameHeight() / 2);
    click(draw, copy);
    EXPECT_TRUE(last.copied);
    EXPECT_STREQ(ImGui::GetClipboardText(), text.c_str());
    // Escape closes it, as the close box does.
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Escape] = ui::key::ESCAPE;
    io.KeysDown[ui::key::ESCAPE] = true;
    frame(draw, copy);
    io.KeysDown[ui::key::ESCAPE] = false;
    EXPECT_TRUE(last.close) << "Escape";
}

// At the default size and the smallest, a long error's details show their
// title, their "Copy full error" and the start of the text inside the window,
// apart; the text scrolls to its end.
TEST_F(FramePanelsTest, ErrorDetailsShowTheirTitleButtonAndTextAtBothSizes) {
    std::string text = "Start of the failure: ";
    for (int i = 0; i < 80; ++i) text += "line " + std::to_string(i) + " of the provider's long report\n";
    text += "end of the failure";
    for (const ui::Rect screen : {kScreen, ui::Rect{0, 0, 960, 600}}) {
        SCOPED_TRACE(screen.width());
        ImGui::GetIO().DisplaySize = ImVec2(screen.width(), screen.height());
        auto draw = [&] { (void)draw_error_details(*frame_, screen, text); };
        frame(draw);
        frame(draw);
        const ImRect shown(screen.left, screen.top, screen.right, screen.bottom);
        const auto runs = ui::testing::drawn_glyphs();
        std::vector<ImRect> parts;
        for (std::string_view label : {kErrorDetailsTitle, kCopyFullError, std::string_view("Start of the failure")}) {
            const std::optional<ui::testing::DrawnText> drawn = ui::testing::find_drawn(runs, label, shown);
            ASSERT_TRUE(drawn) << label;
            EXPECT_TRUE(drawn->shown) << label << " is cut";
            parts.push_back(drawn->bounds);
        }
        for (std::size_t i = 0; i < parts.size(); ++i)
            for (std::size_t j = i + 1; j < parts.size(); ++j) EXPECT_FALSE(parts[i].Overlaps(parts[j])) << i << " over " << j;
        ImGuiWindow* area = nullptr;
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("##error-text") != std::string_view::npos) area = w;
        ASSERT_NE(area, nullptr);
        EXPECT_GT(area->ScrollMax.y, 0.0f) << "the text scrolls to its end";
    }
    ImGui::GetIO().DisplaySize = ImVec2(kScreen.width(), kScreen.height());
}

}  // namespace
}  // namespace vantoril::window::view
