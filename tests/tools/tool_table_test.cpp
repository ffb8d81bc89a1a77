#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tools/mcp_tool_lists.h"
#include "tools/tool_catalogue.h"
#include "tools/tool_table.h"

namespace vantoril::tools {
namespace {

std::vector<std::string> names_of(const std::vector<json::Value>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.find("name")->as_string());
    return names;
}

TEST(ToolTable, EachToolOnceWithItsSchemaAndHandler) {
    std::set<std::string_view> names;
    std::map<ToolHandler, int> handlers;
    for (const AgentTool& tool : builtin_tool_table().tools()) {
        EXPECT_TRUE(names.insert(tool.name).second) << tool.name;
        ++handlers[tool.handler];
        if (tool.handler == ToolHandler::ToolList) {
            // The listing is reserved: never listed, so it has no schema.
            EXPECT_EQ(tool.name, kToolListName);
            EXPECT_FALSE(tool.input_schema);
            continue;
        }
        EXPECT_FALSE(tool.description.empty()) << tool.name;
        ASSERT_TRUE(tool.input_schema) << tool.name;
        EXPECT_TRUE(tool.input_schema().is_object()) << tool.name;
        if (tool.mcp_input_schema) {
            EXPECT_TRUE(tool.mcp_input_schema().is_object()) << tool.name;
        }
        EXPECT_EQ(tool.read_operations.empty(), tool.read_only != ReadOnly::Operations) << tool.name;
        EXPECT_TRUE(tool.keyed_by.empty() || tool.request_ids == RequestIds::PerCall) << tool.name;
    }
    EXPECT_EQ(names.size(), 20u);
    // Dispatch and executor route by handler: apart from the application
    // connections and the tools their rows' runners carry out, a handler runs
    // exactly one tool.
    for (const auto& [handler, count] : handlers)
        if (handler != ToolHandler::Run)
            EXPECT_EQ(count, handler == ToolHandler::Application ? 4 : 1) << static_cast<int>(handler);
    EXPECT_EQ(handlers[ToolHandler::Run], 5);
}

TEST(ToolTable, WhoMayCallEachTool) {
    struct Case {
        std::string_view name;
        bool agent, codex, session;
        ToolAuthority authority;
    };
    using enum ToolAuthority;
    const Case cases[] = {
        {"quarryden_inspect", true, true, false, Manager},
        {"quarryden_launch", true, true, false, Manager},
        {"quarryden_message", true, true, false, ManagerOrPeer},
        {"quarryden_report", true, true, false, Anyone},
        {"quarryden_task", true, true, false, ManagerOrReviewer},
        {"quarryden_manager", true, true, false, Manager},
        {"quarryden_collaboration", true, true, false, Manager},
        {"quarryden_move_agent", true, true, false, Manager},
        {"quarryden_agent", true, true, false, Manager},
        {"quarryden_result", true, true, false, Anyone},
        {"quarryden_task_field", true, true, false, Manager},
        {"quarryden_plan", true, true, false, Anyone},
        {"quarryden_workspace", true, true, true, Anyone},
        {"quarryden_plugin", true, true, true, Anyone},
        {"application_connections", true, true, false, Anyone},
        {"application_actions", true, true, false, Anyone},
        {"application_observe", true, true, false, Anyone},
        {"application_invoke", true, true, false, Anyone},
        {"quarryden_read_image", true, false, true, Anyone},
        {"quarryden_mcp_tools", true, false, true, Anyone},
    };
    const ToolTable& table = builtin_tool_table();
    ASSERT_EQ(std::size(cases), table.tools().size());
    for (const auto& c : cases) {
        const AgentTool* tool = table.find(c.name);
        ASSERT_NE(tool, nullptr) << c.name;
        EXPECT_EQ(table.find(c.name, ToolCaller::Agent) == tool, c.agent) << c.name;
        EXPECT_EQ(table.find(c.name, ToolCaller::CodexAgent) == tool, c.codex) << c.name;
        EXPECT_EQ(table.find(c.name, ToolCaller::Session) == tool, c.session) << c.name;
        EXPECT_EQ(tool->authority, c.authority) << c.name;
    }
    // Names match byte for byte; anything else is no tool of the table.
    for (std::string_view name : {"", "Quarryden_inspect", "quarryden_inspect ", "plugin_tool"})
        EXPECT_EQ(table.find(name), nullptr) << name;
}

// The lists each caller is shown are the table's rows it may call, in order.
TEST(ToolTable, ListsFollowTheCallers) {
    const ToolTable& table = builtin_tool_table();
    std::vector<std::string> catalogue = names_of(table.entries(ToolCaller::CodexAgent));
    std::vector<std::string> agent = names_of(table.entries(ToolCaller::Agent));
    ASSERT_EQ(catalogue.size(), 18u);
    catalogue.push_back("quarryden_read_image");
    EXPECT_EQ(agent, catalogue);
    EXPECT_EQ(names_of(table.entries(ToolCaller::Session)),
              (std::vector<std::string>{"quarryden_workspace", "quarryden_plugin", "quarryden_read_image"}));
    // MCP sessions see the flat report schema; Codex agents the per-operation one.
    const auto report_of = [](const std::vector<json::Value>& entries) { return *entries[3].find("inputSchema"); };
    EXPECT_EQ(report_of(table.entries(ToolCaller::Agent)), build_flat_report_input_schema());
    EXPECT_EQ(report_of(table.entries(ToolCaller::CodexAgent)), build_report_input_schema());
}

// A Codex thread's dynamic tools: the Codex catalogue, then the image reader
// (the window answers its call as it answers the MCP one).
TEST(ToolTable, CodexThreadsAreOfferedTheImageReaderAfterTheCatalogue) {
    const ToolTable& table = builtin_tool_table();
    std::vector<std::string> expected = names_of(table.entries(ToolCaller::CodexAgent));
    expected.push_back("quarryden_read_image");
    const std::vector<json::Value> tools = build_codex_dynamic_tools(table);
    EXPECT_EQ(names_of(tools), expected);
    EXPECT_EQ(*tools.back().find("type"), json::Value("function"));
    EXPECT_EQ(*tools[3].find("inputSchema"), build_report_input_schema()) << "the per-operation report schema";
}

TEST(ToolTable, AFeatureToolIsAddedOnceAfterTheOthers) {
    ToolTable table = builtin_tool_table();
    const AgentTool feature{.name = "feature_board",
                            .handler = ToolHandler::Plugin,
                            .callers = {ToolCaller::Session},
                            .description = "A board.",
                            .input_schema = [] { return json::Value(json::Object{}); }};
    ASSERT_TRUE(table.add(feature));
    const std::size_t size = table.tools().size();
    EXPECT_EQ(table.add(feature).error(), "refused, no effect: the agent tool feature_board is already listed");
    AgentTool builtin_name = feature;
    builtin_name.name = "quarryden_plan";
    EXPECT_FALSE(table.add(builtin_name));
    AgentTool unnamed = feature;
    unnamed.name = "";
    EXPECT_EQ(table.add(unnamed).error(), "refused, no effect: an agent tool needs a name");
    EXPECT_EQ(table.tools().size(), size);
    EXPECT_EQ(table.find("quarryden_plan")->handler, ToolHandler::Plan);
    EXPECT_EQ(table.bind("feature_missing", [](const handlers::ToolRun&) { return Result<json::Value>(json::Value()); })
                  .error(),
              "refused, no effect: no agent tool feature_missing to give a handler");

    EXPECT_EQ(names_of(table.entries(ToolCaller::Session)),
              (std::vector<std::string>{"quarryden_workspace", "quarryden_plugin", "quarryden_read_image",
                                        "feature_board"}));
    EXPECT_EQ(table.entries(ToolCaller::CodexAgent), builtin_tool_table().entries(ToolCaller::CodexAgent));
    const auto session = build_session_mcp_tools_reply({}, table);
    EXPECT_EQ(*session.result->find("tools")->as_array().back().find("name"), json::Value("feature_board"));
}

}  // namespace
}  // namespace vantoril::tools
