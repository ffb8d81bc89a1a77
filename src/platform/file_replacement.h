#pragma once
// The one whole-file writer (temporary file, flush, rename, folder flush), the
// name of its temporary files, and private folder creation.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace vantoril::platform {

enum class FileAccess {
    owner_only,  // 0600: the program's own state
    user_file,   // 0644 less the umask: a file of the user's, such as a plan in a repository
};

// `filled`: the bytes are in the temporary file, not yet flushed; `written`: flushed.
enum class ReplaceStep { temporary_created, filled, written, replaced };

struct Replacement {
    FileAccess access = FileAccess::owner_only;
    // Runs once the temporary file holds the flushed bytes; its failure ends
    // the write with the target untouched.
    std::function<Result<void>()> before_rename;
    // Begins the failure of the rename, followed by the system's text.
    std::string_view rename_failure = "failed to persist temporary file: ";
    // Set: an existing `name` is never replaced; the write fails with this text.
    std::optional<std::string_view> refuse_existing;
    // Called as each step is reached (tests stop a writer there).
    std::function<void(ReplaceStep)> on_step;
};

// The temporary file's name: ".tmp" and six random ASCII letters or digits.
inline constexpr std::string_view kTemporaryPrefix = ".tmp";
inline constexpr std::size_t kTemporaryRandomLength = 6;
bool is_temporary_name(std::string_view name);

// Replaces `name` in the folder whole: a new temporary file, created
// exclusively beside it, is written and flushed, renamed over the name, and the
// folder is flushed. Readers see the old file or the new one, never a part; on
// failure the temporary file is gone and the old file is as it was.
Result<void> replace_file_at(const UniqueFd& dir, std::string_view name, std::string_view bytes,
                             const Replacement& how = {});
// The same for a path; its folder must exist.
Result<void> write_file_replacing(const std::filesystem::path& path, std::string_view bytes,
                                  const Replacement& how = {});

// Creates the folder and its missing parents, each owner-only (mode 0700
// whatever the umask); folders that exist keep their modes.
Result<void> create_private_directories(const std::filesystem::path& path);

}  // namespace vantoril::platform
