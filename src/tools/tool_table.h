#pragma once
// The agent tools in one table: each tool once, with its wire name, its
// catalogue entry, who may call it, the functions that carry out its calls,
// and what the listings, the request IDs, the receipts and the MCP server
// read of it. Calls are matched to their row by name; code reads the row,
// never the name. A new tool is its row and its function: a receipted tool's
// `run` (or `manage`, for a change of the manager state), bound by the
// executor's table; a tool the window answers itself, its `window_route`,
// bound by the window's table.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"

namespace vantoril::manager {
struct ManagerSnapshot;
class ManagerNeighbourChecks;
}  // namespace vantoril::manager

namespace vantoril::tools {

// The reserved call that asks the window for the calling session's tool list.
inline constexpr std::string_view kToolListName = "quarryden_mcp_tools";

namespace handlers {
struct ToolRun;
}
struct ManagerToolCall;
struct ToolCall;
struct ToolHandlers;

// Carries out one receipted call of the row's tool.
using ToolRunner = std::function<Result<json::Value>(const handlers::ToolRun&)>;
// Carries out a call inside the gated mutation of the manager state that
// also takes its receipt and outcome.
using ManagerToolHandler = std::function<Result<json::Value>(const ManagerToolCall&, manager::ManagerSnapshot&,
                                                             const manager::ManagerNeighbourChecks&)>;
// Checks a call before `manage` runs, with what the window supplies; may fill the call in.
using ManagerToolCheck = std::function<Result<void>(const ToolCall&, const ToolHandlers&, ManagerToolCall&)>;
// Answers a read-only call from the manager state: the caller's agent, its namespace and the arguments.
using ToolReader = std::function<Result<json::Value>(const manager::ManagerSnapshot&, std::uint64_t agent,
                                                     const std::string& receipt_namespace, const json::Value&)>;

// A call as the window routes it: the call, the caller's workspace and desk,
// and where its answer goes. Defined by the window's tool dispatch.
struct WindowCall;
using WindowRoute = void (*)(WindowCall&);
// A call of a structured agent outside the manager's coordination, carried
// out by the window itself. Defined by the window's agent tools.
struct AgentAppCall;
using AgentAppRunner = Result<json::Value> (*)(AgentAppCall&);

// Who sends a tool call.
enum class ToolCaller : std::uint8_t {
    Agent = 1,       // a structured agent's MCP session, over the tool bridge
    CodexAgent = 2,  // a Codex agent's dynamic tool call
    Session = 4,     // a terminal session or a plugin panel, over the tool bridge
    Plugin = 8,      // a plugin process, over its own endpoint
};

struct ToolCallers {
    std::uint8_t bits = 0;
    constexpr ToolCallers(std::initializer_list<ToolCaller> callers) {
        for (ToolCaller caller : callers) bits = static_cast<std::uint8_t>(bits | static_cast<std::uint8_t>(caller));
    }
    constexpr bool has(ToolCaller caller) const { return (bits & static_cast<std::uint8_t>(caller)) != 0; }
};

// The role a structured agent needs for a tool's receipted calls.
enum class ToolAuthority : std::uint8_t {
    Anyone,             // no manager authority
    Manager,            // a running manager role
    ManagerOrReviewer,  // also the assigned reviewer, for its own review result
    ManagerOrPeer,      // without a role the call is a peer message
};

// Which calls only read: they take no receipt check and leave no receipt.
enum class ReadOnly : std::uint8_t { Never, Always, Operations };

// How the MCP server derives a call's request ID.
enum class RequestIds : std::uint8_t {
    PerArguments,  // the same for the same arguments, so a retry replays its receipt
    PerCall,       // unique per call, unless one of `keyed_by` is given
};

struct AgentTool {
    std::string_view name;
    ToolCallers callers{};
    ToolAuthority authority = ToolAuthority::Anyone;
    std::string_view description;
    // The input schema; none for a tool that is never listed.
    std::function<json::Value()> input_schema;
    // The schema MCP sessions are shown, where it differs from `input_schema`.
    std::function<json::Value()> mcp_input_schema;
    ReadOnly read_only = ReadOnly::Never;
    std::vector<std::string_view> read_operations;  // the `operation` values that only read
    // A failed read-only call still files a failure receipt.
    bool failed_reads_leave_receipts = false;
    // A successful result carries an image.
    bool image_result = false;
    RequestIds request_ids = RequestIds::PerArguments;
    std::vector<std::string_view> keyed_by;  // non-null arguments that make PerCall IDs per arguments
    // A structured agent's call is refused with "Agent session is stopped" once
    // its session stopped, before the window route runs.
    bool refused_while_stopped = false;
    // The call is refused with "Workspace no longer exists" when the caller's
    // workspace is gone, before the window route runs.
    bool needs_workspace = false;
    // Its receipted calls change the manager state: the manager tool handler
    // carries them out (`manage`) after the authority check.
    bool manager_change = false;
    // The window's plan handler (`ToolHandlers::plan`) carries out the calls;
    // a change runs only once its intent is saved.
    bool window_plan = false;

    // The executor's table binds these (`executable_tool_table`).
    // The receipted handler, and the peer path of a ManagerOrPeer row.
    ToolRunner run;
    // The handler of a call that changes the manager state, after the authority check.
    ManagerToolHandler manage;
    ManagerToolCheck check_before_manage;
    // The answer of a read-only call, from the manager state.
    ToolReader read;

    // The window's table binds these (`window_tools`).
    // What the window does with a call before (or instead of) the receipted
    // path; none: the caller's own path.
    WindowRoute window_route = nullptr;
    // The window's handler of a Codex agent's call outside the manager's coordination.
    AgentAppRunner app_run = nullptr;
};

// Whether the call with these arguments only reads.
bool is_read_only_call(const AgentTool& tool, const json::Value& arguments);

// Tools in their listing order, each name once.
class ToolTable {
public:
    // Appends a tool; refused without effect when its name is empty or taken.
    Result<void> add(AgentTool tool);

    const AgentTool* find(std::string_view name) const;
    // Gives the tool its runner; refused without effect for a name without a row.
    Result<void> bind(std::string_view name, ToolRunner run);
    // Changes the row of `name` (its bound functions); refused without effect for a name without a row.
    Result<void> bind_row(std::string_view name, const std::function<void(AgentTool&)>& bind);
    // The tool when `caller` may call it, else none.
    const AgentTool* find(std::string_view name, ToolCaller caller) const;
    const std::vector<AgentTool>& tools() const { return tools_; }

    // {"description", "inputSchema", "name", "type": "function"} of each listed
    // tool `caller` may call, in order; MCP sessions get the MCP schemas.
    std::vector<json::Value> entries(ToolCaller caller) const;

private:
    std::vector<AgentTool> tools_;
};

// The application's own tools.
const ToolTable& builtin_tool_table();

}  // namespace vantoril::tools
