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

// One configuration value for one run, above every configuration file.
struct GitSetting {
    std::string key, value;
    bool operator==(const GitSetting&) const = default;
};

// The arguments git gets before the caller's: the repository's own
// configuration must not start another program (fsmonitor, hooks, a pager),
// nor take locks, and paths after "--" are literal. Every run also has no
// transport (so no lazy fetch and no ssh command, credential helper or
// upload-pack from the repository) and no terminal prompt.
std::vector<std::string> git_safety_arguments();

// Standard output of `git <safety> <arguments>` run in `folder`, at most
// 1 MiB; a non-zero exit gives the first 1000 characters of standard error.
// `settings` are handed over in the environment, so any name is taken whole.
Result<std::string> run_git(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                            std::chrono::milliseconds timeout = kGitTimeout);
Result<std::string> run_git(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                            const std::vector<GitSetting>& settings, std::chrono::milliseconds timeout = kGitTimeout);

// The filter drivers that git's configuration for `folder` names (includes and
// worktree files too), from `filter.<name>.<key>`, each name once.
std::vector<std::string> filter_driver_names(std::string_view config_names);
// Settings that leave every filter driver of `folder`'s configuration without
// a command and not required: a repository's attributes then start nothing.
Result<std::vector<GitSetting>> filter_driver_settings(const std::filesystem::path& folder);

}  // namespace vantoril::git
