/*
 * Bounds the stored delivery history in two steps: settled payloads beyond a byte budget are
 * replaced by a short note, then whole records beyond a count limit are erased. Unsettled
 * deliveries are left alone by both steps. Uncertain ones may lose their payload but keep their
 * record.
 */
#include "manager/delivery_payloads.h"

#include <algorithm>

#include "base/digests.h"

namespace vantoril::manager {
namespace {

constexpr std::string_view kNotePrefix = "[delivery payload evicted;";

bool settled(DeliveryState s) {
    return s == DeliveryState::Finished || s == DeliveryState::Failed || s == DeliveryState::Cancelled ||
           s == DeliveryState::Uncertain;
}

bool droppable(DeliveryState s) {
    return s == DeliveryState::Finished || s == DeliveryState::Failed || s == DeliveryState::Cancelled;
}

bool named_by_inbox(const ManagerSnapshot& state, std::uint64_t id) {
    return std::any_of(state.peer_inboxes.begin(), state.peer_inboxes.end(), [&](const PeerInboxBatch& b) {
        return b.turn == id || std::find(b.messages.begin(), b.messages.end(), id) != b.messages.end();
    });
}

}  // namespace

std::string eviction_note(std::string_view payload) {
    return std::string(kNotePrefix) + " original_bytes=" + std::to_string(payload.size()) +
           " digest=" + base::fnv1a_hex_digest(payload) + "]";
}

void evict_delivery_payloads(ManagerSnapshot& state) {
    std::uint64_t kept = 0;
    for (std::size_t i = state.deliveries.size(); i-- > 0;) {
        const Delivery& d = state.deliveries[i];
        if (!settled(d.state)) continue;
        // Without this, a note would be counted as payload and could be replaced by a note about
        // itself.
        if (d.payload.starts_with(kNotePrefix)) continue;
        std::uint64_t n = d.payload.size();
        // Walking from the end favours later entries. With a budget of 100 and sizes 60, 50, 30
        // from the end, 50 is evicted and 30 still fits.
        if (kept + n <= kPayloadBudget)
            kept += n;
        else
            state.deliveries.edit(i).payload = eviction_note(d.payload);
    }
    while (state.deliveries.size() > kDeliveryHistoryLimit) {
        auto oldest = std::find_if(state.deliveries.begin(), state.deliveries.end(), [&](const Delivery& d) {
            return droppable(d.state) && !named_by_inbox(state, d.id);
        });
        // The list may stay over the limit when nothing can be dropped.
        if (oldest == state.deliveries.end()) break;
        const auto at = static_cast<std::size_t>(oldest - state.deliveries.begin());
        state.deliveries.erase_where([&](std::size_t i) { return i == at; });
    }
}

}  // namespace vantoril::manager
