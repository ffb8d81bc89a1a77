// The plugins' tool host as the desks' dispatch calls it: workspaces by id.
#include <gtest/gtest.h>

#include "core/view_tabs.h"
#include "core/window_state.h"
#include "features/plugins/plugin_tool_service.h"
#include "json/writer.h"
#include "manager/manager_persistence.h"
#include "support/json_text.h"
#include "support/wait.h"
#include "tools/tool_bridge.h"

#include <future>

namespace vantoril::plugins {
namespace {

// The list calls pass the same arguments, so the workspace id alone decides the answer: Quay's
// holds the docs plugin and Harbour's does not.
TEST(PluginToolServiceByWorkspaceId, ACallNamesItsWorkspaceByIdNeverByPosition) {
    storage::Settings settings;
    settings.workspaces.resize(2);
    // Id 1 is also Quay's index. A lookup by position would give Harbour's call the docs plugin,
    // and id 10 would lie outside the two workspaces.
    settings.workspaces[0].id = storage::WorkspaceId{1};  // the position of the other one
    settings.workspaces[0].name = "Harbour";
    settings.workspaces[1].id = storage::WorkspaceId{10};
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
    // The editor works on the locals above, so they have to outlive it. What a call changes in the
    // window is read back from window itself.
    window::WorkspaceEditor editor{settings, window, status, manager, {}, false, false, {}, nullptr};
    PluginToolService service({});
    using Kind = window::PluginToolOutcome::Kind;
    const json::Value list = test::parse_json(R"({"operation":"list"})");

    const window::PluginToolOutcome quay = service.run_plugin_tool(editor, storage::WorkspaceId{10}, list, 1);
    ASSERT_EQ(quay.kind, Kind::Value) << quay.text;
    EXPECT_NE(json::write_compact(quay.value).find(R"("name":"docs")"), std::string::npos);
    const window::PluginToolOutcome harbour = service.run_plugin_tool(editor, storage::WorkspaceId{1}, list, 2);
    ASSERT_EQ(harbour.kind, Kind::Value) << harbour.text;
    EXPECT_EQ(json::write_compact(harbour.value).find(R"("name":"docs")"), std::string::npos);

    // A workspace that is gone.
    const window::PluginToolOutcome gone = service.run_plugin_tool(editor, storage::WorkspaceId{99}, list, 3);
    // A missing workspace shows in three ways: the run fails with a text, the definitions come
    // back empty, and the call by plugin name gives a false result.
    ASSERT_EQ(gone.kind, Kind::Failure);
    EXPECT_EQ(gone.text, kCallerWorkspaceGoneText);
    EXPECT_TRUE(service.plugin_tool_definitions(editor, storage::WorkspaceId{99}, std::nullopt).empty());
    EXPECT_FALSE(service.call_plugin_tool(editor, storage::WorkspaceId{99}, "docs", list, 4, std::nullopt));

    // A page the agent drives shows its workspace with the plugin's own tab.
    const window::PluginToolOutcome shown = service.run_plugin_tool(
        editor, storage::WorkspaceId{10}, test::parse_json(R"({"operation":"navigate","name":"docs","url":"https://docs.test/b"})"), 5);
    ASSERT_EQ(shown.kind, Kind::Value) << shown.text;
    // The test selects nothing beforehand, so the workspace and the view both come from the
    // navigate call; 31 is the id of docs.
    EXPECT_EQ(window.selected_workspace, storage::WorkspaceId{10});
    EXPECT_EQ(window.central_view, window::plugin_tab_view(31));
}

// A plugin process whose workspace was deleted: each call it makes through its
// endpoint is answered at once, and only the calls of live workspaces reach
// the dispatch.
TEST(PluginToolServiceByWorkspaceId, CallsOfAPluginWhoseWorkspaceIsGoneAreAnsweredSo) {
    storage::Settings settings;
    settings.workspaces.resize(1);
    settings.workspaces[0].id = storage::WorkspaceId{10};
    window::WindowState window;
    std::string status;
    const manager::ManagerSnapshot manager = manager::default_manager_state();
    window::WorkspaceEditor editor{settings, window, status, manager, {}, false, false, {}, nullptr};
    PluginToolService service({});
    struct Endpoint {
        std::string address, token;
    };
    // Registers a process entry with a real endpoint but no program behind it, and returns the
    // address and token needed to reach it. The test then plays the plugin by sending the requests
    // itself.
    auto add = [&](PluginKey key) {
        tools::EnvironmentList variables;
        // Starting the endpoint fills variables, which is why they are read only after this call.
        auto endpoint = tools::start_local_tool_endpoint(variables);
        EXPECT_TRUE(endpoint.ok()) << endpoint.error();
        auto process = std::make_unique<PluginProcess>();
        process->endpoint.emplace(std::move(*endpoint));
        // No worker runs for it: its reply channel is closed already.
        process->replies = std::make_shared<base::Channel<PanelReply>>();
        process->replies->close();
        service.processes()[key] = std::move(process);
        Endpoint e;
        for (const auto& [name, value] : variables) {
            if (name == "BRINMARSH_QUARRYDEN_ENDPOINT") e.address = value;
            if (name == "BRINMARSH_QUARRYDEN_TOKEN") e.token = value;
        }
        return e;
    };
    auto send = [](const Endpoint& to, std::string id) {
        // A request waits for its reply, and the live one is answered further down by the test's
        // own thread. Sent in line it would block before that reply could be given, so each
        // request runs on a thread of its own.
        return std::async(std::launch::async, [to, id] {
            return tools::send_local_tool_request(to.address, to.token, "quarryden_workspace", json::Object{}, id);
        });
    };
    // The settings hold workspace 10 and no 99, so the first key is the orphan and the second is
    // live.
    const Endpoint orphan = add({99, 1});
    const Endpoint live = add({10, 2});
    std::vector<std::future<Result<std::string>>> orphan_calls;
    orphan_calls.push_back(send(orphan, "orphan-1"));
    orphan_calls.push_back(send(orphan, "orphan-2"));
    auto live_call = send(live, "live-1");

    std::vector<window::PluginEndpointCall> taken;
    ASSERT_TRUE(test::wait_until([&] {
        // Calls are gathered across polls because the requests arrive in no fixed order. The wait
        // ends once both orphan requests have their replies and at least one call has been handed
        // out.
        for (auto& call : service.take_endpoint_calls(editor, {})) taken.push_back(std::move(call));
        for (auto& f : orphan_calls)
            if (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
        return !taken.empty();
    }));
    for (auto& f : orphan_calls) {
        auto line = f.get();
        ASSERT_TRUE(line) << line.error();
        EXPECT_EQ(*line, "{\"error\":\"The plugin's workspace no longer exists\",\"success\":false}\n");
    }
    // Two orphan requests and one live one were sent; a single entry here means that neither
    // orphan call was handed on.
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].workspace, storage::WorkspaceId{10});
    EXPECT_EQ(taken[0].plugin, 2u);
    EXPECT_EQ(taken[0].call.request_id, "live-1");
    // The test stands in for the dispatch, so it has to reply before get(), which would otherwise
    // wait for an answer nobody gives.
    taken[0].call.reply.send(tools::make_tool_outcome_record(json::Value(json::Object{})));
    auto answered = live_call.get();
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_EQ(*answered, "{\"result\":{},\"success\":true}\n");
}

}  // namespace
}  // namespace vantoril::plugins
