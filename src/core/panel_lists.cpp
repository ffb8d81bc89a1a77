/*
 * Selects the saved accounts that may serve a project folder, either as labelled choices for one
 * provider or as plain rows across providers. Both walk the accounts in stored order and apply the
 * same environment check.
 */
#include "core/panel_lists.h"

#include <algorithm>

#include "providers/accounts.h"
#include "storage/workspace_operations.h"

namespace vantoril::window {

// The API billing suffix exists only in the label; the id beside it is what identifies the
// account. Account 3 named "Work" with an API key becomes (3, "Work · API billing").
std::vector<std::pair<std::uint64_t, std::string>> collect_account_choice_labels(const storage::Settings& settings,
                                                                                 providers::ProviderCli provider,
                                                                                 std::string_view project_folder) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    for (const storage::ProviderAccount& account : settings.accounts) {
        if (account.provider != provider) continue;
        if (!providers::check_account_environment_match(settings, account, project_folder)) continue;
        out.emplace_back(account.id, account.api_key ? account.name + " \u00B7 API billing" : account.name);
    }
    return out;
}

// Unlike the choice labels, a row keeps the bare name and carries the provider, since rows of
// different providers share the list.
std::vector<ProviderAccountRow> collect_provider_account_rows(const storage::Settings& settings,
                                                              std::string_view project_folder) {
    std::vector<ProviderAccountRow> out;
    for (const storage::ProviderAccount& account : settings.accounts)
        if (providers::check_account_environment_match(settings, account, project_folder))
            out.push_back({account.name, account.id, account.provider});
    return out;
}

}  // namespace vantoril::window
