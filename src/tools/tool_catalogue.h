#pragma once
// The application's own tools as agents see them: names, descriptions and input
// schemas. The schemas are also the wire form of the tools' arguments.
#include <string>
#include <vector>

#include "json/value.h"

namespace vantoril::tools {

// One tool as a spec: input schema, name and description.
struct ToolSpec {
    json::Value input_schema;
    std::string name;
    std::string description;
};

// The 18 tool entries, each {"description", "inputSchema", "name", "type": "function"}.
std::vector<json::Value> build_quarryden_tool_catalogue();

// The catalogue with quarryden_report carrying the flat report schema.
std::vector<json::Value> build_agent_tool_list();

// quarryden_report's schema: one closed object per operation joined by anyOf.
json::Value build_report_input_schema();
// quarryden_report's schema as one closed object that requires only operation.
json::Value build_flat_report_input_schema();

// The four application tools: connections, actions, observe, invoke.
std::vector<ToolSpec> list_application_tool_specs();

// Appends one tool entry per spec, in order.
void append_tool_spec_entries(std::vector<ToolSpec> specs, std::vector<json::Value>& catalogue);

// The entry of quarryden_read_image.
json::Value build_read_image_tool_entry();

}  // namespace vantoril::tools
