#pragma once
// The built-in tools with the handlers of their receipted calls bound to
// their rows. The executor, the desk dispatch and the application's table
// read this one.
#include "tools/tool_table.h"

namespace vantoril::tools {

const ToolTable& executable_tool_table();

}  // namespace vantoril::tools
