/*
 * Checks the built-in table of agent tools row by row, and then the lists derived from it for the
 * different callers. The expected flags, callers and authorities are written out here by hand, so
 * a changed row has to be changed here too. Lookup and listing are tested separately because they
 * differ: the reserved listing tool can be found by name but does not appear in the lists. The
 * last test works on its own copy of the table, adding a row and provoking refusals, and then
 * confirms that the lists reflect only the accepted row.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tools/mcp_tool_lists.h"
#include "tools/tool_catalogue.h"
#include "tools/tool_table.h"

namespace vantoril::tools {
namespace {

// Each entry must have a string name, as the result of find is dereferenced unchecked.
std::vector<std::string> names_of(const std::vector<json::Value>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.find("name")->as_string());
    return names;
}

TEST(ToolTable, EachToolOnceWithItsSchema) {
    // insert reports false in second when the name is already present, which is how a duplicate
    // row is caught.
    std::set<std::string_view> names;
    for (const AgentTool& tool : builtin_tool_table().tools()) {
        EXPECT_TRUE(names.insert(tool.name).second) << tool.name;
        // The built-in table holds rows only; the executor's and the window's tables bind their functions.
        EXPECT_FALSE(tool.run || tool.manage || tool.check_before_manage || tool.read || tool.window_route ||
                     tool.app_run)
            << tool.name;
        // This row leaves the loop early because the checks below require a description and a
        // schema.
        if (tool.name == kToolListName) {
            // The listing is reserved: never listed, so it has no schema.
            EXPECT_FALSE(tool.input_schema);
            continue;
        }
        EXPECT_FALSE(tool.description.empty()) << tool.name;
        ASSERT_TRUE(tool.input_schema) << tool.name;
        EXPECT_TRUE(tool.input_schema().is_object()) << tool.name;
        // The second schema is optional; a row that sets it must still produce an object.
        if (tool.mcp_input_schema) {
            EXPECT_TRUE(tool.mcp_input_schema().is_object()) << tool.name;
        }
        // Both sides are booleans, so this works in both directions: a row lists read operations
        // exactly when its read_only is Operations.
        EXPECT_EQ(tool.read_operations.empty(), tool.read_only != ReadOnly::Operations) << tool.name;
        // An implication written as an or: a row with a non-empty keyed_by must use
        // RequestIds::PerCall, while a row without one may use another setting.
        EXPECT_TRUE(tool.keyed_by.empty() || tool.request_ids == RequestIds::PerCall) << tool.name;
    }
    // 18 catalogue tools, the image reader and the reserved listing make 20.
    EXPECT_EQ(names.size(), 20u);
}

// What each row asks of the window and the executor: the refusals before its
// window route, and who carries out its receipted calls.
TEST(ToolTable, TheRowsFlags) {
    struct Case {
        std::string_view name;
        bool refused_while_stopped, needs_workspace, manager_change, window_plan;
    };
    // The columns follow the struct: refused_while_stopped, needs_workspace, manager_change,
    // window_plan. Only rows with at least one flag set appear here.
    const Case flagged[] = {
        {"quarryden_read_image", true, true, false, false}, {"quarryden_workspace", false, true, false, false},
        {"quarryden_plugin", true, false, false, false},    {"quarryden_launch", false, false, true, false},
        {"quarryden_message", false, false, true, false},   {"quarryden_task", false, false, true, false},
        {"quarryden_manager", false, false, true, false},   {"quarryden_plan", false, false, false, true},
    };
    for (const AgentTool& tool : builtin_tool_table().tools()) {
        // A tool not named in flagged is expected to have all four flags false, so setting a flag
        // on another row fails until that row is added above.
        Case expected{tool.name, false, false, false, false};
        for (const Case& c : flagged)
            if (c.name == tool.name) expected = c;
        EXPECT_EQ(tool.refused_while_stopped, expected.refused_while_stopped) << tool.name;
        EXPECT_EQ(tool.needs_workspace, expected.needs_workspace) << tool.name;
        EXPECT_EQ(tool.manager_change, expected.manager_change) << tool.name;
        EXPECT_EQ(tool.window_plan, expected.window_plan) << tool.name;
    }
}

TEST(ToolTable, WhoMayCallEachTool) {
    struct Case {
        std::string_view name;
        bool agent, codex, session, plugin;
        ToolAuthority authority;
    };
    using enum ToolAuthority;
    // The four booleans are agent, codex, session and plugin, in that order. quarryden_plugin, for
    // example, is open to the first three but not to plugin callers.
    const Case cases[] = {
        {"quarryden_inspect", true, true, false, false, Manager},
        {"quarryden_launch", true, true, false, false, Manager},
        {"quarryden_message", true, true, false, false, ManagerOrPeer},
        {"quarryden_report", true, true, false, false, Anyone},
        {"quarryden_task", true, true, false, false, ManagerOrReviewer},
        {"quarryden_manager", true, true, false, false, Manager},
        {"quarryden_collaboration", true, true, false, false, Manager},
        {"quarryden_move_agent", true, true, false, false, Manager},
        {"quarryden_agent", true, true, false, false, Manager},
        {"quarryden_result", true, true, false, false, Anyone},
        {"quarryden_task_field", true, true, false, false, Manager},
        {"quarryden_plan", true, true, false, false, Anyone},
        {"quarryden_workspace", true, true, true, true, Anyone},
        {"quarryden_plugin", true, true, true, false, Anyone},
        {"application_connections", true, true, false, false, Anyone},
        {"application_actions", true, true, false, false, Anyone},
        {"application_observe", true, true, false, false, Anyone},
        {"application_invoke", true, true, false, false, Anyone},
        {"quarryden_read_image", true, false, true, true, Anyone},
        {"quarryden_mcp_tools", true, false, true, true, Anyone},
    };
    const ToolTable& table = builtin_tool_table();
    // Equal sizes, together with the lookup of each name below, mean that a new row in the table
    // cannot go without a case here.
    ASSERT_EQ(std::size(cases), table.tools().size());
    for (const auto& c : cases) {
        const AgentTool* tool = table.find(c.name);
        ASSERT_NE(tool, nullptr) << c.name;
        // find with a caller must return the very same row when the call is allowed. Comparing
        // pointers and then booleans checks permission and refusal in one line.
        EXPECT_EQ(table.find(c.name, ToolCaller::Agent) == tool, c.agent) << c.name;
        EXPECT_EQ(table.find(c.name, ToolCaller::CodexAgent) == tool, c.codex) << c.name;
        EXPECT_EQ(table.find(c.name, ToolCaller::Session) == tool, c.session) << c.name;
        EXPECT_EQ(table.find(c.name, ToolCaller::Plugin) == tool, c.plugin) << c.name;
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
    // The agent may call all 20 rows but is listed 19: these 18 and the image reader. The
    // difference is the listing tool, which is callable yet not shown.
    ASSERT_EQ(catalogue.size(), 18u);
    catalogue.push_back("quarryden_read_image");
    EXPECT_EQ(agent, catalogue);
    // By the same rule a session may call 4 rows and sees 3, and a plugin may call 3 and sees 2.
    EXPECT_EQ(names_of(table.entries(ToolCaller::Session)),
              (std::vector<std::string>{"quarryden_workspace", "quarryden_plugin", "quarryden_read_image"}));
    EXPECT_EQ(names_of(table.entries(ToolCaller::Plugin)),
              (std::vector<std::string>{"quarryden_workspace", "quarryden_read_image"}));
    // MCP sessions see the flat report schema; Codex agents the per-operation one.
    const auto report_of = [](const std::vector<json::Value>& entries) { return *entries[3].find("inputSchema"); };
    // Index 3 is the report tool in both lists, since they share the catalogue's order.
    EXPECT_EQ(report_of(table.entries(ToolCaller::Agent)), build_flat_report_input_schema());
    EXPECT_EQ(report_of(table.entries(ToolCaller::CodexAgent)), build_report_input_schema());
}

// A Codex thread's dynamic tools: the Codex catalogue, then the image reader
// (the window answers its call as it answers the MCP one).
TEST(ToolTable, CodexThreadsAreOfferedTheImageReaderAfterTheCatalogue) {
    const ToolTable& table = builtin_tool_table();
    std::vector<std::string> expected = names_of(table.entries(ToolCaller::CodexAgent));
    expected.push_back("quarryden_read_image");
    // The image reader is not callable by CodexAgent in the table, so entries leaves it out and
    // build_codex_dynamic_tools has to append it.
    const std::vector<json::Value> tools = build_codex_dynamic_tools(table);
    EXPECT_EQ(names_of(tools), expected);
    EXPECT_EQ(*tools.back().find("type"), json::Value("function"));
    EXPECT_EQ(*tools[3].find("inputSchema"), build_report_input_schema()) << "the per-operation report schema";
}

TEST(ToolTable, AFeatureToolIsAddedOnceAfterTheOthers) {
    // A copy, so the additions do not reach the built-in table, which is compared against further
    // down.
    ToolTable table = builtin_tool_table();
    // Only a session may call this tool. Members not named here keep their defaults, so no flag or
    // handler is given.
    const AgentTool feature{.name = "feature_board",
                            .callers = {ToolCaller::Session},
                            .description = "A board.",
                            .input_schema = [] { return json::Value(json::Object{}); }};
    ASSERT_TRUE(table.add(feature));
    const std::size_t size = table.tools().size();
    EXPECT_EQ(table.add(feature).error(), "refused, no effect: the agent tool feature_board is already listed");
    // The name alone decides: a row clashing with a built-in tool is refused even though its
    // callers and description differ.
    AgentTool builtin_name = feature;
    builtin_name.name = "quarryden_plan";
    EXPECT_FALSE(table.add(builtin_name));
    AgentTool unnamed = feature;
    unnamed.name = "";
    EXPECT_EQ(table.add(unnamed).error(), "refused, no effect: an agent tool needs a name");
    // size was taken after the first add, so the three refusals must have left the table as it
    // was.
    EXPECT_EQ(table.tools().size(), size);
    // The flag shows that the built-in row was kept; the refused row did not set window_plan.
    EXPECT_TRUE(table.find("quarryden_plan")->window_plan);
    // bind gives a handler to a row that already exists. It does not create one, so a tool must be
    // added before it is bound.
    EXPECT_EQ(table.bind("feature_missing", [](const handlers::ToolRun&) { return Result<json::Value>(json::Value()); })
                  .error(),
              "refused, no effect: no agent tool feature_missing to give a handler");

    EXPECT_EQ(names_of(table.entries(ToolCaller::Session)),
              (std::vector<std::string>{"quarryden_workspace", "quarryden_plugin", "quarryden_read_image",
                                        "feature_board"}));
    // The feature names only Session among its callers, so this list must equal the untouched
    // table's, schemas included.
    EXPECT_EQ(table.entries(ToolCaller::CodexAgent), builtin_tool_table().entries(ToolCaller::CodexAgent));
    // The reply is built from the table passed in, so the added tool shows up, and it comes last
    // as there are no plugin entries to follow it.
    const auto session = build_session_mcp_tools_reply({}, table);
    EXPECT_EQ(*session.result->find("tools")->as_array().back().find("name"), json::Value("feature_board"));
}

}  // namespace
}  // namespace vantoril::tools
