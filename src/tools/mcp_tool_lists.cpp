/*
 * Builds the tool list for one kind of caller from the table's entries and the plugin tools, and
 * maps a single listed entry to the fields an MCP client is given.
 */
#include "tools/mcp_tool_lists.h"

namespace vantoril::tools {
namespace {

// Plugin tools are appended without a check against the table, so a name present in both is listed
// twice.
AppToolReply tools_reply(const ToolTable& table, ToolCaller caller, const std::vector<json::Value>& plugin_tools) {
    std::vector<json::Value> tools = table.entries(caller);
    tools.insert(tools.end(), plugin_tools.begin(), plugin_tools.end());
    json::Object result;
    result.set("tools", json::Array(std::move(tools)));
    return make_tool_outcome_record(json::Value(std::move(result)));
}

}  // namespace

AppToolReply build_agent_mcp_tools_reply(const std::vector<json::Value>& plugin_tools, const ToolTable& table) {
    return tools_reply(table, ToolCaller::Agent, plugin_tools);
}

AppToolReply build_session_mcp_tools_reply(const std::vector<json::Value>& plugin_tools, const ToolTable& table) {
    return tools_reply(table, ToolCaller::Session, plugin_tools);
}

AppToolReply build_plugin_mcp_tools_reply(const std::vector<json::Value>& plugin_tools, const ToolTable& table) {
    return tools_reply(table, ToolCaller::Plugin, plugin_tools);
}

std::optional<json::Value> map_mcp_tool_entry(const json::Value& entry) {
    const json::Value* name = entry.find("name");
    // The caller in the server skips such an entry, so one bad row does not cost the client the
    // whole list.
    if (!name || !name->is_string()) return std::nullopt;
    json::Object mapped;
    mapped.set("name", *name);
    const json::Value* description = entry.find("description");
    mapped.set("description", description && description->is_string() ? *description : json::Value(""));
    const json::Value* schema = entry.find("inputSchema");
    // A schema that is present is copied without a type check; {"name":"a","description":5} maps
    // to an empty description and the schema {"type":"object"}.
    if (schema) {
        mapped.set("inputSchema", *schema);
    } else {
        json::Object object_schema;
        object_schema.set("type", "object");
        mapped.set("inputSchema", std::move(object_schema));
    }
    return json::Value(std::move(mapped));
}

}  // namespace vantoril::tools
