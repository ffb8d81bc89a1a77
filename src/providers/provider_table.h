#pragma once
// The one provider table: for each provider its two enum values, the names
// tools and stored files know it by, the wire its agents speak, its label,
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

#include "storage/provider_account.h"

namespace vantoril::providers {

// Catalogue order: also the order of every per-provider listing.
enum class ProviderCli : std::uint8_t { Codex = 0, ClaudeCode = 1, KiroCli = 2, Cursor = 3, OpenCode = 4 };

// The table's rows; a value kept for each provider sits at its catalogue index.
inline constexpr std::size_t kProviderCount = 5;
template <class T>
using PerProvider = std::array<T, kProviderCount>;

inline constexpr PerProvider<ProviderCli> all_provider_clis = {
    ProviderCli::Codex, ProviderCli::ClaudeCode, ProviderCli::KiroCli, ProviderCli::Cursor, ProviderCli::OpenCode};

// The stored kinds in their stored order, also the order of the tools' provider lists.
inline constexpr PerProvider<storage::ProviderKind> all_provider_kinds = {
    storage::ProviderKind::Codex, storage::ProviderKind::Kiro, storage::ProviderKind::Cursor,
    storage::ProviderKind::OpenCode, storage::ProviderKind::Claude};

// The wire a structured agent of the provider speaks.
enum class ProviderProtocol : std::uint8_t { CodexAppServer, ClaudeStream, Acp };

// What a structured agent's launch does the provider's own way.
struct ProviderLaunchRules {
    // The CLI names its conversation at launch: no create step follows the handshake.
    bool names_conversation_at_launch = false;
    // A kept agent's coordination opt-in comes back with it.
    bool keeps_coordination = false;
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

// What the provider's CLI is asked beside its agents; each a list of
// arguments separated by spaces.
struct ProviderCommands {
    std::string_view sign_in;         // opens its sign-in in a terminal
    std::string_view account_status;  // prints the signed-in account; empty: read from the app server
};

struct ProviderEntry {
    ProviderCli cli;
    storage::ProviderKind kind;
    std::string_view display_name;    // the label: "Codex", "Claude Code", "Kiro CLI", ...
    std::string_view stored_kind;     // settings records: "Codex", "Claude", "Kiro", ...
    std::string_view manager_kind;    // tools, their schemas and the manager records: "codex", "claude", ...
    std::uint32_t accent_rgb;         // its default colour, 0xRRGGBB
    std::uint32_t transcript_rgb;     // its name's colour in a transcript, 0xRRGGBB
    std::string_view wire_label;      // the wire as the desk wheel names it: "app-server", "stream-json", "ACP"
    std::string_view badge;           // two letters on the desk wheel: "Co", "Cl", ..., "OC"
    std::string_view builder_name;    // a new tab's builder: "Codex", "Kiro", ..., "Claude Code"
    ProviderProtocol protocol;
    std::optional<std::uint8_t> acp_provider;  // the ACP provider byte: 0 Kiro, 1 Cursor, 2 OpenCode, 3 Claude
    std::string_view executable;      // base name searched for
    std::string_view npm_package;     // empty: none
    std::string_view managed_folder;  // empty: none
    ProviderLaunchRules launch;
    ProviderAccounts accounts;
    ProviderCommands commands;
    std::optional<std::uint8_t> session_key_slot;  // where its session API key is kept; none: not kept
};

// Every provider, in catalogue order.
std::span<const ProviderEntry> provider_table();
const ProviderEntry& provider_info(ProviderCli cli);
const ProviderEntry& provider_info(storage::ProviderKind kind);

// The two enums, mapped through the table.
inline ProviderCli provider_cli_of_kind(storage::ProviderKind kind) { return provider_info(kind).cli; }
inline storage::ProviderKind provider_kind_of_cli(ProviderCli cli) { return provider_info(cli).kind; }

// Conversions by name, never by position; all case-sensitive.
// Settings records: "Codex", "Kiro", "Cursor", "OpenCode", "Claude".
std::optional<ProviderCli> provider_cli_from_stored_kind(std::string_view name);
// Tools and manager records: "codex", "kiro", "cursor", "opencode", "claude".
std::optional<ProviderCli> provider_cli_from_manager_kind(std::string_view name);
std::optional<storage::ProviderKind> provider_kind_from_manager_kind(std::string_view name);
// The ACP provider byte.
std::optional<ProviderCli> provider_cli_from_acp_provider(std::uint8_t value);
// The catalogue index 0-4 (the diagnosis listing, the desk wheel).
std::optional<ProviderCli> provider_cli_from_index(std::size_t index);
// The row of that display name; none for another.
const ProviderEntry* provider_by_display_name(std::string_view name);
// The words of one of the row's commands.
std::vector<std::string> command_words(std::string_view command);

}  // namespace vantoril::providers
