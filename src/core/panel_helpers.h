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

// ---- folders

// The full paths, as text with invalid UTF-8 replaced, of the entries that are
// folders (links followed) and that `keep` accepts, in the order listed; at
// most `limit`. Entries that cannot be read are skipped; a failure to advance
// ends the list.
std::vector<std::string> list_subfolder_paths(std::filesystem::directory_iterator entries, std::size_t limit,
                                              const std::function<bool(const std::filesystem::path&)>& keep = {});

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
