/*
 * Checks that the application's tool table starts with the built-in tools in their own order and
 * that added tools go to its end. Adding changes the shared table behind `agent_tools`, while the
 * built-in table stays as it was.
 */
#include <gtest/gtest.h>

#include "core/agent_tools.h"

namespace vantoril::window {
namespace {

// The application's table: the built-ins, then what features add.
TEST(AgentTools, FeaturesAddToTheBuiltIns) {
    const std::size_t builtins = tools::builtin_tool_table().tools().size();
    // Stops the test before the loop could index past the end of a shorter table.
    ASSERT_GE(agent_tools().tools().size(), builtins);
    for (std::size_t i = 0; i < builtins; ++i)
        EXPECT_EQ(agent_tools().tools()[i].name, tools::builtin_tool_table().tools()[i].name);

    tools::AgentTool taken{.name = "quarryden_workspace", .handler = tools::ToolHandler::Plugin,
                           .callers = {tools::ToolCaller::Session}};
    // A name already in the table is refused, and the existing entry keeps its handler.
    EXPECT_FALSE(add_agent_tool(taken));
    EXPECT_EQ(agent_tools().find("quarryden_workspace")->handler, tools::ToolHandler::Workspace);

    tools::AgentTool feature = taken;
    feature.name = "agent_tools_test_board";
    ASSERT_TRUE(add_agent_tool(feature));
    EXPECT_EQ(agent_tools().tools().back().name, "agent_tools_test_board");
    EXPECT_NE(agent_tools().find("agent_tools_test_board", tools::ToolCaller::Session), nullptr);
    // A lookup that names a caller finds just the tools open to that caller; this one lists
    // Session alone.
    EXPECT_EQ(agent_tools().find("agent_tools_test_board", tools::ToolCaller::Agent), nullptr);
    EXPECT_EQ(tools::builtin_tool_table().find("agent_tools_test_board"), nullptr);
}

}  // namespace
}  // namespace vantoril::window
