/*
 * Checks how the strip of view tabs is built and how a plugin's tab is tied to its plugin.
 * build_view_tabs puts the workspace's own tabs first and the extra ones after them, and marks the
 * tab of the current view when highlighting is on. collect_page_tab_entries makes the extra tabs
 * from a workspace's plugins. A plugin tab carries the plugin's id, and its position is looked up
 * in the workspace when needed.
 */
#include <gtest/gtest.h>

#include "core/view_tabs.h"
#include "support/workspace_tabs.h"

namespace vantoril::window {
namespace {

TEST(ViewTabs, StripOrderDiffersFromNumbers) {
    auto tabs = build_view_tabs(testing::workspace_tabs(), true, core::pages::kCampus, {});
    ASSERT_EQ(tabs.size(), 4u);
    const std::pair<std::string_view, CentralView> want[] = {{"campus", core::pages::kCampus},
                                                             {"tasks", core::pages::kManagerTasks},
                                                             {"managers", core::pages::kManagers},
                                                             {"plans", core::pages::kPlans}};
    // The first four icon values must follow the strip order, because the icon is compared with
    // the index cast to ViewTabIcon; reordering that enum breaks this.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs[i].label, want[i].first);
        EXPECT_EQ(tabs[i].view, want[i].second);
        EXPECT_EQ(tabs[i].icon, static_cast<ViewTabIcon>(i));
        EXPECT_EQ(tabs[i].accent, ViewTabAccent::Cyan);
    }
    // The pages' ids as they are registered and kept.
    EXPECT_EQ(tabs[1].view.page, "tasks");
    EXPECT_EQ(tabs[2].view.page, "managers");
    EXPECT_EQ(tabs[3].view.page, "plans");
}

TEST(ViewTabs, ExtraTabsFollowPlansInPink) {
    // The ids are given out of order on purpose: 2 stays before 0, so extra tabs keep the caller's
    // order and are not sorted.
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
    // A row expects -1 when highlighting is off or when the current view has no tab in the strip,
    // as with the diagnostics page and a plugin tab that was not passed in.
    const Row rows[] = {
        {true, core::pages::kCampus, 0},   {true, core::pages::kManagerTasks, 1}, {true, core::pages::kPlans, 3},
        {true, core::pages::kManagers, 2}, {false, core::pages::kPlans, -1},      {true, plugin_tab_view(7), -1},
        {true, core::pages::kDiagnostics, -1},
    };
    for (const Row& r : rows) {
        auto tabs = build_view_tabs(testing::workspace_tabs(), r.highlight, r.current, {});
        // No index equals -1, so such a row requires every tab to be unselected.
        for (std::size_t i = 0; i < tabs.size(); ++i)
            EXPECT_EQ(tabs[i].selected, static_cast<int>(i) == r.selected) << r.current.page;
    }
}

TEST(ViewTabs, PluginsWithAnEnabledPanelGiveTabs) {
    storage::Workspace w;
    auto plugin = [](std::uint64_t id, std::string name, bool enabled, bool panel) {
        storage::WorkspacePlugin p;
        p.id = id;
        p.server.name = std::move(name);
        p.enabled = enabled;
        p.panel = panel;
        return p;
    };
    // A tab needs both flags: Off has a panel but is disabled, and Tools is enabled but has no
    // panel. The two that remain keep the plugin order.
    w.plugins = {plugin(41, "Board", true, true), plugin(42, "Off", false, true), plugin(43, "Tools", true, false),
                 plugin(44, "Mail", true, true)};
    EXPECT_EQ(collect_page_tab_entries(w),
              (std::vector<ExtraTab>{{plugin_tab_view(41), "Board"}, {plugin_tab_view(44), "Mail"}}));
}

TEST(ViewTabs, APluginTabNamesItsPluginByIdAndFindsItsPosition) {
    storage::Workspace w;
    // The ids are neither sorted nor equal to their positions, so mixing up the two gives a wrong
    // answer: id 2 is at position 1, though position 2 exists too.
    w.plugins.resize(3);
    w.plugins[0].id = 7;
    w.plugins[1].id = 2;
    w.plugins[2].id = 30;
    struct Row {
        CentralView view;
        std::optional<std::uint64_t> plugin;
        std::optional<std::size_t> position;
    };
    const Row rows[] = {
        {core::pages::kCampus, std::nullopt, std::nullopt},
        {core::pages::kPlugins, std::nullopt, std::nullopt},
        {plugin_tab_view(2), 2, 1},
        {plugin_tab_view(30), 30, 2},
        {plugin_tab_view(0), 0, std::nullopt},  // no plugin has id 0
        {plugin_tab_view(1), 1, std::nullopt},  // an id, never a position
    };
    for (const Row& r : rows) {
        EXPECT_EQ(plugin_of_tab(r.view), r.plugin) << r.view.plugin;
        EXPECT_EQ(plugin_tab_position(w, r.view), r.position) << r.view.plugin;
    }
    EXPECT_NE(plugin_tab_view(2), plugin_tab_view(30));
    // Id 0 must stay distinct from having no plugin, or this tab would compare equal to a named
    // page.
    EXPECT_NE(plugin_tab_view(0), CentralView(core::pages::kCampus));
}

}  // namespace
}  // namespace vantoril::window
