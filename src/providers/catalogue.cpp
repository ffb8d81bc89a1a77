/*
 * Lookups over the provider table that turn an empty field into nullopt, so callers test for
 * presence rather than compare strings. The storage path is composed from the local data directory
 * and is not created here.
 */
#include "providers/catalogue.h"

#include "storage/profile.h"

namespace vantoril::providers {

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

Result<std::filesystem::path> provider_storage_directory() {
    auto dirs = storage::resolve_program_directories();
    if (!dirs) return fail("Cannot locate provider storage");
    return dirs->local_data / storage::kProviderStorageFolder;
}

}  // namespace vantoril::providers
