// A shared plugin's tool call taken by the desks' dispatch in a frame: the
// frame asks for nothing more, so only the dispatch itself can bring the pass
// that collects the plugin's answer. Two plugins serve the same reference MCP
// server; each call, the first of a new desk, gets its own plugin's answer
// while nothing but the window's own requests runs the dispatch.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "core/window_state.h"
#include "desks/agent_sessions.h"
#include "desks/desk_board.h"
#include "desks/tool_dispatch.h"
#include "features/plugins/mcp_client.h"
#include "features/plugins/plugin_tool_service.h"
#include "manager/manager_persistence.h"
#include "storage/settings_store.h"
#include "support/files.h"
#include "support/peers.h"
#include "tools/tool_bridge.h"
#include "ui/repaint.h"

namespace vantoril::plugins {
namespace {
namespace answer_wakeup_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string variable(const tools::EnvironmentList& variables, std::string_view name) {
    for (const auto& [key, value] : variables)
        if (key == name) return value;
    return {};
}

TEST(PluginAnswerWakeup, CallsTakenInAFrameAreAnsweredWithoutAnyOtherWakeup) {
    auto node = test::require_peer("node", test::PeerSource::System);
    ASSERT_TRUE(node);
    const std::string everything = test::npm_modules() + "/@modelcontextprotocol/server-everything/dist/index.js";
    ASSERT_TRUE(test::require_peer(everything));
    test::TempDir dir;
    const fs::path project = fs::path(dir.path()) / "harbour";
    fs::create_directories(project);
    const fs::path settings_file = fs::path(dir.path()) / "workspaces.json";

    storage::Settings settings;
    settings.next_identity = 20;
    settings.workspaces.resize(1);
    storage::Workspace& w = settings.workspaces[0];
    w.id = storage::WorkspaceId{10};
    w.name = "Harbour";
    w.directory = project.string();
    w.groups = {"Docks"};
    w.group_ids = {storage::GroupId{11}};
    w.seats = {4};
    // Two plugins of the same server, with the tools their check lists.
    for (std::uint64_t id : {30u, 31u}) {
        storage::WorkspacePlugin plugin;
        plugin.id = id;
        plugin.server.name = id == 30 ? "everything" : "echo2";
        plugin.server.command = *node;
        plugin.server.args = {everything};
        auto checked = check_plugin_server(plugin.server, project, std::chrono::seconds(60));
        ASSERT_TRUE(checked.ok()) << checked.error();
        plugin.tools = checked->tools;
        w.plugins.push_back(std::move(plugin));
    }
    ASSERT_TRUE(storage::save_settings_file(settings_file, settings).ok());
    auto service = register_plugin_tools([&] { return std::optional<fs::path>(settings_file); });

    // The window's scheduler: an endpoint's call asks for a pass, as in the program.
    ui::RepaintScheduler repaint;
    window::DeskBoard board;
    window::AgentSession desk;
    desk.facts.name = "Codex 7";
    desk.facts.agent_id = 7;
    desk.facts.generation = 1;
    desk.facts.desk = window::DeskId{41};
    desk.facts.workspace_id = storage::WorkspaceId{10};
    desk.facts.room_id = storage::GroupId{11};
    desk.state = std::make_unique<window::AgentSessionState>();
    tools::EnvironmentList variables;
    auto endpoint = tools::start_local_tool_endpoint(variables, {}, [&] { repaint.request_service_from_worker(); });
    ASSERT_TRUE(endpoint.ok()) << endpoint.error();
    desk.state->tool_endpoint.emplace(std::move(*endpoint));
    board.agents.push_back(std::move(desk));
    const std::string address = variable(variables, "BRINMARSH_QUARRYDEN_ENDPOINT");
    const std::string token = variable(variables, "BRINMARSH_QUARRYDEN_TOKEN");
    ASSERT_FALSE(address.empty());

    window::WindowState window;
    std::string status;
    const manager::ManagerSnapshot manager = manager::default_manager_state();
    window::WorkspaceEditor editor{settings, window, status, manager, {}, true, false, {}, nullptr};
    window::ToolDispatchState state;
    window::ToolDispatchContext context{board, nullptr, settings, status, repaint, {}, {}};
    context.editor = &editor;

    auto ask = [&](std::string tool, std::string message, std::string id) {
        return std::async(std::launch::async, [=] {
            json::Object arguments;
            arguments.set("message", message);
            return tools::send_local_tool_request(address, token, tool, json::Value(std::move(arguments)), id);
        });
    };
    auto first = ask("echo", "to everything", "r1");
    auto second = ask("echo2_echo", "to echo2", "r2");

    // Each pass runs as a frame does: when the scheduler asks for a frame or
    // a service pass, and at no other time.
    const auto until = Clock::now() + 40s;
    auto ready = [](auto& f) { return f.wait_for(0s) == std::future_status::ready; };
    while ((!ready(first) || !ready(second)) && Clock::now() < until) {
        const auto now = Clock::now();
        bool due = repaint.take_service(now);
        if (const auto deadline = repaint.deadline(); deadline && *deadline <= now) {
            (void)repaint.take_wait(now);
            due = true;
        }
        if (due) window::dispatch_agent_app_tool_calls(state, context);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(ready(first) && ready(second)) << "a plugin's answer waits for a pass nobody asked for";
    const Result<std::string> a = first.get(), b = second.get();
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_NE(a->find("Echo: to everything"), std::string::npos) << *a;
    EXPECT_EQ(a->find("to echo2"), std::string::npos) << *a;
    EXPECT_NE(b->find("Echo: to echo2"), std::string::npos) << *b;
    EXPECT_EQ(b->find("to everything"), std::string::npos) << *b;
    window::set_plugin_tool_host(nullptr);
}

}  // namespace answer_wakeup_test
}  // namespace
}  // namespace vantoril::plugins
