#include "core/keyed_state.h"

#include <algorithm>
#include <cmath>

namespace vantoril::window {

std::vector<std::pair<std::string, std::string>> prune_unqueued_prompt_trackers(
    std::map<std::string, std::string>& trackers, std::span<const PendingPromptStatus> pending) {
    return prune_entries(trackers, [&](const std::string& key, const std::string&) {
        return std::none_of(pending.begin(), pending.end(),
                            [&](const PendingPromptStatus& p) { return p.key == key && p.status == "queued"; });
    });
}

bool document_snapshot_expired(std::uint64_t stamp_ms, std::uint64_t now_ms) {
    std::uint64_t age = now_ms > stamp_ms ? now_ms - stamp_ms : 0;
    return age > 59999;
}

bool document_source_expired(std::chrono::steady_clock::time_point last_use, std::chrono::steady_clock::time_point now) {
    if (now <= last_use) return false;
    auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(now - last_use).count();
    return whole_seconds > 119;
}

bool item_size_forgotten(bool laid_out, float size) { return !laid_out && !(size > 0.001f); }

}  // namespace vantoril::window
