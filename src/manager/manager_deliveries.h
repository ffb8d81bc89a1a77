#pragma once
// The delivery queue's shared services: the covering manager of a room and the
// trigger raised when a delivery failed or became uncertain.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "manager/manager_records.h"
#include "base/result.h"

namespace vantoril::manager {

// The role whose group scope is the room, else the one whose scope is the workspace.
const ManagerRecord* covering_manager(const ManagerSnapshot& state, std::uint64_t workspace_id, std::uint64_t group_id);

bool is_open_delivery_state(DeliveryState state);
bool is_settled_delivery_state(DeliveryState state);  // finished, failed, cancelled or uncertain

// The delivery to change (its chunk made the state's own), or null.
Delivery* find_delivery(ManagerSnapshot& state, std::uint64_t delivery_id);
const Delivery* find_delivery(const ManagerSnapshot& state, std::uint64_t delivery_id);

inline constexpr std::size_t kDeliveryPayloadLimit = 65536;
inline constexpr std::size_t kWorkspaceOpenLimit = 256;

// Appends a queued delivery to a workspace agent and refreshes its status.
// Eviction and the removal of one terminal delivery stay even when a later
// check refuses; callers wanting all-or-nothing run it in a transaction.
Result<std::uint64_t> queue_delivery(ManagerSnapshot& state, std::uint64_t workspace_id, std::uint64_t target_agent_id,
                                     std::optional<std::uint64_t> task_id, std::uint32_t task_attempt,
                                     DeliveryKind kind, std::string_view payload,
                                     std::optional<std::uint64_t> retry_of);
Result<void> mark_delivery_sent(ManagerSnapshot& state, std::uint64_t delivery_id,
                                std::optional<std::string> request_id);
// An unsent dispatch: uncertain when the send may have reached the session,
// else failed.
Result<void> fail_delivery_before_send(ManagerSnapshot& state, std::uint64_t delivery_id, std::string_view error,
                                      bool uncertain);
Result<void> mark_delivery_failed(ManagerSnapshot& state, std::uint64_t delivery_id, std::string_view error);
// A person's explicit retry of an uncertain delivery; the new delivery's id.
Result<std::uint64_t> retry_uncertain_delivery(ManagerSnapshot& state, std::uint64_t delivery_id);
void archive_completed_work(ManagerSnapshot& state, std::uint64_t workspace_id);

// The agent's next queued delivery: user instructions, then replies, then the
// rest, each in list order; deliveries held by a manager event are skipped.
std::optional<Delivery> peek_next_delivery_for_agent(const ManagerSnapshot& state, std::uint64_t agent_id);
// The same, claimed (now `dispatching`); none while a delivery is in flight.
std::optional<Delivery> take_next_delivery_for_agent(ManagerSnapshot& state, std::uint64_t agent_id);

// Tells the responsible manager that a `failed` or `uncertain` delivery needs a look.
Result<void> raise_delivery_failed_trigger(ManagerSnapshot& state, std::uint64_t delivery_id);

}  // namespace vantoril::manager
