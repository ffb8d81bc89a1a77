#pragma once
// Saved Codex conversations: finding a thread's rollout file in a Codex home,
// carrying it into another account's Codex home without losing either side's
// history, and the path Codex inside WSL opens it by.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/file_replacement.h"
#include "providers/wsl_path.h"

namespace vantoril::agents {

inline constexpr std::size_t codex_rollout_search_levels = 3;
inline constexpr std::size_t codex_rollout_search_entries = 20000;
inline constexpr std::size_t codex_rollout_metadata_bytes = 1048576;

// The name when it starts with "rollout-" and ends with "-<id>.jsonl".
std::optional<std::string> match_canonical_rollout_file_name(const std::optional<std::string>& name,
                                                             std::string_view conversation_id);

// Whether a path resolved to its final form (or the failure to resolve it) is
// `other`, compared component by component; a failure is never equal.
bool resolved_path_equals(const Result<std::filesystem::path>& resolution, const std::filesystem::path& other);

// The rollout of the thread below "sessions" in the Codex home, if one exists.
Result<std::optional<std::string>> find_saved_rollout(const std::filesystem::path& codex_home,
                                                      std::string_view thread_id);
// The names of the dynamic tools the thread of the rollout was started with,
// as its first record holds them; absent when the file cannot be read or does
// not begin with that thread's metadata.
std::optional<std::vector<std::string>> read_rollout_dynamic_tool_names(const std::filesystem::path& rollout,
                                                                        std::string_view thread_id);
// Copies the rollout into the destination home and returns where it lies there.
// `on_step` is handed to the writer of the copy (tests change a file there).
Result<std::string> transfer_saved_codex_conversation(const std::filesystem::path& destination_home,
                                                      const std::filesystem::path& source, std::string_view thread_id,
                                                      void (*on_step)(platform::ReplaceStep) = nullptr);
// The Linux path of a saved rollout for a session inside WSL.
Result<std::string> wsl_saved_rollout_path(const providers::WslLocation& location, std::string_view windows_path);

}  // namespace vantoril::agents
