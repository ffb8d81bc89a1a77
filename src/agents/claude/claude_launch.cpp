// Claude Code launch and session identity.
#include "agents/claude/claude_launch.h"

#include <algorithm>

#include "agents/acp/acp_plugin_servers.h"

#include <array>
#include <cstdint>
#include <filesystem>

#include "agents/claude/claude_history.h"
#include "agents/claude/claude_wire.h"
#include "agents/codex/codex_environment.h"
#include "agents/project_config.h"
#include "json/writer.h"
#include "platform/environment.h"
#include "platform/loopback.h"
#include "providers/child_environment.h"
#include "providers/locate.h"

namespace vantoril::agents {

namespace {

// An empty list still gives an array, so a server without arguments gets "args": [] and the key is
// always present.
json::Value text_array(const std::vector<std::string>& texts) {
    json::Array out;
    for (const auto& t : texts) out.emplace_back(t);
    return out;
}

}  // namespace

// The first id, "default", has to agree with the --permission-mode value in
// build_claude_cli_arguments and with the current_mode that open_claude_conversation sets, or the
// shown mode would differ from the one the CLI starts in.
std::vector<SessionChoice> claude_permission_modes() {
    return {{"default", "Ask before tools"},
            {"acceptEdits", "Accept file edits"},
            {"plan", "Plan only"},
            {"auto", "Auto (classifier)"}};
}

// The single source of these names: the launch environment defines them and the MCP configuration
// refers to them, so both sides must call this with the same index.
std::string claude_plugin_env_variable(std::size_t index) {
    return "BRINMARSH_QUARRYDEN_PLUGIN_ENV_" + std::to_string(index);
}

// Gives each plugin variable's value a numbered name for the child's environment. The index is
// out.size() before the append and runs on across plugins: with two variables in the first plugin
// and one in the second, the names end in 0, 1 and 2. claude_mcp_config_args counts in the same
// order, so both must get the same list, unfiltered and unsorted.
platform::VariableList claude_plugin_secret_environment(const std::vector<AcpPluginServer>& plugin_servers) {
    platform::VariableList out;
    for (const auto& plugin : plugin_servers)
        for (const auto& entry : plugin.env) out.emplace_back(claude_plugin_env_variable(out.size()), entry.second);
    return out;
}

json::Value claude_mcp_server_object(const AcpPluginServer& server) {
    json::Object env;
    for (const auto& [key, value] : server.env) env.set(key, value);
    json::Object entry;
    entry.set("command", server.command);
    entry.set("args", text_array(server.args));
    entry.set("env", std::move(env));
    return json::Value(std::move(entry));
}

// Builds the --mcp-config pair, with the servers as inline JSON. Values of plugin variables and
// the bridge token are replaced by references first, because the JSON becomes part of the child's
// command line.
std::vector<std::string> claude_mcp_config_args(const std::optional<providers::ToolBridge>& tool_bridge,
                                                const std::vector<AcpPluginServer>& plugin_servers) {
    std::vector<std::string> args;
    json::Object servers;
    if (tool_bridge) {
        AcpPluginServer own = quarryden_server_entry(*tool_bridge);
        // Only the token entry is swapped; the bridge's other variables keep their literal values.
        for (auto& [key, value] : own.env)
            if (key == providers::tool_bridge_token_variable) value = claude_tool_token_reference;
        servers.set(own.name, claude_mcp_server_object(own));
    }
    // Counts over all plugins and must not restart for each one. It pairs every reference with the
    // name claude_plugin_secret_environment gave that value.
    std::size_t secret = 0;
    for (const auto& plugin : plugin_servers) {
        // Works on a copy, so the caller's list keeps the real values. A variable at index 2 is
        // written as "${BRINMARSH_QUARRYDEN_PLUGIN_ENV_2}", which the CLI expands from its own
        // environment.
        AcpPluginServer referenced = plugin;
        for (auto& entry : referenced.env) entry.second = "${" + claude_plugin_env_variable(secret++) + "}";
        servers.set(plugin.name, claude_mcp_server_object(referenced));
    }
    // With no bridge and no plugins the result is empty and the flag is left out altogether.
    if (!servers.empty()) {
        json::Object config;
        config.set("mcpServers", std::move(servers));
        args.push_back("--mcp-config");
        args.push_back(json::write_compact(config));
    }
    return args;
}

std::vector<std::string> build_claude_cli_arguments(const std::string& target, bool resume,
                                                    const std::optional<providers::ToolBridge>& tool_bridge,
                                                    const std::vector<AcpPluginServer>& plugin_servers) {
    // Both directions use stream-json, so prompts, events and control messages, such as the
    // initialize request sent after launch, travel over the child's stdin and stdout. Permission
    // questions take the same channel through "stdio".
    std::vector<std::string> args{"-p",
                                  "--output-format",
                                  "stream-json",
                                  "--input-format",
                                  "stream-json",
                                  "--verbose",
                                  "--include-partial-messages",
                                  "--forward-subagent-text",
                                  "--permission-prompt-tool",
                                  "stdio",
                                  "--permission-mode",
                                  "default"};
    // The person's own settings only: a workspace's hooks and .mcp.json stay unread.
    for (std::string& arg : claude_user_settings_args()) args.push_back(std::move(arg));
    // For a new session `target` is the id the CLI must use. For a resume it is either the saved
    // id or the path of a transcript file.
    args.push_back((resume ? "--resume=" : "--session-id=") + target);

    for (std::string& arg : claude_mcp_config_args(tool_bridge, plugin_servers)) args.push_back(std::move(arg));
    return args;
}

// Adds the git switch only when the project folder parses as a WSL UNC path. A value already in
// launch_env wins, and a path that fails to parse counts as an ordinary one.
platform::VariableList claude_launch_environment(const std::string& project_dir,
                                                 const platform::VariableList& launch_env) {
    platform::VariableList env = launch_env;
    auto location = parse_wsl_unc_path(project_dir);
    if (location.ok() && location->has_value() && !find_launch_variable(env, "CLAUDE_CODE_DISABLE_GIT_INSTRUCTIONS"))
        env.emplace_back("CLAUDE_CODE_DISABLE_GIT_INSTRUCTIONS", "1");
    return env;
}

// The launch environment comes before this program's own, then the home folder. The relative
// ".claude" is the last resort when no home folder is known.
std::string claude_config_dir(const platform::VariableList& launch_env) {
    if (auto dir = find_launch_variable(launch_env, "CLAUDE_CONFIG_DIR")) return *dir;
    if (auto dir = platform::get_env("CLAUDE_CONFIG_DIR")) return *dir;
    // The home folder is HOME on this platform.
    if (auto home = providers::user_home_directory()) return providers::path_text(*home / ".claude");
    return ".claude";
}

// Erases every occurrence, so the one CLAUDE_CONFIG_DIR appended afterwards has no duplicate to
// compete with.
void remove_claude_config_variables(platform::VariableList& env) {
    std::erase_if(env, [](const auto& variable) {
        return variable.first == "CLAUDE_CODE_PROJECT_DIR_NAME" || variable.first == "CLAUDE_CONFIG_DIR";
    });
}

// `config_dir` is an output: it receives the folder handed to the child, which the caller keeps
// for finding transcripts later. It is written before the process starts, so it can be set even
// when the launch fails.
Result<providers::ProviderProcess> launch_claude_child(const providers::Command& launch,
                                                      const std::vector<std::string>& args,
                                                      const std::string& project_dir,
                                                      const platform::VariableList& child_env, std::string& config_dir) {
    auto prepared = VANTORIL_TRY(providers::prepare_candidate_environment(child_env));
    // The child gets the chosen folder and none of the project and folder
    // variables this program was started with.
    config_dir = claude_config_dir(prepared);
    // Must come after claude_config_dir has read the list, since this removes the variable that
    // call looks for first.
    remove_claude_config_variables(prepared);
    prepared.emplace_back("CLAUDE_CONFIG_DIR", config_dir);
    // A copy of this program's environment; removing variables from it leaves the program's own
    // untouched.
    platform::VariableList inherited = platform::current_environment();
    remove_claude_config_variables(inherited);
    return providers::launch_provider_process(launch, args, project_dir, prepared, inherited);
}

// Makes a random UUID as lowercase text, or fails when the system gives no random bytes.
Result<std::string> new_claude_session_identity() {
    std::array<std::uint8_t, 16> bytes{};
    if (!platform::fill_secure_random(bytes)) return fail("Cannot allocate a session identity");
    // Sets the version 4 and variant bits of the UUID: a byte 6 of 0xAB becomes 0x4B, and a byte 8
    // of 0xFF becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters in
        // all, the length is_claude_transcript_session_id expects.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

// Looser than the 36-byte transcript check: 1 to 64 ASCII letters, digits and dashes. Dots,
// slashes and spaces are refused, which matters because the id goes into a command-line argument
// and a transcript file name.
bool is_claude_session_identity(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-';
    });
}

namespace {

// Starts the CLI on a new session `identity`, or resuming that session.
Result<ClaudeConversation> open_claude_conversation(const providers::Command& launch, const std::string& project_dir,
                                                    const platform::VariableList& launch_env,
                                                    const std::string& identity, bool resume,
                                                    const std::optional<std::string>& transcript = std::nullopt) {
    // The CLI is pointed at the transcript file when there is one, while the conversation still
    // goes by `identity`.
    const std::string& target = transcript ? *transcript : identity;
    platform::VariableList env = claude_launch_environment(project_dir, launch_env);
    std::optional<providers::ToolBridge> tool_bridge = providers::find_tool_bridge_env(env);
    std::vector<AcpPluginServer> plugin_servers = parse_mcp_plugins_env(env);
    auto args = build_claude_cli_arguments(target, resume, tool_bridge, plugin_servers);
    // The numbered plugin variables go into this copy only. `env`, kept below as launch_env, stays
    // without them.
    platform::VariableList child_env = env;
    for (auto& variable : claude_plugin_secret_environment(plugin_servers)) child_env.push_back(std::move(variable));
    std::string config_dir;
    auto process = VANTORIL_TRY(launch_claude_child(launch, args, project_dir, child_env, config_dir));

    ClaudeConversation c;
    c.process = std::move(process);
    c.supports_load_session = true;
    c.project_dir = project_dir;
    c.tool_bridge = std::move(tool_bridge);
    c.plugin_servers = std::move(plugin_servers);
    c.created_at = c.now();
    c.turn_counter = 1;
    c.modes = claude_permission_modes();
    c.current_mode = "default";
    c.wire.launch_command = launch;
    // The folder the child really uses: a candidate profile gives it its own.
    c.wire.config_dir = config_dir;
    c.wire.launch_env = std::move(env);
    c.wire.session_identity = identity;
    // A resumed conversation has its session_id from the start. A new one leaves it empty until
    // adopt_claude_session fills it in.
    if (resume) {
        c.session_id = identity;
        c.wire.resume_target = target;
        c.wire.history_file = transcript;
        c.wire.resume_pending = true;
    }

    // The process must already be in `c` here, since the request is sent through the conversation.
    json::Object initialize;
    initialize.set("subtype", "initialize");
    // A failed send drops `c`, which ends the child.
    VANTORIL_TRY(send_claude_control_request(c, std::move(initialize), {PendingControl::Kind::Initialize, {}}));
    return c;
}

}  // namespace

Result<ClaudeConversation> create_claude_conversation(const providers::Command& launch, const std::string& project_dir,
                                                      const platform::VariableList& launch_env) {
    auto identity = VANTORIL_TRY(new_claude_session_identity());
    return open_claude_conversation(launch, project_dir, launch_env, identity, false);
}

// Turns the identity chosen at launch into the conversation's session id. Repeated calls and
// resumed conversations return at once, so context figures gathered since then are not cleared.
void adopt_claude_session(ClaudeConversation& c) {
    if (c.session_id) return;
    c.session_id = c.wire.session_identity;
    c.display.context_used_tokens.reset();
    c.display.context_window_tokens.reset();
    c.display.context_percent.reset();
}

// The history file given at resume answers only for this conversation's own id, and only while it
// still exists. Other ids, or a file that is gone, are looked up under the configuration folder
// the child was given. The error_code overload keeps a failed file check from throwing.
std::optional<std::string> locate_saved_session_file(const ClaudeConversation& c, const std::string& session_id) {
    std::error_code error;
    if (session_id == c.wire.session_identity && c.wire.history_file &&
        std::filesystem::is_regular_file(*c.wire.history_file, error))
        return c.wire.history_file;
    const auto file = locate_claude_transcript(c.wire.config_dir, c.project_dir, session_id);
    if (!file) return std::nullopt;
    return providers::path_text(*file);
}

Result<ClaudeConversation> resume_claude_conversation(const providers::Command& launch, const std::string& project_dir,
                                                      const platform::VariableList& launch_env,
                                                      const std::string& session_id,
                                                      const std::optional<std::string>& transcript) {
    // Checked before anything is launched, so a malformed id starts no process.
    if (!is_claude_session_identity(session_id)) return fail("Saved Claude session identity is not valid");
    std::optional<std::string> file;
    std::error_code error;
    // A transcript path that is relative or names no regular file is dropped without an error, and
    // the CLI then resumes by session id.
    if (transcript && std::filesystem::path(*transcript).is_absolute() &&
        std::filesystem::is_regular_file(*transcript, error))
        file = transcript;
    return open_claude_conversation(launch, project_dir, launch_env, session_id, true, file);
}

}  // namespace vantoril::agents
