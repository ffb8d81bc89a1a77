/*
 * Age and size tests that decide, one entry at a time, what the pruning templates remove.
 */
#include "base/keyed_pruning.h"

namespace vantoril::base {

bool document_snapshot_expired(std::uint64_t stamp_ms, std::uint64_t now_ms) {
    const std::uint64_t age = now_ms > stamp_ms ? now_ms - stamp_ms : 0;
    return age > 59999;
}

bool document_source_idle_expired(std::uint64_t last_use_ms, std::uint64_t now_ms) {
    const std::uint64_t idle_seconds = (now_ms > last_use_ms ? now_ms - last_use_ms : 0) / 1000;
    return idle_seconds > 119;
}

// Negated so that NaN, which compares false, is forgotten too.
bool item_size_forgotten(bool laid_out, float size) { return !laid_out && !(size > 0.001f); }

}  // namespace vantoril::base
