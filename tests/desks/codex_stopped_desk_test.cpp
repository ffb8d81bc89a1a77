// A Codex desk whose process exited (or whose desk closed) can still hold
// dynamic tool calls in its queue. The dispatch takes them, and those the
// tool bridge refuses for a stopped desk reach nothing here either: no plugin
// runs, no plugin tool is called, no image is read, no coordination tool
// runs. The same calls of a running desk do reach their runners.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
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
#include "manager/manager_persistence.h"
#include "storage/settings.h"
#include "support/files.h"
#include "support/json_text.h"
#include "ui/repaint.h"

namespace vantoril::window {
namespace {
namespace codex_stopped_desk {

// The plugins' side: what reached it. Plugin calls stay pending.
class RecordingPluginHost final : public PluginToolHost {
public:
    PluginToolOutcome run_plugin_tool(WorkspaceEditor&, storage::WorkspaceId, const json::Value&,
                                      std::uint64_t) override {
        // Counting comes before the pending answer, so a test can tell that the plugin side was
        // entered even though no result ever comes back from here.
        ++runs;
        return PluginToolOutcome::pending();
    }
    std::optional<PluginToolOutcome> call_plugin_tool(WorkspaceEditor&, storage::WorkspaceId, std::string_view tool,
                                                      const json::Value&, std::uint64_t,
                                                      std::optional<std::uint64_t>) override {
        // Of the tools queued by these tests, this host owns just "echo". An empty optional says
        // the name belongs to no plugin, so "quarryden_launch" leaves the calls counter at 0 even
        // if the dispatch asks here first.
        if (tool != "echo") return std::nullopt;
        ++calls;
        return PluginToolOutcome::pending();
    }
    std::vector<json::Value> plugin_tool_definitions(WorkspaceEditor&, storage::WorkspaceId,
                                                     std::optional<std::uint64_t>) override {
        return {};
    }
    // Moving the member into the returned vector leaves it empty, so one finished answer is handed
    // out once: a second take without a new push_back returns nothing.
    std::vector<FinishedPluginCall> take_finished_calls(WorkspaceEditor&) override { return std::move(finished); }
    bool calls_pending() const override { return false; }
    std::vector<PluginEndpointCall> take_endpoint_calls(WorkspaceEditor&, std::function<void()>) override {
        return {};
    }

    // Two counters keep the two ways into the host apart: runs rises for run_plugin_tool, calls
    // rises for a tool that a plugin itself provides.
    int runs = 0;
    int calls = 0;
    std::vector<FinishedPluginCall> finished;  // what the next frame finishes
};

struct StoppedDeskDispatch : CodexDispatch<RecordingPluginHost> {
    StoppedDeskDispatch() : CodexDispatch(false, false) {}

    // Puts the call straight into the session's queue, as if the provider had sent it. The call id
    // is "call-1" each time, which is the key the receipt check below looks up, so a fixture
    // should hold one queued call at a time. The arguments must be valid JSON text.
    void queue(const std::string& tool, const std::string& arguments) {
        session().tool_call_queue.push_back(
            {"call-1", tool, json::Value(std::int64_t{5}), vantoril::test::parse_json(arguments)});
    }

    // Whether the call reached its runner.
    bool reached() const {
        // Different tools leave different traces: a counter in the host, a stored plugin route, a
        // pending image read, or a change to what the window shows. One trace is enough, so the
        // same check serves all five calls.
        return host.runs > 0 || host.calls > 0 || !state.plugin_routes.empty() || !state.codex_image_reads.empty() ||
               context.shown_changed;
    }
};

TEST(CodexStoppedDesk, QueuedCallsOfAStoppedDeskReachNothingThatTheBridgeRefuses) {
    struct Call {
        const char* tool;
        const char* arguments;
    };
    // One call for each kind of runner. "echo" has to match the name that RecordingPluginHost
    // answers to, or its running-desk case would not reach the plugin.
    const Call calls[] = {
        {"quarryden_plugin", R"({"operation":"list"})"},
        {"echo", R"({"message":"to the plugin"})"},
        {"quarryden_read_image", R"({"path":"dock.png"})"},
        {"quarryden_launch", R"({"provider":"codex","count":1,"prompt":"Coil the lines"})"},
        {"quarryden_message", R"({"to":"Codex 8","message":"Ahoy"})"},
    };
    struct Stop {
        const char* what;
        void (*apply)(AgentDeskFacts&);
    };
    // Each entry sets a single fact, so exited and closed are each shown to be enough without the
    // other.
    const Stop stops[] = {
        {"an exited process", [](AgentDeskFacts& f) { f.exited = true; }},
        {"a closed desk", [](AgentDeskFacts& f) { f.closed = true; }},
    };
    for (const Call& call : calls) {
        for (const Stop& stop : stops) {
            SCOPED_TRACE(std::string(call.tool) + ", " + stop.what);
            // A new fixture for each pair of call and stop: counters, routes and image reads start
            // empty, so nothing left by an earlier pair can hide or fake a result.
            StoppedDeskDispatch d;
            // The desk is stopped before the dispatch runs, while the queue still accepts the
            // call. That is the state under test: a stopped desk with work left in its queue.
            stop.apply(d.board.agents[0].facts);
            d.queue(call.tool, call.arguments);
            dispatch_agent_app_tool_calls(d.state, d.context);
            // The empty queue matters beside the zero counts below. A call that simply stayed in
            // the queue would satisfy those as well.
            EXPECT_TRUE(d.session().tool_call_queue.empty()) << "the call is taken";
            EXPECT_EQ(d.host.runs, 0);
            EXPECT_EQ(d.host.calls, 0);
            EXPECT_TRUE(d.state.plugin_routes.empty());
            EXPECT_TRUE(d.state.codex_image_reads.empty());
            EXPECT_FALSE(d.context.shown_changed) << "nothing the window shows changed";
        }
        // The same call of a running desk reaches its runner.
        SCOPED_TRACE(std::string(call.tool) + ", a running desk");
        // The counterpart without a stop. If a tool name were misspelled in the table, the checks
        // for zero above would still pass, but this one would fail.
        StoppedDeskDispatch d;
        d.queue(call.tool, call.arguments);
        dispatch_agent_app_tool_calls(d.state, d.context);
        EXPECT_TRUE(d.session().tool_call_queue.empty());
        EXPECT_TRUE(d.reached());
    }
}

TEST(CodexStoppedDesk, APluginAnswerForADeskThatStoppedMeanwhileIsDropped) {
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped meanwhile" : "still running");
        StoppedDeskDispatch d;
        d.queue("echo", R"({"message":"to the plugin"})");
        dispatch_agent_app_tool_calls(d.state, d.context);
        // The plugin's pending answer leaves one route waiting for its result. The assertion is
        // fatal because the next line dereferences begin(), which an empty container does not
        // allow.
        ASSERT_EQ(d.state.plugin_routes.size(), 1u);
        const std::uint64_t ticket = d.state.plugin_routes.begin()->first;
        // The stop falls between the dispatch and the answer, so the call was accepted from a
        // running desk and its route already exists.
        if (stopped) d.board.agents[0].facts.exited = true;
        // The answer carries the ticket read from the route, since that is what ties a finished
        // call to the desk that asked.
        d.host.finished.push_back({ticket, PluginToolOutcome::content("echo late", false)});
        deliver_finished_plugin_calls(d.state, d.context);
        EXPECT_TRUE(d.state.plugin_routes.empty()) << "answered once";
        // The route goes away in both cases; the receipt tells them apart. A running desk gets one
        // under "call-1", the id set by queue(), and a stopped desk gets none.
        EXPECT_EQ(d.session().tool_receipts.count("call-1"), stopped ? 0u : 1u);
        if (stopped) EXPECT_EQ(d.status, "") << "dropped without an error";
    }
}

}  // namespace codex_stopped_desk
}  // namespace
}  // namespace vantoril::window
