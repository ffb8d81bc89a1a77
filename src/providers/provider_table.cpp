#include "providers/provider_table.h"

namespace vantoril::providers {

namespace {

using storage::ProviderKind;

constexpr ProviderLaunchRules kCodexLaunch{.keeps_coordination = true};
constexpr ProviderLaunchRules kClaudeLaunch{.names_conversation_at_launch = true};

constexpr PerProvider<ProviderEntry> kProviderTable = {{
    {.cli = ProviderCli::Codex,
     .kind = ProviderKind::Codex,
     .display_name = "Codex",
     .stored_kind = "Codex",
     .manager_kind = "codex",
     .accent_rgb = 0x55EBC1,
     .transcript_rgb = 0xE23EE0,
     .wire_label = "app-server",
     .badge = "Co",
     .builder_name = "Codex",
     .protocol = ProviderProtocol::CodexAppServer,
     .acp_provider = std::nullopt,
     .executable = "codex",
     .npm_package = "@openai/codex",
     .managed_folder = "codex",
     .launch = kCodexLaunch,
     .accounts = {"codex", "CODEX_HOME", true, true, "OPENAI_API_KEY", AccountHandoff::Rollout},
     .commands = {"login", ""},
     .session_key_slot = 0},
    {.cli = ProviderCli::ClaudeCode,
     .kind = ProviderKind::Claude,
     .display_name = "Claude Code",
     .stored_kind = "Claude",
     .manager_kind = "claude",
     .accent_rgb = 0xF8A171,
     .transcript_rgb = 0xF8A171,
     .wire_label = "stream-json",
     .badge = "Cl",
     .builder_name = "Claude Code",
     .protocol = ProviderProtocol::ClaudeStream,
     .acp_provider = 3,
     .executable = "claude",
     .npm_package = "@anthropic-ai/claude-code",
     .managed_folder = "claude",
     .launch = kClaudeLaunch,
     .accounts = {"claude", "CLAUDE_CONFIG_DIR", true, true, "ANTHROPIC_API_KEY", AccountHandoff::Transcript},
     .commands = {"auth login --claudeai", "auth status"},
     .session_key_slot = 1},
    {.cli = ProviderCli::KiroCli,
     .kind = ProviderKind::Kiro,
     .display_name = "Kiro CLI",
     .stored_kind = "Kiro",
     .manager_kind = "kiro",
     .accent_rgb = 0xB67BFF,
     .transcript_rgb = 0x00EDFF,
     .wire_label = "ACP",
     .badge = "Ki",
     .builder_name = "Kiro",
     .protocol = ProviderProtocol::Acp,
     .acp_provider = 0,
     .executable = "kiro-cli",
     .npm_package = "",
     .managed_folder = "",
     .launch = {},
     .accounts = {"kiro", "KIRO_HOME", true, false, "", AccountHandoff::SessionFiles},
     .commands = {"login", "whoami"},
     .session_key_slot = std::nullopt},
    {.cli = ProviderCli::Cursor,
     .kind = ProviderKind::Cursor,
     .display_name = "Cursor",
     .stored_kind = "Cursor",
     .manager_kind = "cursor",
     .accent_rgb = 0x5FB0FF,
     .transcript_rgb = 0x2D7AFF,
     .wire_label = "ACP",
     .badge = "Cu",
     .builder_name = "Cursor",
     .protocol = ProviderProtocol::Acp,
     .acp_provider = 1,
     .executable = "agent",
     .npm_package = "",
     .managed_folder = "",
     .launch = {},
     .accounts = {"codex", "CURSOR_CONFIG_DIR", false, true, "CURSOR_API_KEY", AccountHandoff::SessionId},
     .commands = {"login", "status"},
     .session_key_slot = 2},
    {.cli = ProviderCli::OpenCode,
     .kind = ProviderKind::OpenCode,
     .display_name = "OpenCode",
     .stored_kind = "OpenCode",
     .manager_kind = "opencode",
     .accent_rgb = 0xDAE0EB,
     .transcript_rgb = 0xDAE0EB,
     .wire_label = "ACP",
     .badge = "OC",
     .builder_name = "OpenCode",
     .protocol = ProviderProtocol::Acp,
     .acp_provider = 2,
     .executable = "opencode",
     .npm_package = "opencode-ai",
     .managed_folder = "opencode",
     .launch = {},
     .accounts = {"opencode", "XDG_DATA_HOME", true, false, "", AccountHandoff::SessionId},
     .commands = {"auth login", "auth list"},
     .session_key_slot = std::nullopt},
}};

// Each row sits at its catalogue index.
constexpr bool rows_in_catalogue_order() {
    for (std::size_t i = 0; i < kProviderTable.size(); ++i)
        if (static_cast<std::size_t>(kProviderTable[i].cli) != i || all_provider_clis[i] != kProviderTable[i].cli)
            return false;
    return true;
}
static_assert(rows_in_catalogue_order());
static_assert(kProviderTable.size() == all_provider_kinds.size());

template <class Match>
const ProviderEntry* find_provider_row(Match match) {
    for (const ProviderEntry& row : kProviderTable)
        if (match(row)) return &row;
    return nullptr;
}

}  // namespace

std::span<const ProviderEntry> provider_table() { return kProviderTable; }

const ProviderEntry& provider_info(ProviderCli cli) { return kProviderTable[static_cast<std::size_t>(cli)]; }

const ProviderEntry& provider_info(ProviderKind kind) {
    const ProviderEntry* row = find_provider_row([&](const ProviderEntry& r) { return r.kind == kind; });
    return row ? *row : kProviderTable.front();
}

std::optional<ProviderCli> provider_cli_from_stored_kind(std::string_view name) {
    const ProviderEntry* row = find_provider_row([&](const ProviderEntry& r) { return r.stored_kind == name; });
    return row ? std::optional(row->cli) : std::nullopt;
}

std::optional<ProviderCli> provider_cli_from_manager_kind(std::string_view name) {
    const ProviderEntry* row = find_provider_row([&](const ProviderEntry& r) { return r.manager_kind == name; });
    return row ? std::optional(row->cli) : std::nullopt;
}

std::optional<ProviderKind> provider_kind_from_manager_kind(std::string_view name) {
    const ProviderEntry* row = find_provider_row([&](const ProviderEntry& r) { return r.manager_kind == name; });
    return row ? std::optional(row->kind) : std::nullopt;
}

std::optional<ProviderCli> provider_cli_from_acp_provider(std::uint8_t value) {
    const ProviderEntry* row = find_provider_row([&](const ProviderEntry& r) { return r.acp_provider == value; });
    return row ? std::optional(row->cli) : std::nullopt;
}

std::optional<ProviderCli> provider_cli_from_index(std::size_t index) {
    if (index >= kProviderTable.size()) return std::nullopt;
    return kProviderTable[index].cli;
}

const ProviderEntry* provider_by_display_name(std::string_view name) {
    return find_provider_row([&](const ProviderEntry& r) { return r.display_name == name; });
}

std::vector<std::string> command_words(std::string_view command) {
    std::vector<std::string> words;
    while (!command.empty()) {
        const std::size_t end = command.find(' ');
        if (end != 0) words.emplace_back(command.substr(0, end));
        if (end == std::string_view::npos) break;
        command.remove_prefix(end + 1);
    }
    return words;
}

}  // namespace vantoril::providers
