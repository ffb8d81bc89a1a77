#pragma once
// Starting the Claude CLI in stream-JSON mode: arguments, session identity,
// configuration folder, launch environment and the new conversation.
#include <cstddef>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "agents/claude/claude_conversation.h"
#include "json/value.h"
#include "platform/process.h"
#include "base/result.h"
#include "providers/locate.h"
#include "providers/provider_process.h"

namespace vantoril::agents {

// The permission modes of a Claude conversation, in offered order.
std::vector<SessionChoice> claude_permission_modes();

// Secrets never go on the command line: the MCP configuration names them as
// "${VARIABLE}" references that the CLI expands from its own environment. The
// tool-bridge token is already in the launch environment under its own name;
// the plugin servers' values travel in these variables, added to the child's
// environment.
inline constexpr std::string_view claude_tool_token_reference = "${BRINMARSH_QUARRYDEN_TOKEN}";
std::string claude_plugin_env_variable(std::size_t index);
platform::VariableList claude_plugin_secret_environment(const std::vector<AcpPluginServer>& plugin_servers);

// {"args","command","env"} of one server, under its name in "mcpServers".
json::Value claude_mcp_server_object(const AcpPluginServer& server);
// The CLI's MCP configuration ("--mcp-config" and its JSON): the program's own
// tool server under "quarryden" when the bridge is known, then the plugin
// servers; nothing when there is neither.
std::vector<std::string> claude_mcp_config_args(const std::optional<providers::ToolBridge>& tool_bridge,
                                                const std::vector<AcpPluginServer>& plugin_servers);
std::vector<std::string> build_claude_cli_arguments(const std::string& target, bool resume,
                                                    const std::optional<providers::ToolBridge>& tool_bridge,
                                                    const std::vector<AcpPluginServer>& plugin_servers);
platform::VariableList claude_launch_environment(const std::string& project_dir,
                                                 const platform::VariableList& launch_env);
// The configuration folder of a conversation started with `launch_env`.
std::string claude_config_dir(const platform::VariableList& launch_env);
// Drops every "CLAUDE_CODE_PROJECT_DIR_NAME" and "CLAUDE_CONFIG_DIR"; the rest keep their order.
void remove_claude_config_variables(platform::VariableList& env);
// Starts the CLI with `child_env` prepared for the candidate profile, its
// account's CLAUDE_CONFIG_DIR (named in `config_dir`) and nothing of the two
// variables above that Vantoril inherited.
Result<providers::ProviderProcess> launch_claude_child(const providers::Command& launch,
                                                      const std::vector<std::string>& args,
                                                      const std::string& project_dir,
                                                      const platform::VariableList& child_env, std::string& config_dir);
// A random version-4 UUID in lower-case text.
Result<std::string> new_claude_session_identity();
Result<ClaudeConversation> create_claude_conversation(const providers::Command& launch, const std::string& project_dir,
                                                      const platform::VariableList& launch_env);
// A started CLI's conversation takes the identity it was launched with as its
// session id, unless it has one; the reported context starts over.
void adopt_claude_session(ClaudeConversation& c);
// The CLI resuming the saved conversation `session_id`.
// A saved session id: 1 to 64 ASCII letters, digits and "-".
bool is_claude_session_identity(std::string_view id);

// The history file a resume was given for `session_id`, else the transcript
// Claude Code keeps for it in the conversation's configuration folder.
std::optional<std::string> locate_saved_session_file(const ClaudeConversation& c, const std::string& session_id);

// Resumes the saved session `session_id`; a transcript that is an absolute
// path of an existing regular file is what the CLI resumes, and is kept as
// the history the transcript is restored from.
Result<ClaudeConversation> resume_claude_conversation(const providers::Command& launch, const std::string& project_dir,
                                                      const platform::VariableList& launch_env,
                                                      const std::string& session_id,
                                                      const std::optional<std::string>& transcript = std::nullopt);

}  // namespace vantoril::agents
