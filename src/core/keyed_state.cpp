/*
 * Expiry tests for kept document snapshots and item sizes.
 */
#include "core/keyed_state.h"

#include <algorithm>
#include <cmath>

namespace vantoril::window {

bool document_snapshot_expired(std::uint64_t stamp_ms, std::uint64_t now_ms) {
    // A stamp ahead of the clock gives age 0, not a wrapped huge one.
    std::uint64_t age = now_ms > stamp_ms ? now_ms - stamp_ms : 0;
    return age > 59999;
}

// Negating the comparison also forgets a NaN size.
bool item_size_forgotten(bool laid_out, float size) { return !laid_out && !(size > 0.001f); }

}  // namespace vantoril::window
