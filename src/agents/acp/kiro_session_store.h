#pragma once
// Copying one Kiro session into another Kiro home's session store: never over a
// newer or different conversation, noticing a source still being written,
// placing the session JSON last and putting back every replaced file when
// placing fails.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/process.h"

namespace vantoril::agents {

inline constexpr std::uint64_t kiro_snapshot_limit = 67108864;
inline constexpr std::uint64_t kiro_import_limit = 2147483648ull;
inline constexpr std::size_t kiro_artifact_limit = 10000;
inline constexpr std::size_t kiro_folder_depth_limit = 16;

// True when `prefix` is a non-empty file shorter than `whole` that equals its
// first bytes; false for a missing file, a folder or sizes that cannot be a
// strict prefix. Reads at most two 64 KiB blocks at a time.
Result<bool> is_strict_prefix_file(const std::filesystem::path& whole, const std::filesystem::path& prefix);

// The destination "<id>.json" in the home's "sessions/cli" store.
Result<std::filesystem::path> import_kiro_session(std::string_view session_id, const std::filesystem::path& source,
                                                  const std::filesystem::path& destination_home);
Result<std::filesystem::path> import_kiro_session_for_account(std::string_view session_id,
                                                              const std::filesystem::path& source,
                                                              const platform::VariableList& account_env);

}  // namespace vantoril::agents
