#pragma once
// The five provider CLIs and what differs between them at the level of the CLI;
// the rows themselves are the provider table's.
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "providers/provider_table.h"

namespace vantoril::providers {

inline std::string_view display_name(ProviderCli cli) { return provider_info(cli).display_name; }
inline std::string_view executable_base_name(ProviderCli cli) { return provider_info(cli).executable; }
std::optional<std::string_view> npm_package(ProviderCli cli);
std::optional<std::string_view> managed_package_folder(ProviderCli cli);
inline bool is_npm_provider(ProviderCli cli) { return npm_package(cli).has_value(); }

// "providers" in the local data directory; failure "Cannot locate provider storage".
Result<std::filesystem::path> provider_storage_directory();

}  // namespace vantoril::providers
