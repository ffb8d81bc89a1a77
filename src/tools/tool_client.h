#pragma once
// The one-shot command-line tool client: --quarryden-tool TOOL JSON_ARGUMENTS REQUEST_ID.
#include <iosfwd>
#include <span>
#include <string>

#include "base/result.h"

namespace vantoril::tools {

// Sends one call and prints the reply line on `out`; JSON_ARGUMENTS "-" reads `in`.
Result<void> run_tool_command_line_client(std::span<const std::string> args, std::istream& in, std::ostream& out);

}  // namespace vantoril::tools
