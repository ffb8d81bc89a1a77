#pragma once
// Peer inbox batches: the end of the turn that carried them.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "json/value.h"
#include "base/result.h"

#include "manager/manager_records.h"

namespace vantoril::manager {

inline constexpr std::size_t kInboxBatchLimit = 65536;

bool has_active_inbox_turn(const ManagerSnapshot& state, std::uint64_t agent_id, std::string_view session_id,
                           std::string_view call_id);
// Takes the eligible queued messages (at most 64 KiB of their records) into a
// batch of the running turn; false when none was needed.
Result<bool> open_inbox_batch(ManagerSnapshot& state, std::uint64_t agent_id, std::string_view session_id,
                              std::string_view call_id);
// One object per delivery id, in order, from the first delivery with that id
// (an id without one is skipped): correlation_id, delivery_id,
// reply_to_delivery_id, sender (the sending agent's display name, else null)
// and text.
json::Array build_inbox_message_objects(std::span<const std::uint64_t> messages, const ManagerSnapshot& state);
// The object the tool layer attaches to its response, or none without a batch.
std::optional<json::Value> build_inbox_response(const ManagerSnapshot& state, std::uint64_t agent_id,
                                                std::string_view session_id, std::string_view call_id);
void confirm_inbox_handoff(ManagerSnapshot& state, std::uint64_t agent_id, std::string_view session_id,
                           std::string_view call_id, bool handed);

// Settles the messages of every batch of turn delivery `turn` (handed off:
// `final_state`; otherwise uncertain) and removes those batches.
void finish_inbox_turn(ManagerSnapshot& state, std::uint64_t turn, DeliveryState final_state);

}  // namespace vantoril::manager
