#pragma once
// Per-item steps of list operations whose loops live elsewhere: the host's
// idle document view to close, a console cache entry to evict, and the
// colour spread of a provider logo.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>

namespace vantoril::window {

using Instant = std::chrono::steady_clock::time_point;

// The view unused for more than 4 s with the earliest last use; ties keep the
// first in key order. A last use later than `now` counts as just used.
template <class Key>
std::optional<Key> pick_idle_document_view(const std::map<Key, Instant>& views, Instant now) {
    std::optional<Key> kept;
    Instant kept_use{};
    for (const auto& [key, last_use] : views) {
        const auto idle = last_use > now ? Instant::duration::zero() : now - last_use;
        if (idle <= std::chrono::seconds(4)) continue;
        if (!kept || last_use < kept_use) {
            kept = key;
            kept_use = last_use;
        }
    }
    return kept;
}

using CacheKey = std::pair<std::uint64_t, std::uint64_t>;
struct CacheRowRef {
    bool marked = false;  // the row refers to a cache entry
    CacheKey key;
};
// The entry with the smallest use stamp that no row refers to.
std::optional<CacheKey> pick_unreferenced_cache_entry(const std::map<CacheKey, std::uint64_t>& stamps,
                                                      std::span<const CacheRowRef> rows);

// The largest of `start` and max − min (0 when min is larger) over the
// channels to visit (at most three).
std::uint8_t max_channel_spread(const std::array<std::uint8_t, 3>& maxima, const std::array<std::uint8_t, 3>& minima,
                                std::span<const std::size_t> channels, std::uint8_t start);

}  // namespace vantoril::window
