#pragma once
// What the changes panel shows of a listing, apart from drawing it.
#include <cstdint>
#include <string>
#include <string_view>

namespace vantoril::git {

// Below this screen width the panel uses its narrow layout.
inline constexpr float kNarrowWidth = 700.0f;
inline bool is_narrow(float screen_width) { return screen_width < kNarrowWidth; }
inline float file_row_height(bool narrow) { return narrow ? 44.0f : 25.0f; }
inline float switch_height(bool narrow) { return narrow ? 44.0f : 32.0f; }

inline constexpr std::string_view kLoadingChanges = "Reading Git changes\u2026";
inline constexpr std::string_view kNoChanges = "No changes in this workspace.";
inline constexpr std::string_view kHistoryLabel = "History";
inline constexpr std::string_view kFileChangesLabel = "File changes";

// The last component of the repository root, trailing separators dropped.
std::string repository_name(std::string_view root);
// The path without the workspace's scope prefix, when it has it.
std::string display_path(std::string_view path, std::string_view scope);
// 0xRRGGBB of a status: M wins over D; anything else is the accent.
std::uint32_t status_colour(std::string_view status);

}  // namespace vantoril::git
