#pragma once
// Where the window looks for provider logos.
#include <filesystem>
#include <vector>

namespace vantoril::app {

// "provider-logos" in the program's local-data folder (when known), then the
// source tree's assets/provider-logos.
std::vector<std::filesystem::path> provider_logo_search_folders();

}  // namespace vantoril::app
