#include "core/selection_steps.h"

#include <algorithm>

namespace vantoril::window {

std::optional<CacheKey> pick_unreferenced_cache_entry(const std::map<CacheKey, std::uint64_t>& stamps,
                                                      std::span<const CacheRowRef> rows) {
    std::optional<CacheKey> kept;
    std::uint64_t kept_stamp = 0;
    for (const auto& [key, stamp] : stamps) {
        const bool referenced = std::any_of(rows.begin(), rows.end(),
                                            [&, &key = key](const CacheRowRef& r) { return r.marked && r.key == key; });
        if (referenced) continue;
        if (!kept || stamp < kept_stamp) {
            kept = key;
            kept_stamp = stamp;
        }
    }
    return kept;
}

std::uint8_t max_channel_spread(const std::array<std::uint8_t, 3>& maxima, const std::array<std::uint8_t, 3>& minima,
                                std::span<const std::size_t> channels, std::uint8_t start) {
    std::uint8_t out = start;
    for (std::size_t i = 0; i < channels.size() && i < 3; ++i) {
        const std::size_t c = channels[i];
        if (c >= 3) continue;
        const std::uint8_t spread = minima[c] > maxima[c] ? 0 : static_cast<std::uint8_t>(maxima[c] - minima[c]);
        out = std::max(out, spread);
    }
    return out;
}

}  // namespace vantoril::window
