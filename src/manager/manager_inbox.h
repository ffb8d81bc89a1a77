#pragma once
// Peer inbox batches: the end of the turn that carried them.
#include <cstdint>

#include "manager/manager_records.h"

namespace vantoril::manager {

// Settles the messages of every batch of turn delivery `turn` (handed off:
// `final_state`; otherwise uncertain) and removes those batches.
void finish_inbox_turn(ManagerSnapshot& state, std::uint64_t turn, DeliveryState final_state);

}  // namespace vantoril::manager
