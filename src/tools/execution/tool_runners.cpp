#include "tools/execution/tool_runners.h"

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
    if (!run.scope) return fail("refused, no effect: " + run.call.tool + " needs a manager authority");
    return execute(run.host, run.runtime, run.caller, *run.scope, run.call);
}

template <auto execute>
Result<json::Value> unscoped(const ToolRun& run) {
    return execute(run.host, run.runtime, run.caller, run.call);
}

ToolTable build_executable_tool_table() {
    ToolTable table = builtin_tool_table();
    const std::pair<std::string_view, ToolRunner> runners[] = {
        {"quarryden_message", unscoped<handlers::execute_peer_message_tool_call>},
        {"quarryden_report", unscoped<handlers::execute_report_tool_call>},
        {"quarryden_collaboration", scoped<handlers::execute_collaboration_tool_call>},
        {"quarryden_move_agent", unscoped<handlers::execute_move_agent_tool_call>},
        {"quarryden_agent", scoped<handlers::execute_agent_control_tool_call>},
        {"quarryden_task_field", scoped<handlers::execute_task_field_tool_call>},
    };
    for (const auto& [name, run] : runners) (void)table.bind(name, run);
    return table;
}

}  // namespace

const ToolTable& executable_tool_table() {
    static const ToolTable table = build_executable_tool_table();
    return table;
}

}  // namespace vantoril::tools
