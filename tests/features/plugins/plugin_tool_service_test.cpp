// The plugins' tool host as the desks' dispatch calls it: workspaces by id.
#include <gtest/gtest.h>

#include "core/view_tabs.h"
#include "core/window_state.h"
#include "features/plugins/plugin_tool_service.h"
#include "json/writer.h"
#include "manager/manager_persistence.h"
#include "support/json_text.h"

namespace vantoril::plugins {
namespace {

TEST(PluginToolServiceByWorkspaceId, ACallNamesItsWorkspaceByIdNeverByPosition) {
    storage::Settings settings;
    settings.workspaces.resize(2);
    settings.workspaces[0].id = 1;  // the position of the other one
    settings.workspaces[0].name = "Harbour";
    settings.workspaces[1].id = 10;
    settings.workspaces[1].name = "Quay";
    storage::WorkspacePlugin docs;
    docs.id = 31;
    docs.server.name = "docs";
    docs.url = "https://docs.test/";
    docs.panel = true;
    settings.workspaces[1].plugins = {docs};
    window::WindowState window;
    std::string status;
    const manager::ManagerSnapshot manager = manager::default_manager_state();
    window::WorkspaceEditor editor{settings, window, status, manager, {}, false, false, {}, nullptr};
    PluginToolService service({});
    using Kind = window::PluginToolOutcome::Kind;
    const json::Value list = test::parse_json(R"({"operation":"list"})");

    const window::PluginToolOutcome quay = service.run_plugin_tool(editor, 10, list, 1);
    ASSERT_EQ(quay.kind, Kind::Value) << quay.text;
    EXPECT_NE(json::write_compact(quay.value).find(R"("name":"docs")"), std::string::npos);
    const window::PluginToolOutcome harbour = service.run_plugin_tool(editor, 1, list, 2);
    ASSERT_EQ(harbour.kind, Kind::Value) << harbour.text;
    EXPECT_EQ(json::write_compact(harbour.value).find(R"("name":"docs")"), std::string::npos);

    // A workspace that is gone.
    const window::PluginToolOutcome gone = service.run_plugin_tool(editor, 99, list, 3);
    ASSERT_EQ(gone.kind, Kind::Failure);
    EXPECT_EQ(gone.text, kCallerWorkspaceGoneText);
    EXPECT_TRUE(service.plugin_tool_definitions(editor, 99, std::nullopt).empty());
    EXPECT_FALSE(service.call_plugin_tool(editor, 99, "docs", list, 4, std::nullopt));

    // A page the agent drives shows its workspace with the plugin's own tab.
    const window::PluginToolOutcome shown = service.run_plugin_tool(
        editor, 10, test::parse_json(R"({"operation":"navigate","name":"docs","url":"https://docs.test/b"})"), 5);
    ASSERT_EQ(shown.kind, Kind::Value) << shown.text;
    EXPECT_EQ(window.selected_workspace, 10u);
    EXPECT_EQ(window.central_view, window::plugin_tab_view(31));
}

}  // namespace
}  // namespace vantoril::plugins
