#include "manager/manager_inbox.h"

#include <algorithm>

#include "manager/manager_deliveries.h"

namespace vantoril::manager {

void finish_inbox_turn(ManagerSnapshot& state, std::uint64_t turn, DeliveryState final_state) {
    for (const PeerInboxBatch& batch : state.peer_inboxes) {
        if (batch.turn != turn) continue;
        for (std::uint64_t id : batch.messages) {
            Delivery* d = find_delivery(state, id);
            if (!d || is_settled_delivery_state(d->state)) continue;
            if (batch.handed_off) {
                d->state = final_state;
            } else {
                d->state = DeliveryState::Uncertain;
                d->last_error = "Turn ended before inbox handoff was confirmed";
            }
        }
    }
    std::erase_if(state.peer_inboxes, [&](const PeerInboxBatch& b) { return b.turn == turn; });
}

}  // namespace vantoril::manager
