#pragma once
// One git command for a folder, with a time-out and bounded output.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace vantoril::git {

inline constexpr std::size_t kGitOutputLimit = 1024 * 1024;
inline constexpr std::chrono::milliseconds kGitTimeout{8000};

// The arguments git gets before the caller's: the repository's own
// configuration must not start another program (fsmonitor hooks), nor take
// locks, and paths after "--" are literal.
std::vector<std::string> git_safety_arguments();

// Standard output of `git <safety> <arguments>` run in `folder`, at most
// 1 MiB; a non-zero exit gives the first 1000 characters of standard error.
Result<std::string> run_git(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                            std::chrono::milliseconds timeout = kGitTimeout);

}  // namespace vantoril::git
