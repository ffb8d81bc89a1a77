#pragma once
// Per-item steps of list operations whose loops live elsewhere: the host's
// idle document view to close.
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

}  // namespace vantoril::window
