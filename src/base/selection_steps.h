#pragma once
// Per-item steps of list operations whose loops live elsewhere: the host's
// idle document view to close, the console cache entry to evict and the
// colour spread of an image's channels. Each decides; its caller acts.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>

namespace vantoril::base {

// The view unused for more than 4 s with the earliest last use; ties keep the
// first in key order. A last use later than `now` counts as just used.
template <class Key, class Instant>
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

// The entry with the smallest use stamp (`stamp_of(value)`) that no row refers
// to (`refers(row, key)`); ties keep the first in key order.
template <class Key, class Value, class Rows, class StampOf, class Refers>
std::optional<Key> pick_unreferenced_cache_entry(const std::map<Key, Value>& cache, const Rows& rows,
                                                 StampOf stamp_of, Refers refers) {
    const Value* kept = nullptr;
    const Key* kept_key = nullptr;
    for (const auto& entry : cache) {
        const Key& key = entry.first;
        const Value& value = entry.second;
        if (std::any_of(std::begin(rows), std::end(rows), [&](const auto& row) { return refers(row, key); })) continue;
        if (!kept || stamp_of(value) < stamp_of(*kept)) {
            kept = &value;
            kept_key = &key;
        }
    }
    if (!kept_key) return std::nullopt;
    return *kept_key;
}

// The largest of `start` and max − min (0 when min is larger) over the
// channels still to visit, of at most three.
inline std::uint8_t max_channel_spread(const std::array<std::uint8_t, 3>& maxima,
                                       const std::array<std::uint8_t, 3>& minima,
                                       std::span<const std::size_t> channels, std::uint8_t start) {
    std::uint8_t spread = start;
    for (std::size_t i = 0; i < std::min<std::size_t>(channels.size(), 3); ++i) {
        const std::size_t c = channels[i];
        if (c >= 3) continue;
        const std::uint8_t here = maxima[c] > minima[c] ? static_cast<std::uint8_t>(maxima[c] - minima[c]) : 0;
        spread = std::max(spread, here);
    }
    return spread;
}

}  // namespace vantoril::base
