#pragma once
// The stdio servers of a workspace's .mcp.json (the file Claude Code reads),
// of its opencode.json (OpenCode's local servers) and of its
// .codex/config.toml (Codex's), as plugin definitions.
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

// The local servers of opencode.json's "mcp" object: "command" is the program
// and its arguments, "environment" its variables. A file without "mcp" lists
// none; one that is not JSON is refused.
Result<McpJsonImport> parse_opencode_json_servers(std::string_view text);

// The [mcp_servers.<name>] tables of a Codex config.toml: "command", "args"
// and "env" (an inline table or an [mcp_servers.<name>.env] table). The TOML
// this reads: comments, bare and quoted keys, basic and literal strings,
// arrays and inline tables; numbers, booleans and dates as values it skips.
// Anything else (a multi-line string, say) refuses the file with its line.
Result<McpJsonImport> parse_codex_config_servers(std::string_view text);

}  // namespace vantoril::plugins
