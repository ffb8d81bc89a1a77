#pragma once
// Where the plugins feature plugs into the desks' tool dispatch: the
// quarryden_plugin tool, the shared plugins' own tools that agents call by
// the names they were offered, the calls plugins make through their own
// endpoints, and the answers that finish frames later. The desks know only
// this interface; the feature installs its host once at start-up.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "storage/workspace.h"
#include "tools/local_tool_endpoint.h"

namespace vantoril::window {

struct WorkspaceEditor;

// What a plugin tool call answers: a tool result (a value or a failure), a
// plugin tool's text as MCP content, or nothing yet (it finishes later under
// its ticket).
struct PluginToolOutcome {
    enum class Kind { Value, Failure, Content, Pending };
    Kind kind = Kind::Pending;
    json::Value value;      // Value
    std::string text;       // Failure; Content
    bool is_error = false;  // Content

    static PluginToolOutcome answer(json::Value value) { return {Kind::Value, std::move(value), {}, false}; }
    static PluginToolOutcome failure(std::string text) { return {Kind::Failure, {}, std::move(text), false}; }
    static PluginToolOutcome content(std::string text, bool is_error) {
        return {Kind::Content, {}, std::move(text), is_error};
    }
    static PluginToolOutcome pending() { return {}; }
};

struct FinishedPluginCall {
    std::uint64_t ticket = 0;
    PluginToolOutcome outcome;
};

// A call a plugin made through the endpoint of its own process.
struct PluginEndpointCall {
    storage::WorkspaceId workspace{};
    std::uint64_t plugin = 0;
    tools::AppToolCall call;
};

class PluginToolHost {
public:
    virtual ~PluginToolHost() = default;
    // quarryden_plugin from a caller of the workspace.
    virtual PluginToolOutcome run_plugin_tool(WorkspaceEditor& editor, storage::WorkspaceId workspace,
                                              const json::Value& arguments, std::uint64_t ticket) = 0;
    // A plugin tool by the name the workspace offers it under (only that
    // plugin's tools when `only_plugin` is given); none when it is none.
    virtual std::optional<PluginToolOutcome> call_plugin_tool(WorkspaceEditor& editor, storage::WorkspaceId workspace,
                                                              std::string_view tool, const json::Value& arguments,
                                                              std::uint64_t ticket,
                                                              std::optional<std::uint64_t> only_plugin) = 0;
    // The definitions of the tools the workspace's shared plugins offer
    // ({"description","inputSchema","name","type"}), their processes started.
    virtual std::vector<json::Value> plugin_tool_definitions(WorkspaceEditor& editor, storage::WorkspaceId workspace,
                                                             std::optional<std::uint64_t> only_plugin) = 0;
    // Every call that finished since the last frame, each once.
    virtual std::vector<FinishedPluginCall> take_finished_calls(WorkspaceEditor& editor) = 0;
    virtual bool calls_pending() const = 0;
    // What the plugins asked through their endpoints; `wake` is called from
    // an endpoint's thread when a call arrives.
    virtual std::vector<PluginEndpointCall> take_endpoint_calls(WorkspaceEditor& editor,
                                                                std::function<void()> wake) = 0;
};

// Installed once at start-up, before any call is dispatched, by its owner,
// which outlives every dispatch; none: plugin tools are refused.
void set_plugin_tool_host(PluginToolHost* host);
PluginToolHost* plugin_tool_host();

}  // namespace vantoril::window
