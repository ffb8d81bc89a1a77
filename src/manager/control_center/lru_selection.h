#pragma once
// The entry a bounded cache drops when it grows past its bound: the least
// recently used of the entries that may be dropped. (The git changes cache has
// its own, least_recent_idle_git_entry in git/changes_cache.h.)
#include <compare>
#include <cstdint>
#include <map>
#include <utility>

namespace vantoril::manager::control_center {

// A monotonic instant: whole seconds and nanoseconds (0..999,999,999).
struct MonotonicInstant {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    auto operator<=>(const MonotonicInstant&) const = default;
};

// Visits the map in key order; a later eligible entry replaces the candidate
// only when used strictly earlier, so ties keep the smaller key.
template <class Map, class Eligible>
const typename Map::value_type* least_recently_used(const Map& entries, Eligible eligible) {
    const typename Map::value_type* candidate = nullptr;
    for (const auto& entry : entries) {
        if (!eligible(entry.first, entry.second)) continue;
        if (candidate == nullptr || entry.second.last_used < candidate->second.last_used) candidate = &entry;
    }
    return candidate;
}

// Viewer documents (entries with `last_used` and `subscribed`), picked when a
// new document is requested while 16 or more are cached.
inline constexpr std::size_t kViewerDocumentLimit = 16;
inline constexpr std::uint64_t kViewerDocumentBytes = 67108864;
template <class Map>
const typename Map::value_type* least_recent_subscribed_document(const Map& documents) {
    return least_recently_used(documents, [](const auto&, const auto& doc) { return static_cast<bool>(doc.subscribed); });
}

// Viewer documents, picked one at a time while their total size exceeds 64 MiB;
// the document being handled is spared.
template <class Map>
const typename Map::value_type* least_recent_other_document(const Map& documents,
                                                            const typename Map::key_type& spared) {
    return least_recently_used(documents, [&](const auto& key, const auto& doc) {
        return static_cast<bool>(doc.subscribed) && !(key == spared);
    });
}

}  // namespace vantoril::manager::control_center
