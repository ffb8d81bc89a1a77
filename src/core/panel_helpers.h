#pragma once
// Single-list helpers of the window's panels: the plugin panel's text lines,
// a folder's subfolders, the plugins to launch, the approval choices the
// notification strip offers and the summary line of a shared conversation.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/plugin_records.h"
#include "storage/provider_account.h"
#include "storage/workspace.h"

namespace vantoril::window {

// ---- plugin panel text

enum class PanelTextKind : std::uint8_t { Blank, Heading, Bullet, Numbered, Paragraph };

struct PanelTextLine {
    PanelTextKind kind = PanelTextKind::Paragraph;
    int level = 0;  // 1 to 3 for a heading, else 0
    std::string text;
    bool operator==(const PanelTextLine&) const = default;
};

// One item per line, in order. Lines end at "\n" (a "\r" before it goes with
// it); a final "\n" starts no further line.
std::vector<PanelTextLine> classify_panel_text_lines(std::string_view text);

// ---- folders

// The full paths, as text with invalid UTF-8 replaced, of the entries that are
// folders (links followed) and that `keep` accepts, in the order listed; at
// most `limit`. Entries that cannot be read are skipped; a failure to advance
// ends the list.
std::vector<std::string> list_subfolder_paths(std::filesystem::directory_iterator entries, std::size_t limit,
                                              const std::function<bool(const std::filesystem::path&)>& keep = {});

// ---- plugins

struct PluginLaunchSpec {
    std::uint64_t plugin_id = 0;
    storage::PluginServer server;  // name, command, arguments, environment
    bool operator==(const PluginLaunchSpec&) const = default;
};

// Plugins that are enabled, shared (not private) and have a command, in order.
std::vector<PluginLaunchSpec> collect_enabled_plugin_launch_specs(std::span<const storage::WorkspacePlugin> plugins);

// ---- approval choices

// Codes of the Codex approval choices in their fixed order.
inline constexpr std::uint8_t kApprovalAccept = 0;
inline constexpr std::uint8_t kApprovalDecline = 3;

// The allowed choices among accept and decline, in the given order.
std::vector<std::uint8_t> filter_kinds_zero_or_three(std::span<const std::uint8_t> allowed_codes);

// ---- conversations in a login's shared folder

struct SharedSessionEntry {
    std::optional<std::uint64_t> account_id;  // none: the CLI's own login
    std::string session_id;
    std::string last_prompt;
};

// "<account> · <session id, first 8 bytes> · <last prompt>". A character that
// would cross the eighth byte is left out whole.
std::string format_session_summary_line(std::span<const storage::ProviderAccount> accounts,
                                        const SharedSessionEntry& entry);

}  // namespace vantoril::window
