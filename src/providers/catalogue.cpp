#include "providers/catalogue.h"

#include "storage/profile.h"

namespace vantoril::providers {

namespace {

constexpr std::array<ProviderCliInfo, 5> catalogue = {{
    {ProviderCli::Codex, "Codex", "codex", "@openai/codex", "codex", "Codex", "codex"},
    {ProviderCli::ClaudeCode, "Claude Code", "claude", "@anthropic-ai/claude-code", "claude", "Claude", "claude"},
    {ProviderCli::KiroCli, "Kiro CLI", "kiro-cli", "", "", "Kiro", "kiro"},
    {ProviderCli::Cursor, "Cursor", "agent", "", "", "Cursor", "cursor"},
    {ProviderCli::OpenCode, "OpenCode", "opencode", "opencode-ai", "opencode", "OpenCode", "opencode"},
}};

constexpr std::array<std::string_view, 4> acp_provider_names = {"Kiro", "Cursor", "OpenCode", "Claude"};

}  // namespace

const ProviderCliInfo& provider_info(ProviderCli cli) { return catalogue[static_cast<std::size_t>(cli)]; }

std::optional<std::string_view> npm_package(ProviderCli cli) {
    auto p = provider_info(cli).npm_package;
    if (p.empty()) return std::nullopt;
    return p;
}

std::optional<std::string_view> managed_package_folder(ProviderCli cli) {
    auto f = provider_info(cli).managed_folder;
    if (f.empty()) return std::nullopt;
    return f;
}

std::optional<ProviderCli> provider_cli_from_stored_kind(std::string_view name) {
    for (const auto& info : catalogue)
        if (info.stored_kind == name) return info.cli;
    return std::nullopt;
}

std::optional<ProviderCli> provider_cli_from_manager_kind(std::string_view name) {
    for (const auto& info : catalogue)
        if (info.manager_kind == name) return info.cli;
    return std::nullopt;
}

std::optional<ProviderCli> provider_cli_from_acp_provider(std::uint8_t value) {
    if (value >= acp_provider_names.size()) return std::nullopt;
    return provider_cli_from_stored_kind(acp_provider_names[value]);
}

std::optional<ProviderCli> provider_cli_from_index(std::size_t index) {
    if (index >= catalogue.size()) return std::nullopt;
    return catalogue[index].cli;
}

Result<std::filesystem::path> provider_storage_directory() {
    auto dirs = storage::resolve_program_directories();
    if (!dirs) return fail("Cannot locate provider storage");
    return dirs->local_data / storage::kProviderStorageFolder;
}

}  // namespace vantoril::providers
