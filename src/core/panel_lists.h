#pragma once
// Collectors and predicates over the window's lists that several panels share.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "storage/provider_account.h"
#include "storage/settings.h"
#include "storage/workspace.h"
#include "core/desk_facts.h"
#include "core/manager_filters.h"

namespace vantoril::window {

// (account id, label) of the provider's saved accounts that may serve the
// folder, in stored order; an API-key account reads "<name> · API billing".
std::vector<std::pair<std::uint64_t, std::string>> collect_account_choice_labels(const storage::Settings& settings,
                                                                                 providers::ProviderCli provider,
                                                                                 std::string_view project_folder);

struct ProviderAccountRow {
    std::string name;
    std::uint64_t id = 0;
    providers::ProviderCli provider = providers::ProviderCli::Codex;
    bool operator==(const ProviderAccountRow&) const = default;
};
// Every saved account, of any provider, that may serve the folder's
// environment, in stored order.
std::vector<ProviderAccountRow> collect_provider_account_rows(const storage::Settings& settings,
                                                              std::string_view project_folder);

}  // namespace vantoril::window
