/*
 * Serves git listings from a bounded map keyed by folder and selected file, so a caller never
 * waits for git itself. A snapshot finds or creates the entry, starts a refresh when the entry is
 * stale, and returns the listing held at that moment; the worker later replaces it under the same
 * mutex. The running flag allows one refresh per entry and shields it from eviction.
 */
#include "git/changes_cache.h"

#include <system_error>
#include <thread>

namespace vantoril::git {

// The result points into the map, so it is valid only until that entry is erased.
const GitChangesEntries::value_type* least_recent_idle_git_entry(const GitChangesEntries& entries) {
    const GitChangesEntries::value_type* candidate = nullptr;
    // Key order; only a strictly earlier time replaces the candidate.
    for (const auto& entry : entries)
        if (!entry.second.running && (!candidate || entry.second.updated_at < candidate->second.updated_at))
            candidate = &entry;
    return candidate;
}

GitChangesCache::GitChangesCache(Inspector inspector, Clock clock, Starter starter)
    : inspector_(std::move(inspector)), clock_(std::move(clock)), starter_(std::move(starter)) {}

Listing GitChangesCache::snapshot(const std::string& folder, const std::optional<std::string>& file) {
    GitChangesKey key{folder, file};
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        if (entries_.size() >= kGitCacheCapacity) {
            const auto* oldest = least_recent_idle_git_entry(entries_);
            // With all 32 entries loading nothing is stored or started, so the map stays within
            // its capacity and a later request tries again.
            if (!oldest) return placeholder_listing();
            entries_.erase(entries_.find(oldest->first));
        }
        // Backdated by 10 seconds, past the 5-second refresh age, so the check below starts the
        // first load at once.
        GitChangesEntry entry{placeholder_listing(), clock_() - std::chrono::seconds(10), false};
        it = entries_.emplace(key, std::move(entry)).first;
    }
    GitChangesEntry& entry = it->second;
    if (!entry.running && clock_() - entry.updated_at > kGitRefreshAge) {
        // Set before the start so that no second refresh begins. The mutex is still held here: a
        // starter that ran the work inline would deadlock in the worker.
        entry.running = true;
        // A refresh that cannot start is tried again on a later request.
        if (!starter_([this, key] { git_changes_worker(key); })) entry.running = false;
    }
    return entry.listing;
}

void GitChangesCache::git_changes_worker(const GitChangesKey& key) {
    // Runs without the lock, so snapshots go on returning the old listing meanwhile.
    Result<Listing> result = inspector_(key.folder, key.file);
    Listing listing = result ? std::move(*result) : error_listing(result.error());
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    it->second.listing = std::move(listing);
    // Set after a failure too: an error listing also stays for the refresh age, counted from
    // completion.
    it->second.updated_at = clock_();
    it->second.running = false;
}

std::size_t GitChangesCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

bool GitChangesCache::contains(const GitChangesKey& key) const {
    std::lock_guard lock(mutex_);
    return entries_.contains(key);
}

namespace {

GitChangesCache& process_cache() {
    // Lives as long as the process: refresh threads are not joined.
    static GitChangesCache* cache = new GitChangesCache(
        inspect_git_changes, [] { return std::chrono::steady_clock::now(); },
        [](std::function<void()> work) {
            try {
                std::thread(std::move(work)).detach();
                return true;
            } catch (const std::system_error&) {
                return false;
            }
        });
    return *cache;
}

}  // namespace

Listing git_changes_snapshot(const std::string& folder, const std::optional<std::string>& file) {
    return process_cache().snapshot(folder, file);
}

std::string git_changes_document(GitChangesCache& cache, const std::string& folder,
                                 const std::optional<std::string>& file) {
    return listing_json(cache.snapshot(folder, file));
}

std::string git_changes_document(const std::string& folder, const std::optional<std::string>& file) {
    return git_changes_document(process_cache(), folder, file);
}

}  // namespace vantoril::git
