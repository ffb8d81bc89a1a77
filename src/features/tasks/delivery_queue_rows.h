#pragma once
// One row of the managers section's delivery list, with its two repairs
// (remove a queued delivery, retry an uncertain one explicitly).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "manager/manager_records.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::window {

// "UserInstruction", "Assignment", ...; "Queued", ... "Cancelling".
std::string_view delivery_kind_name(manager::DeliveryKind kind);
std::string_view delivery_state_name(manager::DeliveryState state);

inline constexpr std::string_view kUnavailableAgent = "Unavailable agent";
inline constexpr std::string_view kExplicitRetry = "Explicit retry (may repeat work)";
inline constexpr std::string_view kRemoveQueued = "Remove queued";
inline constexpr std::string_view kRemoveNeedsReason = "Enter a required cancellation reason above.";
inline constexpr std::string_view kCancellationRationaleHint =
    "Cancellation rationale (required to remove a queued assignment)";

struct DeliveryRowButton {
    std::string_view label;
    bool enabled = true;
    std::optional<std::string_view> disabled_hover;
    workspace_net::Action action;  // what a click executes
};

struct DeliveryRow {
    std::string label;  // "{agent} · {kind} · {state}"
    std::optional<std::string> error;
    std::optional<DeliveryRowButton> button;
};

DeliveryRow delivery_queue_row(const manager::Delivery& delivery, std::uint64_t workspace_id,
                               const manager::ManagerSnapshot& state, std::string_view rationale);

}  // namespace vantoril::window
