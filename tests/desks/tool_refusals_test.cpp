// Every tool by every caller's route: a row that is refused while its
// caller's session is stopped, or while its caller's workspace is gone, is
// refused with the one sentence, before anything runs: over the tool bridge,
// as a Codex dynamic tool call, from a terminal session and from a plugin.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agents/codex/codex_session.h"
#include "core/window_state.h"
#include "desks/agent_adapters.h"
#include "desks/agent_client.h"
#include "codex_dispatch_desk.h"
#include "desks/agent_sessions.h"
#include "desks/desk_board.h"
#include "desks/plugin_tool_host.h"
#include "desks/tool_dispatch.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_persistence.h"
#include "storage/settings.h"
#include "support/files.h"
#include "tools/execution/tool_executor.h"
#include "tools/local_tool_endpoint.h"
#include "tools/tool_bridge.h"
#include "ui/repaint.h"

namespace vantoril::window {
namespace {
namespace tool_refusals {

using tools::ToolCaller;

constexpr std::string_view kStopped = "Agent session is stopped";
constexpr std::string_view kWorkspaceGone = "Workspace no longer exists";
constexpr std::string_view kPluginWorkspaceGone = "The plugin's workspace no longer exists";

// The plugins' side: what reached it, and the endpoint calls the next pass takes.
class PluginSide final : public PluginToolHost {
public:
    PluginToolOutcome run_plugin_tool(WorkspaceEditor&, storage::WorkspaceId, const json::Value&,
                                      std::uint64_t) override {
        ++reached;
        return PluginToolOutcome::pending();
    }
    std::optional<PluginToolOutcome> call_plugin_tool(WorkspaceEditor&, storage::WorkspaceId, std::string_view,
                                                      const json::Value&, std::uint64_t,
                                                      std::optional<std::uint64_t>) override {
        return std::nullopt;
    }
    std::vector<json::Value> plugin_tool_definitions(WorkspaceEditor&, storage::WorkspaceId,
                                                     std::optional<std::uint64_t>) override {
        return {};
    }
    std::vector<FinishedPluginCall> take_finished_calls(WorkspaceEditor&) override { return {}; }
    bool calls_pending() const override { return false; }
    std::vector<PluginEndpointCall> take_endpoint_calls(WorkspaceEditor&, std::function<void()>) override {
        return std::move(endpoint_calls);
    }

    int reached = 0;
    std::vector<PluginEndpointCall> endpoint_calls;
};

// One call sent to a loopback endpoint from its own thread, as an agent's CLI sends it.
class BridgeCall {
public:
    explicit BridgeCall(const std::string& tool) {
        tools::EnvironmentList variables;
        auto started = tools::start_local_tool_endpoint(variables);
        EXPECT_TRUE(started) << started.error();
        if (started) endpoint_.emplace(std::move(*started));
        std::string address, token;
        for (const auto& [key, value] : variables) {
            if (key == "BRINMARSH_QUARRYDEN_ENDPOINT") address = value;
            if (key == "BRINMARSH_QUARRYDEN_TOKEN") token = value;
        }
        caller_ = std::thread([this, address, token, tool] {
            line_ = tools::send_local_tool_request(address, token, tool,
                                                   vantoril::test::parse_json(R"({"path":"dock.png"})"), "req-1");
        });
    }
    ~BridgeCall() {
        if (caller_.joinable()) caller_.join();
    }

    // The call as the window takes it from the endpoint's queue.
    tools::AppToolCall taken() {
        for (;;) {
            if (auto call = endpoint_->calls.try_receive()) return std::move(*call);
            std::this_thread::yield();
        }
    }
    // The answer's error text; empty for a success.
    std::string error() {
        caller_.join();
        if (!line_) return "transport: " + line_.error();
        auto reply = json::parse(*line_);
        const json::Value* error = reply ? reply->find("error") : nullptr;
        return error && error->is_string() ? error->as_string() : std::string();
    }

private:
    std::optional<tools::LocalToolEndpoint> endpoint_;
    Result<std::string> line_ = fail("no answer");
    std::thread caller_;
};

// One agent desk (agent 7, run 3) in workspace 10, the Harbour, unless it is gone.
struct Dispatch : CodexDispatch<PluginSide> {
    using CodexDispatch::CodexDispatch;

    ToolCallSource source(ToolCaller caller) {
        const bool agent = caller == ToolCaller::Agent || caller == ToolCaller::CodexAgent;
        return {caller, agent ? &board.agents[0] : nullptr, storage::WorkspaceId{10},
                caller == ToolCaller::Plugin ? std::optional<std::uint64_t>(1) : std::nullopt};
    }

    // The call's answer by the caller's route; a Codex answer to a stopped
    // desk is dropped, which reads as empty.
    std::string answer(ToolCaller caller, const std::string& tool) {
        const tools::ToolCall call{"call-1", tool, json::Value("call-1"),
                                   vantoril::test::parse_json(R"({"path":"dock.png"})")};
        if (caller == ToolCaller::CodexAgent) {
            route_tool_call(state, context, source(caller), call, ToolRequester(CodexRoute{call, 7, 3}));
            const auto receipt = session().tool_receipts.find("call-1");
            return receipt == session().tool_receipts.end() ? std::string()
                                                              : json::write_compact(receipt->second.result);
        }
        BridgeCall bridge(tool);
        tools::AppToolCall taken = bridge.taken();
        route_tool_call(state, context, source(caller), call, ToolRequester(std::move(taken.reply)));
        return bridge.error();
    }

    // Whether anything ran: a plugin change, an image read, a Codex image read.
    bool reached() const { return host.reached > 0 || !state.codex_image_reads.empty() || context.shown_changed; }
};

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST(ToolRefusals, EachRowsStoppedAndMissingWorkspaceRefusalsAreOneSentenceOnEveryRoute) {
    const ToolCaller routes[] = {ToolCaller::Agent, ToolCaller::CodexAgent, ToolCaller::Session, ToolCaller::Plugin};
    const auto route_name = [](ToolCaller caller) {
        switch (caller) {
            case ToolCaller::Agent: return "over the bridge";
            case ToolCaller::CodexAgent: return "from Codex";
            case ToolCaller::Session: return "from a terminal";
            case ToolCaller::Plugin: return "from a plugin";
        }
        return "";
    };
    int stopped_checks = 0, workspace_checks = 0;
    for (const tools::AgentTool& row : window_tools().tools()) {
        if (!row.refused_while_stopped && !row.needs_workspace) continue;
        // The refusals stand before a window route, so a flagged row has one.
        EXPECT_TRUE(row.window_route) << row.name;
        for (ToolCaller caller : routes) {
            // Codex threads are offered the image reader beside their catalogue.
            const bool callable = row.callers.has(caller) ||
                                  (caller == ToolCaller::CodexAgent && row.image_result && row.callers.has(ToolCaller::Agent));
            if (!callable) continue;
            SCOPED_TRACE(std::string(row.name) + " " + route_name(caller));
            const bool agent = caller == ToolCaller::Agent || caller == ToolCaller::CodexAgent;
            if (row.refused_while_stopped && agent) {
                Dispatch d(true, false);
                const std::string answer = d.answer(caller, std::string(row.name));
                // A stopped Codex desk's answer is dropped with its session.
                if (caller == ToolCaller::Agent) EXPECT_EQ(answer, kStopped);
                else EXPECT_EQ(answer, "");
                EXPECT_FALSE(d.reached());
                ++stopped_checks;
            }
            if (row.needs_workspace) {
                Dispatch d(false, true);
                const std::string answer = d.answer(caller, std::string(row.name));
                if (caller == ToolCaller::Agent || caller == ToolCaller::Session || caller == ToolCaller::Plugin)
                    EXPECT_EQ(answer, kWorkspaceGone);
                else
                    EXPECT_TRUE(contains(answer, kWorkspaceGone)) << answer;
                EXPECT_FALSE(d.reached());
                ++workspace_checks;
            }
        }
    }
    // The image reader and the plugin tool by both agent routes; the image
    // reader and the workspace snapshot by all four.
    EXPECT_EQ(stopped_checks, 2 + 2);
    EXPECT_EQ(workspace_checks, 4 + 4);
}

// A stopped desk's image read says the session stopped, whether or not its
// workspace is still there; a running desk's read of a gone workspace says so.
TEST(ToolRefusals, ABridgeImageReadTellsAStoppedSessionFromAGoneWorkspace) {
    struct Case {
        bool stopped, workspace_gone;
        std::string_view answer;
    };
    const Case cases[] = {{true, false, kStopped}, {true, true, kStopped}, {false, true, kWorkspaceGone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.workspace_gone ? ", workspace gone" : ""));
        Dispatch d(c.stopped, c.workspace_gone);
        EXPECT_EQ(d.answer(ToolCaller::Agent, "quarryden_read_image"), c.answer);
    }
}

// A plugin whose workspace is gone is told so in the plugins' own sentence,
// for every tool it calls, before any row is looked up.
TEST(ToolRefusals, APluginWhoseWorkspaceIsGoneGetsThePluginsSentenceForEveryTool) {
    for (const tools::AgentTool& row : window_tools().tools()) {
        SCOPED_TRACE(row.name);
        Dispatch d(false, true);
        BridgeCall bridge{std::string(row.name)};
        d.host.endpoint_calls.push_back({storage::WorkspaceId{10}, 1, bridge.taken()});
        dispatch_plugin_endpoint_calls(d.state, d.context);
        EXPECT_EQ(bridge.error(), kPluginWorkspaceGone);
        EXPECT_FALSE(d.reached());
    }
}

// The window's table: the rows it answers itself have their route, and the
// tools an uncoordinated Codex agent calls directly their handler; the
// other rows take their caller's own path.
TEST(ToolRefusals, TheWindowsTableBindsItsRoutesAndHandlersToTheirRows) {
    const std::set<std::string_view> routed = {
        "quarryden_read_image",    "quarryden_mcp_tools", "quarryden_workspace", "quarryden_plugin",
        "quarryden_inspect",       "application_connections", "application_actions", "application_observe",
        "application_invoke"};
    const std::set<std::string_view> direct = {"quarryden_inspect", "quarryden_message", "quarryden_launch"};
    ASSERT_EQ(window_tools().tools().size(), tools::builtin_tool_table().tools().size());
    for (const tools::AgentTool& row : window_tools().tools()) {
        EXPECT_EQ(row.window_route != nullptr, routed.contains(row.name)) << row.name;
        EXPECT_EQ(row.app_run != nullptr, direct.contains(row.name)) << row.name;
    }
}

}  // namespace tool_refusals
}  // namespace
}  // namespace vantoril::window
