#pragma once
// Keeping what is prepared for providers inside the active candidate profile.
// Without a profile every check succeeds.
#include <filesystem>

#include "base/result.h"

namespace vantoril::providers {

// Absolute, no "..", no symbolic link on the way; the part that does not exist
// yet is appended to the canonical deepest existing ancestor.
Result<std::filesystem::path> resolve_candidate_path(const std::filesystem::path& path);
Result<void> ensure_path_within_root(const std::filesystem::path& root, const std::filesystem::path& path);
Result<void> ensure_path_inside_candidate_data(const std::filesystem::path& path);
Result<void> check_candidate_home_directory(const std::filesystem::path& path);
// Creates the directory with its missing parents, each owner-only (also
// without a profile): a folder made for a provider may hold its sign-in, and
// Linux folders inherit no owner-only entry from their parent.
Result<void> ensure_profile_directory(const std::filesystem::path& path);
Result<void> check_candidate_provider_path(const std::filesystem::path& path);

}  // namespace vantoril::providers
