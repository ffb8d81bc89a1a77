#include <gtest/gtest.h>

#include "core/view_tabs.h"
#include "support/workspace_tabs.h"

namespace vantoril::window {
namespace {

CentralView view_number(std::uint32_t n) { return static_cast<CentralView>(n); }

TEST(ViewTabs, StripOrderDiffersFromNumbers) {
    auto tabs = build_view_tabs(testing::workspace_tabs(), true, CentralView::Campus, {});
    ASSERT_EQ(tabs.size(), 4u);
    const std::pair<std::string_view, CentralView> want[] = {{"campus", CentralView::Campus},
                                                             {"tasks", CentralView::ManagerTasks},
                                                             {"managers", CentralView::Managers},
                                                             {"plans", CentralView::Plans}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs[i].label, want[i].first);
        EXPECT_EQ(tabs[i].view, want[i].second);
        EXPECT_EQ(tabs[i].icon, static_cast<ViewTabIcon>(i));
        EXPECT_EQ(tabs[i].accent, ViewTabAccent::Cyan);
    }
    EXPECT_EQ(static_cast<std::uint32_t>(tabs[1].view), 3u);
    EXPECT_EQ(static_cast<std::uint32_t>(tabs[2].view), 5u);
    EXPECT_EQ(static_cast<std::uint32_t>(tabs[3].view), 4u);
}

TEST(ViewTabs, ExtraTabsFollowPlansInPink) {
    std::vector<ExtraTab> extra = {{plugin_tab_view(2), "Mail"}, {plugin_tab_view(0), "Board"}};
    auto tabs = build_view_tabs(testing::workspace_tabs(), true, plugin_tab_view(0), extra);
    ASSERT_EQ(tabs.size(), 6u);
    EXPECT_EQ(tabs[4].label, "Mail");
    EXPECT_EQ(tabs[5].label, "Board");
    EXPECT_EQ(tabs[4].icon, ViewTabIcon::Extra);
    EXPECT_EQ(tabs[5].accent, ViewTabAccent::Pink);
    EXPECT_FALSE(tabs[4].selected);
    EXPECT_TRUE(tabs[5].selected);
}

TEST(ViewTabs, SelectionFollowsHighlightAndCurrentView) {
    struct Row {
        bool highlight;
        CentralView current;
        int selected;  // index, or -1
    };
    const Row rows[] = {
        {true, CentralView::Campus, 0},   {true, CentralView::ManagerTasks, 1}, {true, CentralView::Plans, 3},
        {true, CentralView::Managers, 2}, {false, CentralView::Plans, -1},      {true, view_number(7), -1},
        {true, CentralView::Diagnostics, -1},
    };
    for (const Row& r : rows) {
        auto tabs = build_view_tabs(testing::workspace_tabs(), r.highlight, r.current, {});
        for (std::size_t i = 0; i < tabs.size(); ++i)
            EXPECT_EQ(tabs[i].selected, static_cast<int>(i) == r.selected) << static_cast<int>(r.current);
    }
}

TEST(ViewTabs, LastClickedTabInStripOrderWins) {
    std::vector<ExtraTab> extra = {{plugin_tab_view(1), "Mail"}};
    auto tabs = build_view_tabs(testing::workspace_tabs(), false, CentralView::Campus, extra);
    struct Row {
        std::vector<bool> clicked;
        std::optional<CentralView> want;
    };
    const std::vector<Row> rows = {
        {{false, false, false, false, false}, std::nullopt},
        {{false, true, false, false, false}, CentralView::ManagerTasks},
        {{true, false, true, false, false}, CentralView::Managers},
        {{false, true, false, true, true}, plugin_tab_view(1)},
    };
    for (const Row& r : rows) {
        bool clicked[5];
        for (std::size_t i = 0; i < 5; ++i) clicked[i] = r.clicked[i];
        EXPECT_EQ(chosen_view(tabs, clicked), r.want);
    }
}

TEST(ViewTabs, PluginsWithAnEnabledPanelGiveTabs) {
    storage::Workspace w;
    auto plugin = [](std::string name, bool enabled, bool panel) {
        storage::WorkspacePlugin p;
        p.server.name = std::move(name);
        p.enabled = enabled;
        p.panel = panel;
        return p;
    };
    w.plugins = {plugin("Board", true, true), plugin("Off", false, true), plugin("Tools", true, false),
                 plugin("Mail", true, true)};
    EXPECT_EQ(plugin_tabs(w), (std::vector<ExtraTab>{{view_number(100), "Board"}, {view_number(103), "Mail"}}));
}

TEST(ViewTabs, CentralViewNumbers) {
    struct Row {
        std::uint32_t number;
        CentralView drawn;
        std::optional<std::size_t> plugin;
    };
    const Row rows[] = {
        {0, CentralView::Campus, std::nullopt},       {1, CentralView::LocalTaskBoard, std::nullopt},
        {6, CentralView::PluginsPage, std::nullopt},  {7, CentralView::Campus, std::nullopt},
        {99, CentralView::Campus, std::nullopt},      {100, view_number(100), 0},
        {104, view_number(104), 4},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(drawn_central_page(view_number(r.number)), r.drawn) << r.number;
        EXPECT_EQ(plugin_tab_position(view_number(r.number)), r.plugin) << r.number;
    }
}

}  // namespace
}  // namespace vantoril::window
