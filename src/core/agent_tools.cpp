/*
 * Holds one tool table, built on the first call and returned by reference to every later caller.
 */
#include "core/agent_tools.h"

#include "tools/execution/tool_runners.h"

namespace vantoril::window {
namespace {

tools::ToolTable& application_tools() {
    static tools::ToolTable table = tools::executable_tool_table();
    return table;
}

}  // namespace

const tools::ToolTable& agent_tools() { return application_tools(); }

}  // namespace vantoril::window
