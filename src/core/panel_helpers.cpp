/*
 * Lists the subfolders an iterator yields and formats the one-line summary of a shared
 * conversation.
 */
#include "core/panel_helpers.h"

#include <system_error>

#include "base/text.h"
#include "base/utf8.h"
#include "json/record.h"

namespace vantoril::window {

std::vector<std::string> list_subfolder_paths(std::filesystem::directory_iterator entries, std::size_t limit,
                                              const std::function<bool(const std::filesystem::path&)>& keep) {
    std::vector<std::string> out;
    std::error_code ec;
    // The limit counts accepted folders, not entries looked at, and is tested before each entry,
    // so a limit of 0 gives an empty list.
    for (auto it = std::move(entries); it != std::filesystem::directory_iterator() && out.size() < limit;
         it.increment(ec)) {
        if (ec) break;
        // Kept apart from `ec`, so an entry that cannot be examined is skipped while only a failed
        // advance ends the walk.
        std::error_code entry_ec;
        // is_directory follows a link to its target.
        if (!it->is_directory(entry_ec) || entry_ec) continue;
        if (keep && !keep(it->path())) continue;
        out.push_back(json::lossy_utf8(it->path().native()));
    }
    return out;
}

std::string format_session_summary_line(std::span<const storage::ProviderAccount> accounts,
                                        const SharedSessionEntry& entry) {
    // The label has three levels: this text without an account id, "account 7" when id 7 is not
    // among the saved accounts, and otherwise the account's name.
    std::string account = "CLI's own login";
    if (entry.account_id) {
        account = "account " + std::to_string(*entry.account_id);
        for (const storage::ProviderAccount& a : accounts) {
            if (a.id != *entry.account_id) continue;
            account = a.name;
            break;
        }
    }
    // Whole characters only, up to 8 bytes.
    std::size_t cut = 0;
    // Advances by whole characters: seven ASCII letters followed by a two-byte character stop at
    // 7, because 9 would pass the limit. A shorter id is kept whole.
    while (cut < entry.session_id.size()) {
        const std::size_t next = cut + base::decode_utf8(entry.session_id, cut).length;
        if (next > 8) break;
        cut = next;
    }
    const std::string prompt = entry.last_prompt.empty() ? "(no prompt recorded)" : entry.last_prompt;
    return account + " \u00B7 " + entry.session_id.substr(0, cut) + " \u00B7 " + prompt;
}

}  // namespace vantoril::window
