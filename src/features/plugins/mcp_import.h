#pragma once
// The stdio servers of a workspace's .mcp.json (the file Claude Code reads),
// as plugin definitions.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/plugin_records.h"

namespace vantoril::plugins {

struct McpJsonImport {
    std::vector<storage::PluginServer> servers;  // in ascending byte order of their keys
    std::vector<std::string> skipped;           // "<key> (<reason>)", in the same order
};

// The servers of the "mcpServers" object that are stdio servers and pass the
// plugin rules; the caller reads the file and bounds its size. Fails when the
// text is not JSON or has no "mcpServers" object.
Result<McpJsonImport> parse_mcp_json_servers(std::string_view text);

}  // namespace vantoril::plugins
