#pragma once
// The process-wide cache in front of git: callers that draw every frame get
// a copy of the last listing at once; idle entries older than 5 seconds are
// refreshed on a short-lived thread.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "git/changes.h"

namespace vantoril::git {

struct GitChangesKey {
    std::string folder;
    std::optional<std::string> file;  // absent sorts first
    auto operator<=>(const GitChangesKey&) const = default;
};

struct GitChangesEntry {
    Listing listing;
    std::chrono::steady_clock::time_point updated_at;
    bool running = false;
};

inline constexpr std::size_t kGitCacheCapacity = 32;
using GitChangesEntries = std::map<GitChangesKey, GitChangesEntry>;

// The entry dropped for a new key: the least recently refreshed of the entries
// whose load is not in progress; on equal times the first in key order. None
// when every entry is loading.
const GitChangesEntries::value_type* least_recent_idle_git_entry(const GitChangesEntries& entries);
inline constexpr std::chrono::seconds kGitRefreshAge{5};

class GitChangesCache {
public:
    using Inspector = std::function<Result<Listing>(const std::string&, const std::optional<std::string>&)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Starts a refresh (the default on a detached thread); false when it could not.
    using Starter = std::function<bool(std::function<void()>)>;

    GitChangesCache(Inspector inspector, Clock clock, Starter starter);

    Listing snapshot(const std::string& folder, const std::optional<std::string>& file);
    // Body of a refresh thread.
    void git_changes_worker(const GitChangesKey& key);

    std::size_t size() const;
    bool contains(const GitChangesKey& key) const;

private:
    Inspector inspector_;
    Clock clock_;
    Starter starter_;
    mutable std::mutex mutex_;
    GitChangesEntries entries_;
};

// The process's cache, over inspect_git_changes.
Listing git_changes_snapshot(const std::string& folder, const std::optional<std::string>& file);

// The host's answer to a viewer's git_changes document (no file) or git_diff
// document (the selected file): the cached listing in its JSON form.
std::string git_changes_document(GitChangesCache& cache, const std::string& folder,
                                 const std::optional<std::string>& file);
std::string git_changes_document(const std::string& folder, const std::optional<std::string>& file);

}  // namespace vantoril::git
