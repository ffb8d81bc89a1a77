#include "providers/provider_table.h"

namespace vantoril::providers {

namespace {

using storage::ProviderKind;

constexpr ProviderLaunchRules kCodexLaunch{.keeps_coordination = true};
constexpr ProviderLaunchRules kClaudeLaunch{.names_conversation_at_launch = true};

constexpr std::array<ProviderEntry, 5> kProviderTable = {{
    {ProviderCli::Codex, ProviderKind::Codex, "Codex", "Codex", "codex", ProviderProtocol::CodexAppServer,
     std::nullopt, "codex", "@openai/codex", "codex", kCodexLaunch,
     {"codex", "CODEX_HOME", true, true, "OPENAI_API_KEY"}},
    {ProviderCli::ClaudeCode, ProviderKind::Claude, "Claude Code", "Claude", "claude", ProviderProtocol::ClaudeStream,
     3, "claude", "@anthropic-ai/claude-code", "claude", kClaudeLaunch,
     {"claude", "CLAUDE_CONFIG_DIR", true, true, "ANTHROPIC_API_KEY"}},
    {ProviderCli::KiroCli, ProviderKind::Kiro, "Kiro CLI", "Kiro", "kiro", ProviderProtocol::Acp, 0, "kiro-cli", "", "",
     {}, {"kiro", "KIRO_HOME", true, false, ""}},
    {ProviderCli::Cursor, ProviderKind::Cursor, "Cursor", "Cursor", "cursor", ProviderProtocol::Acp, 1, "agent", "", "",
     {}, {"codex", "CURSOR_CONFIG_DIR", false, true, "CURSOR_API_KEY"}},
    {ProviderCli::OpenCode, ProviderKind::OpenCode, "OpenCode", "OpenCode", "opencode", ProviderProtocol::Acp, 2,
     "opencode", "opencode-ai", "opencode", {}, {"opencode", "XDG_DATA_HOME", true, false, ""}},
}};

// Each row sits at its catalogue index.
constexpr bool rows_in_catalogue_order() {
    for (std::size_t i = 0; i < kProviderTable.size(); ++i)
        if (static_cast<std::size_t>(kProviderTable[i].cli) != i || all_provider_clis[i] != kProviderTable[i].cli)
            return false;
    return true;
}
static_assert(rows_in_catalogue_order());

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

}  // namespace vantoril::providers
