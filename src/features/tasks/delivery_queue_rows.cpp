/*
 * Turns one delivery record into the text, error and optional repair button that a list draws. The
 * agent's name comes from the manager snapshot, and the delivery's state picks the repair: an
 * explicit retry for an uncertain one, a removal for a queued one, no button otherwise. Nothing is
 * changed here; the button carries a ready request for the caller to run on a click.
 */
#include "features/tasks/delivery_queue_rows.h"

#include <fmt/format.h>

#include "base/text.h"

namespace vantoril::window {

using manager::DeliveryKind;
using manager::DeliveryState;

std::string_view delivery_kind_name(DeliveryKind kind) {
    switch (kind) {
        case DeliveryKind::UserInstruction: return "UserInstruction";
        case DeliveryKind::Assignment: return "Assignment";
        case DeliveryKind::Message: return "Message";
        case DeliveryKind::Control: return "Control";
        case DeliveryKind::Review: return "Review";
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return "UserInstruction";
}

std::string_view delivery_state_name(DeliveryState state) {
    switch (state) {
        case DeliveryState::Queued: return "Queued";
        case DeliveryState::Dispatching: return "Dispatching";
        case DeliveryState::Sent: return "Sent";
        case DeliveryState::Accepted: return "Accepted";
        case DeliveryState::Finished: return "Finished";
        case DeliveryState::Failed: return "Failed";
        case DeliveryState::Cancelled: return "Cancelled";
        case DeliveryState::Uncertain: return "Uncertain";
        case DeliveryState::Cancelling: return "Cancelling";
    }
    return "Queued";
}

DeliveryRow delivery_queue_row(const manager::Delivery& d, std::uint64_t workspace_id,
                               const manager::ManagerSnapshot& state, std::string_view rationale) {
    // The placeholder stays both when the id is unknown and when the agent belongs to another
    // workspace.
    std::string_view agent = kUnavailableAgent;
    for (const manager::AgentRecord& a : state.agents)
        if (a.id == d.target_agent_id) {
            if (a.workspace_id == workspace_id) agent = a.display_name;
            break;
        }
    DeliveryRow row;
    row.label = fmt::format("{} \u00B7 {} \u00B7 {}", agent, delivery_kind_name(d.kind), delivery_state_name(d.state));
    row.error = d.last_error;
    using Delivery = workspace_net::Action::Delivery;
    if (d.state == DeliveryState::Uncertain) {
        row.button = DeliveryRowButton{kExplicitRetry, true, std::nullopt,
                                       workspace_net::Action{Delivery{d.id, DeliveryState::Uncertain, std::nullopt,
                                                                      true, std::string()}}};
    } else if (d.state == DeliveryState::Queued) {
        // Stays empty when the delivery has no task or the task is no longer in the snapshot.
        std::optional<std::uint64_t> revision;
        if (d.task_id)
            for (const manager::ManagedTask& t : state.tasks)
                if (t.id == *d.task_id) revision = t.revision;
        // Only an assignment needs a reason: a queued message can be removed with a blank
        // rationale, while an assignment's button is then disabled and explains itself on hover.
        const bool enabled = d.kind != DeliveryKind::Assignment || !base::is_blank(rationale);
        row.button = DeliveryRowButton{
            kRemoveQueued, enabled, enabled ? std::nullopt : std::optional(kRemoveNeedsReason),
            workspace_net::Action{Delivery{d.id, DeliveryState::Queued, revision, false, std::string(rationale)}}};
    }
    return row;
}

}  // namespace vantoril::window
