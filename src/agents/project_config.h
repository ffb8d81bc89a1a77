#pragma once
// What keeps each CLI to the program's own servers and the person's own
// settings: a workspace's files (Claude Code's .mcp.json and .claude
// settings, OpenCode's opencode.json and .opencode, Codex's .codex) are not
// read, and Codex writes no trust for the workspace.
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace vantoril::agents {

// Claude Code reads the user's settings only: no project or local settings
// (their hooks and plugins) and no project .mcp.json. The user's own MCP
// servers and "--mcp-config" still apply.
std::vector<std::string> claude_user_settings_args();

// OpenCode skips the project's opencode.json and .opencode folders.
inline constexpr std::string_view opencode_project_config_variable = "OPENCODE_DISABLE_PROJECT_CONFIG";
platform::VariableList opencode_user_config_environment();

// The folders Codex may key the workspace's trust by: the folder as given,
// its resolved form and the repository root above it, each once.
std::vector<std::string> codex_trust_folders(const std::string& project_dir);
// "-c" and a "projects" table marking those folders untrusted: Codex loads
// no project config for them and does not record them as trusted. Nothing
// for an empty folder.
std::vector<std::string> codex_untrusted_project_args(const std::string& project_dir);

}  // namespace vantoril::agents
