/*
 * Builds the logo folder list afresh on every call; when the program directories cannot be
 * resolved, only the compiled-in source folder remains.
 */
#include "features/providers/view/provider_logos.h"

#include "storage/profile.h"

namespace vantoril::app {

std::vector<std::filesystem::path> provider_logo_search_folders() {
    std::vector<std::filesystem::path> folders;
    if (auto directories = storage::resolve_program_directories())
        folders.push_back(directories->local_data / "provider-logos");
    folders.emplace_back(VANTORIL_SOURCE_LOGO_DIR);
    return folders;
}

}  // namespace vantoril::app
