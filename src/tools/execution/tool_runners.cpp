/*
 * Builds the table of runnable tools by copying the built-in table and attaching code to its rows.
 * Two templates fit handlers of different signatures to one runner type, with or without the
 * caller's scope. Reading a stored result is bound separately, because it works from a state
 * snapshot and a namespace instead of a ToolRun.
 */
#include "tools/execution/tool_runners.h"

#include "tools/execution/manager_tools.h"
#include "tools/execution/receipt_paging.h"
#include "tools/execution/tool_executor.h"

#include "tools/handlers/agent_control_tool.h"
#include "tools/handlers/collaboration_tool_call.h"
#include "tools/handlers/move_agent_tool.h"
#include "tools/handlers/peer_message_tool.h"
#include "tools/handlers/report_tool.h"
#include "tools/handlers/task_field_tool.h"
#include "tools/handlers/tool_run.h"

namespace vantoril::tools {
namespace {

using handlers::ToolRun;

// A handler that acts within the caller's authority; the executor gives one
// to every tool that needs a manager role.
template <auto execute>
Result<json::Value> scoped(const ToolRun& run) {
    // The next line dereferences the optional scope, so a run without one has to be turned away
    // before the handler starts.
    if (!run.scope) return fail("refused, no effect: " + run.call.tool + " needs a manager authority");
    return execute(run.host, run.runtime, run.caller, *run.scope, run.call);
}

// For handlers that take no scope; one that is set in the run is ignored.
template <auto execute>
Result<json::Value> unscoped(const ToolRun& run) {
    return execute(run.host, run.runtime, run.caller, run.call);
}

// quarryden_result: a stored result of the caller's, from its namespace or another of its own.
Result<json::Value> read_stored_result(const manager::ManagerSnapshot& state, std::uint64_t agent,
                                       const std::string& receipt_namespace, const json::Value& arguments) {
    // The caller's own namespace is the default. A "namespace" argument that is not a string is
    // ignored like a missing one.
    std::string read_namespace = receipt_namespace;
    if (const json::Value* given = arguments.is_object() ? arguments.find("namespace") : nullptr;
        given && given->is_string()) {
        read_namespace = given->as_string();
        if (read_namespace != receipt_namespace &&
            !receipt_namespace_belongs_to_agent(state.receipt_namespaces, agent, read_namespace))
            return fail(std::string(kForeignNamespace));
    }
    return read_tool_result(state, agent, read_namespace, arguments);
}

ToolTable build_executable_tool_table() {
    ToolTable table = builtin_tool_table();
    // The wrapper follows the handler's signature: collaboration, agent and task_field take a
    // scope, while message, report and move_agent do not.
    const std::pair<std::string_view, ToolRunner> runners[] = {
        {"quarryden_message", unscoped<handlers::execute_peer_message_tool_call>},
        {"quarryden_report", unscoped<handlers::execute_report_tool_call>},
        {"quarryden_collaboration", scoped<handlers::execute_collaboration_tool_call>},
        {"quarryden_move_agent", unscoped<handlers::execute_move_agent_tool_call>},
        {"quarryden_agent", scoped<handlers::execute_agent_control_tool_call>},
        {"quarryden_task_field", scoped<handlers::execute_task_field_tool_call>},
    };
    for (const auto& [name, run] : runners) (void)table.bind(name, run);
    (void)table.bind_row("quarryden_result", [](AgentTool& tool) { tool.read = read_stored_result; });
    bind_manager_tool_handlers(table);
    return table;
}

}  // namespace

const ToolTable& executable_tool_table() {
    // Built on first use and only once, even with several threads calling; the returned reference
    // stays valid until the program's static objects are destroyed.
    static const ToolTable table = build_executable_tool_table();
    return table;
}

}  // namespace vantoril::tools
