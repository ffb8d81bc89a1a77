#pragma once
// The five provider CLIs and what differs between them at the level of the CLI.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace vantoril::providers {

// Catalogue order: also the order of every per-provider listing.
enum class ProviderCli : std::uint8_t { Codex = 0, ClaudeCode = 1, KiroCli = 2, Cursor = 3, OpenCode = 4 };

inline constexpr std::array<ProviderCli, 5> all_provider_clis = {
    ProviderCli::Codex, ProviderCli::ClaudeCode, ProviderCli::KiroCli, ProviderCli::Cursor, ProviderCli::OpenCode};

struct ProviderCliInfo {
    ProviderCli cli;
    std::string_view display_name;
    std::string_view executable;      // base name searched for
    std::string_view npm_package;     // empty: none
    std::string_view managed_folder;  // empty: none
    std::string_view stored_kind;     // name in the settings records ("Codex", "Kiro", ...)
    std::string_view manager_kind;    // name in the manager records ("codex", "kiro", ...)
};

const ProviderCliInfo& provider_info(ProviderCli cli);
inline std::string_view display_name(ProviderCli cli) { return provider_info(cli).display_name; }
inline std::string_view executable_base_name(ProviderCli cli) { return provider_info(cli).executable; }
std::optional<std::string_view> npm_package(ProviderCli cli);
std::optional<std::string_view> managed_package_folder(ProviderCli cli);
inline bool is_npm_provider(ProviderCli cli) { return npm_package(cli).has_value(); }

// Conversions by name, never by position.
// Stored kind of the settings records: "Codex", "Kiro", "Cursor", "OpenCode", "Claude" (case-sensitive).
std::optional<ProviderCli> provider_cli_from_stored_kind(std::string_view name);
// Manager records: "codex", "kiro", "cursor", "opencode", "claude".
std::optional<ProviderCli> provider_cli_from_manager_kind(std::string_view name);
// The ACP provider byte: 0 Kiro, 1 Cursor, 2 OpenCode, 3 Claude.
std::optional<ProviderCli> provider_cli_from_acp_provider(std::uint8_t value);
// The catalogue index 0-4 (the diagnosis listing).
std::optional<ProviderCli> provider_cli_from_index(std::size_t index);

// "providers" in the local data directory; failure "Cannot locate provider storage".
Result<std::filesystem::path> provider_storage_directory();

}  // namespace vantoril::providers
