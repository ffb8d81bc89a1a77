/*
 * Keeps the tool rows in one vector in the order they were added and finds them by a linear search
 * on the name. Rows go in through add, and the binders then fill functions into a row that is
 * already there, so adding comes before binding. The pointers that find returns point into the
 * vector, so a later add can leave them dangling.
 */
#include "tools/tool_table.h"

#include <algorithm>

#include "tools/schema_build.h"

namespace vantoril::tools {

bool is_read_only_call(const AgentTool& tool, const json::Value& arguments) {
    switch (tool.read_only) {
        case ReadOnly::Never: return false;
        case ReadOnly::Always: return true;
        case ReadOnly::Operations: break;
    }
    // Doubt counts as a change: arguments that are no object, or an operation that is missing, no
    // string or unlisted, give false.
    const json::Value* operation = arguments.is_object() ? arguments.find("operation") : nullptr;
    if (!operation || !operation->is_string()) return false;
    return std::find(tool.read_operations.begin(), tool.read_operations.end(), operation->as_string()) !=
           tool.read_operations.end();
}

Result<void> ToolTable::add(AgentTool tool) {
    if (tool.name.empty()) return fail("refused, no effect: an agent tool needs a name");
    if (find(tool.name))
        return fail("refused, no effect: the agent tool " + std::string(tool.name) + " is already listed");
    tools_.push_back(std::move(tool));
    return {};
}

const AgentTool* ToolTable::find(std::string_view name) const {
    auto found = std::find_if(tools_.begin(), tools_.end(), [&](const AgentTool& t) { return t.name == name; });
    return found == tools_.end() ? nullptr : &*found;
}

Result<void> ToolTable::bind(std::string_view name, ToolRunner run) {
    return bind_row(name, [&](AgentTool& tool) { tool.run = std::move(run); });
}

// The callback must leave the row's name alone, since only add checks for duplicates.
Result<void> ToolTable::bind_row(std::string_view name, const std::function<void(AgentTool&)>& bind) {
    auto found = std::find_if(tools_.begin(), tools_.end(), [&](const AgentTool& t) { return t.name == name; });
    if (found == tools_.end())
        return fail("refused, no effect: no agent tool " + std::string(name) + " to give a handler");
    bind(*found);
    return {};
}

const AgentTool* ToolTable::find(std::string_view name, ToolCaller caller) const {
    const AgentTool* tool = find(name);
    return tool && tool->callers.has(caller) ? tool : nullptr;
}

std::vector<json::Value> ToolTable::entries(ToolCaller caller) const {
    std::vector<json::Value> entries;
    for (const AgentTool& tool : tools_) {
        // A row without a schema stays out of the listing, yet find still returns it.
        if (!tool.input_schema || !tool.callers.has(caller)) continue;
        // A Codex agent gets input_schema even where the row has an MCP schema.
        const bool mcp = caller != ToolCaller::CodexAgent && tool.mcp_input_schema;
        entries.push_back(schema::object({{"type", "function"},
                                          {"name", tool.name},
                                          {"description", tool.description},
                                          {"inputSchema", mcp ? tool.mcp_input_schema() : tool.input_schema()}}));
    }
    return entries;
}

}  // namespace vantoril::tools
