#pragma once
// The agent tools in one table: each tool once, with its wire name, its
// catalogue entry, the handler that runs it, who may call it, and what the
// listings, the request IDs, the receipts and the MCP server read of it.
// Calls are matched to their row by name; code branches on the row, never on
// the name. A receipted tool's handler is its row's `run`, which the executor
// calls; a new tool of that kind needs its row, its runner and nothing else.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"

namespace vantoril::tools {

// The reserved call that asks the window for the calling session's tool list.
inline constexpr std::string_view kToolListName = "quarryden_mcp_tools";

namespace handlers {
struct ToolRun;
}

// Carries out one receipted call of the row's tool.
using ToolRunner = std::function<Result<json::Value>(const handlers::ToolRun&)>;

// Who answers a tool's calls.
enum class ToolHandler : std::uint8_t {
    Run,            // the row's `run`, called by the executor after its gates
    ToolList,       // the calling session's tool list
    ImageRead,      // an image read on a worker thread
    Workspace,      // the caller's workspace snapshot
    Plugin,         // workspace plugins
    Application,    // application connections
    Inspect,        // the inspection worker
    StoredResult,   // a stored tool result
    Plan,           // the workspace's plans
    Task,           // the manager tool handler: tasks
    Message,        // the manager tool handler, or a peer message without a manager role
    RoomManagers,   // the manager tool handler: room manager roles
    Launch,         // the manager tool handler after the launch pre-checks
};

// Who sends a tool call.
enum class ToolCaller : std::uint8_t {
    Agent = 1,       // a structured agent's MCP session, over the tool bridge
    CodexAgent = 2,  // a Codex agent's dynamic tool call
    Session = 4,     // a terminal session or a plugin panel, over the tool bridge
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
    ToolHandler handler = ToolHandler::Run;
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
    // The handler of a Run row, and the peer path of a ManagerOrPeer row; the
    // executor's table binds it (`executable_tool_table`).
    ToolRunner run;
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
