#pragma once
// Opening a file beneath a folder without following any link on the way, so a
// path checked once cannot be swapped for a link before it is opened.
#include <filesystem>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace vantoril::platform {

// Opens `relative` (no "..", not absolute) read-only beneath the open folder
// `root`; refuses any symbolic link among its components (link_on_path).
Result<UniqueFd> open_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative);

}  // namespace vantoril::platform
