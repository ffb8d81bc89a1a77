#pragma once
// The one provider table: for each provider its value, the names tools and
// stored files know it by, the wire its agents speak, its label,
// what its CLI is and what its launch needs. Every per-provider list, schema
// and check reads this table; a new provider is one more row.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantoril::json {
struct EnumDesc;
}

namespace vantoril::providers {

// Catalogue order: also the order of every per-provider listing. Records keep
// a provider by name, never by value: settings records by the row's stored_kind
// (json_enum, with the settings records), manager records by its manager_kind.
enum class ProviderCli : std::uint8_t { Codex = 0, ClaudeCode = 1, KiroCli = 2, Cursor = 3, OpenCode = 4 };
const json::EnumDesc& json_enum(ProviderCli*);

// The table's rows; a value kept for each provider sits at its catalogue index.
inline constexpr std::size_t kProviderCount = 5;
template <class T>
using PerProvider = std::array<T, kProviderCount>;

inline constexpr PerProvider<ProviderCli> all_provider_clis = {
    ProviderCli::Codex, ProviderCli::ClaudeCode, ProviderCli::KiroCli, ProviderCli::Cursor, ProviderCli::OpenCode};

// The settings records' order of the stored names, also the order of the tools' provider lists.
inline constexpr PerProvider<ProviderCli> stored_provider_order = {
    ProviderCli::Codex, ProviderCli::KiroCli, ProviderCli::Cursor, ProviderCli::OpenCode, ProviderCli::ClaudeCode};

// The wire a structured agent of the provider speaks.
enum class AgentWire : std::uint8_t { AppServer, StreamJson, Acp };

// What a structured agent's launch does the provider's own way.
struct ProviderLaunchRules {
    // The CLI names its conversation at launch: no create step follows the handshake.
    bool names_conversation_at_launch = false;
    // A kept agent's coordination opt-in comes back with it.
    bool keeps_coordination = false;
};

// How the application's tool servers reach a terminal that runs the CLI: not
// at all, by a server configuration given as an argument (with the CLI's
// launch environment and user settings beside it), or by configuration
// overrides on its command line.
enum class TerminalToolServers : std::uint8_t { None, McpConfigArgument, ConfigOverrides };

// How a start with the app resumes a terminal's conversation: `words`, added
// to the saved arguments unless one of them already chooses a conversation,
// or only in place of no arguments at all.
struct TerminalResume {
    std::string_view words;  // empty: no resume
    bool only_without_arguments = false;
    std::span<const std::string_view> choosing_arguments;
};

// What a terminal that runs the provider's CLI needs beside its program.
struct TerminalLaunchRules {
    // It may keep a history folder of its own: its transcripts stay there
    // under whichever account it runs, each start reopens the conversation it
    // last held, and the id its process uses is kept.
    bool own_history = false;
    TerminalToolServers tool_servers = TerminalToolServers::None;
    // The tool servers reach a native CLI only, not one launched through WSL.
    bool tool_servers_native_only = false;
    // Its user configuration is the application's own.
    bool user_config_environment = false;
    // It imports the project's plugin code whatever its switches say, so it
    // starts only once the person approved that code.
    bool approves_project_code = false;
    TerminalResume startup_resume;
};

// How an agent's conversation moves to another account: not at all, by the
// rollout file the client reported, by the session's files, or by its id alone.
enum class AccountHandoff : std::uint8_t { None, Rollout, SessionFiles, SessionId, Transcript };

// The provider's accounts: each account's own home folder and how a child is pointed there.
struct ProviderAccounts {
    std::string_view home_prefix;    // the home folder's name before "-" and the identity
    std::string_view home_variable;  // the variable that names the account's home
    bool sign_in = false;            // sign-in accounts are supported
    bool api_key = false;            // API-key accounts are supported
    std::string_view key_variable;   // receives an API-key account's key; empty: none
    AccountHandoff handoff = AccountHandoff::None;
};

// How the account status command's output reads: none (the app server
// reports the account), Claude's JSON, OpenCode's saved logins, or the
// screen's first lines as they stand.
enum class AccountStatusForm : std::uint8_t { AppServer, ClaudeJson, OpenCodeLogins, FirstLines };

// What the provider's CLI is asked beside its agents; each a list of
// arguments separated by spaces.
struct ProviderCommands {
    std::string_view sign_in;         // opens its sign-in in a terminal
    std::string_view account_status;  // prints the signed-in account; empty: read from the app server
    AccountStatusForm status_form = AccountStatusForm::AppServer;
};

// How a provider without an npm package installs: the vendor's shell script,
// fetched with curl and run by bash (on Linux the vendors publish these in
// place of their PowerShell installers).
struct ProviderInstaller {
    std::string_view origin;   // the script is at the origin's "/install"; empty: none
    std::string_view command;  // the shell command, "{}" standing for the script's address
    std::string_view note;     // follows the command in its description
    std::string_view guide;    // the vendor's installation guide
};

struct ProviderEntry {
    ProviderCli cli;
    std::string_view display_name;    // the label: "Codex", "Claude Code", "Kiro CLI", ...
    std::string_view stored_kind;     // settings records: "Codex", "Claude", "Kiro", ...
    std::string_view manager_kind;    // tools, their schemas and the manager records: "codex", "claude", ...
    std::uint32_t accent_rgb;         // its default colour, 0xRRGGBB
    std::uint32_t transcript_rgb;     // its name's colour in a transcript, 0xRRGGBB
    std::string_view wire_label;      // the wire as the desk wheel names it: "app-server", "stream-json", "ACP"
    std::string_view badge;           // two letters on the desk wheel: "Co", "Cl", ..., "OC"
    std::string_view builder_name;    // a new tab's builder: "Codex", "Kiro", ..., "Claude Code"
    AgentWire protocol;
    std::optional<std::uint8_t> acp_provider;  // the ACP provider byte: 0 Kiro, 1 Cursor, 2 OpenCode, 3 Claude
    std::string_view executable;      // base name searched for
    std::string_view installed_alias; // another name its installer gives it, searched first; empty: none
    std::string_view npm_package;     // empty: none
    std::string_view managed_folder;  // empty: none
    ProviderInstaller installer;
    ProviderLaunchRules launch;
    TerminalLaunchRules terminal;
    ProviderAccounts accounts;
    ProviderCommands commands;
    std::optional<std::uint8_t> session_key_slot;  // where its session API key is kept; none: not kept
};

// The rows, in catalogue order.
inline constexpr ProviderLaunchRules kCodexLaunch{.keeps_coordination = true};
inline constexpr ProviderLaunchRules kClaudeLaunch{.names_conversation_at_launch = true};
inline constexpr std::string_view kClaudeChoosesConversation[] = {"-c", "-r", "-p", "--print", "--resume", "--continue"};
inline constexpr TerminalLaunchRules kCodexTerminal{.tool_servers = TerminalToolServers::ConfigOverrides,
                                                    .tool_servers_native_only = true,
                                                    .startup_resume = {"resume --last", true, {}}};
// Without a history folder of its own a Claude Code terminal continues its
// login's latest conversation.
inline constexpr TerminalLaunchRules kClaudeTerminal{.own_history = true,
                                                     .tool_servers = TerminalToolServers::McpConfigArgument,
                                                     .startup_resume = {"--continue", false, kClaudeChoosesConversation}};
inline constexpr TerminalLaunchRules kOpenCodeTerminal{.user_config_environment = true, .approves_project_code = true};

inline constexpr PerProvider<ProviderEntry> kProviderTable = {{
    {.cli = ProviderCli::Codex,
     .display_name = "Codex",
     .stored_kind = "Codex",
     .manager_kind = "codex",
     .accent_rgb = 0x55EBC1,
     .transcript_rgb = 0xE23EE0,
     .wire_label = "app-server",
     .badge = "Co",
     .builder_name = "Codex",
     .protocol = AgentWire::AppServer,
     .acp_provider = std::nullopt,
     .executable = "codex",
     .installed_alias = "",
     .npm_package = "@openai/codex",
     .managed_folder = "codex",
     .installer = {},
     .launch = kCodexLaunch,
     .terminal = kCodexTerminal,
     .accounts = {"codex", "CODEX_HOME", true, true, "OPENAI_API_KEY", AccountHandoff::Rollout},
     .commands = {"login", "", AccountStatusForm::AppServer},
     .session_key_slot = 0},
    {.cli = ProviderCli::ClaudeCode,
     .display_name = "Claude Code",
     .stored_kind = "Claude",
     .manager_kind = "claude",
     .accent_rgb = 0xF8A171,
     .transcript_rgb = 0xF8A171,
     .wire_label = "stream-json",
     .badge = "Cl",
     .builder_name = "Claude Code",
     .protocol = AgentWire::StreamJson,
     .acp_provider = 3,
     .executable = "claude",
     .installed_alias = "",
     .npm_package = "@anthropic-ai/claude-code",
     .managed_folder = "claude",
     .installer = {},
     .launch = kClaudeLaunch,
     .terminal = kClaudeTerminal,
     .accounts = {"claude", "CLAUDE_CONFIG_DIR", true, true, "ANTHROPIC_API_KEY", AccountHandoff::Transcript},
     .commands = {"auth login --claudeai", "auth status", AccountStatusForm::ClaudeJson},
     .session_key_slot = 1},
    {.cli = ProviderCli::KiroCli,
     .display_name = "Kiro CLI",
     .stored_kind = "Kiro",
     .manager_kind = "kiro",
     .accent_rgb = 0xB67BFF,
     .transcript_rgb = 0x00EDFF,
     .wire_label = "ACP",
     .badge = "Ki",
     .builder_name = "Kiro",
     .protocol = AgentWire::Acp,
     .acp_provider = 0,
     .executable = "kiro-cli",
     .installed_alias = "",
     .npm_package = "",
     .managed_folder = "",
     .installer = {"https://cli.kiro.dev", "curl -fsSL {} | bash", "", "https://kiro.dev/docs/cli/installation/"},
     .launch = {},
     .terminal = {},
     .accounts = {"kiro", "KIRO_HOME", true, false, "", AccountHandoff::SessionFiles},
     .commands = {"login", "whoami", AccountStatusForm::FirstLines},
     .session_key_slot = std::nullopt},
    {.cli = ProviderCli::Cursor,
     .display_name = "Cursor",
     .stored_kind = "Cursor",
     .manager_kind = "cursor",
     .accent_rgb = 0x5FB0FF,
     .transcript_rgb = 0x2D7AFF,
     .wire_label = "ACP",
     .badge = "Cu",
     .builder_name = "Cursor",
     .protocol = AgentWire::Acp,
     .acp_provider = 1,
     .executable = "agent",
     .installed_alias = "cursor-agent",
     .npm_package = "",
     .managed_folder = "",
     .installer = {"https://cursor.com", "curl {} -fsS | bash", " (installs cursor-agent and agent in ~/.local/bin)",
                   "https://cursor.com/docs/cli/installation"},
     .launch = {},
     .terminal = {},
     .accounts = {"codex", "CURSOR_CONFIG_DIR", false, true, "CURSOR_API_KEY", AccountHandoff::SessionId},
     .commands = {"login", "status", AccountStatusForm::FirstLines},
     .session_key_slot = 2},
    {.cli = ProviderCli::OpenCode,
     .display_name = "OpenCode",
     .stored_kind = "OpenCode",
     .manager_kind = "opencode",
     .accent_rgb = 0xDAE0EB,
     .transcript_rgb = 0xDAE0EB,
     .wire_label = "ACP",
     .badge = "OC",
     .builder_name = "OpenCode",
     .protocol = AgentWire::Acp,
     .acp_provider = 2,
     .executable = "opencode",
     .installed_alias = "",
     .npm_package = "opencode-ai",
     .managed_folder = "opencode",
     .installer = {},
     .launch = {},
     .terminal = kOpenCodeTerminal,
     .accounts = {"opencode", "XDG_DATA_HOME", true, false, "", AccountHandoff::SessionId},
     .commands = {"auth login", "auth list", AccountStatusForm::OpenCodeLogins},
     .session_key_slot = std::nullopt},
}};

// Every provider, in catalogue order.
constexpr std::span<const ProviderEntry> provider_table() { return kProviderTable; }
constexpr const ProviderEntry& provider_info(ProviderCli cli) { return kProviderTable[static_cast<std::size_t>(cli)]; }

// Conversions by name, never by position; all case-sensitive.
// Settings records: "Codex", "Kiro", "Cursor", "OpenCode", "Claude".
std::optional<ProviderCli> provider_cli_from_stored_kind(std::string_view name);
// Tools and manager records: "codex", "kiro", "cursor", "opencode", "claude".
std::optional<ProviderCli> provider_cli_from_manager_kind(std::string_view name);
// The ACP provider byte.
std::optional<ProviderCli> provider_cli_from_acp_provider(std::uint8_t value);
// The catalogue index 0-4 (the diagnosis listing, the desk wheel).
std::optional<ProviderCli> provider_cli_from_index(std::size_t index);
// The row of that display name; none for another.
const ProviderEntry* provider_by_display_name(std::string_view name);
// The words of one of the row's commands.
std::vector<std::string> command_words(std::string_view command);
// Appends each word to the argument list as its own text.
void append_argument_words(std::vector<std::string>& args, const std::vector<std::string>& words);

}  // namespace vantoril::providers
