/*
 * Opens a manager's control turn and later applies the decision made for it.
 * begin_manager_control_turn checks the run state, waiting events and turn budgets, then writes a
 * fresh decision id into the role; apply_manager_decision runs the commands that arrive under that
 * id and clears it, which makes room for the next turn. Outcomes kept in the snapshot let the same
 * decision come back later and get its earlier answer without running again.
 * release_stale_active_decision frees a role whose decision id is no longer carried by an open
 * control delivery.
 */
#include "manager/manager_control.h"

#include <algorithm>

#include "json/text_reader.h"
#include "manager/manager_audit.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_roles.h"

namespace vantoril::manager {
namespace {


// Works directly on `state` and can fail after some commands have run, so it must be called
// through apply_manager_decision, which puts the old snapshot back.
Result<AppliedDecision> apply_decision(ManagerSnapshot& state, std::uint64_t manager_id, const ControlDecision& d,
                                       const ManagerOperations& operations,
                                       const ManagerNeighbourChecks& neighbours) {
    ManagerRecord* role = role_of(state, manager_id);
    if (!role) return fail("Manager role not found");
    if (d.role_revision != role->role_revision) return fail("Decision is stale or not the active manager control turn");
    AppliedDecision result;
    result.next = d.next;
    auto stored = [&](const std::string& command_id) -> const CommandOutcome* {
        for (const CommandOutcome& o : state.outcomes)
            if (o.manager_id == manager_id && o.decision_id == d.decision_id && o.command_id == command_id) return &o;
        return nullptr;
    };
    // An id other than the active one is accepted solely as an exact repeat: as many stored
    // outcomes as commands, each command matched by id and canonical payload. Three commands
    // against two stored outcomes are refused. This path leaves the snapshot alone and returns no
    // effects, so follow-ups are not handed out twice.
    if (role->active_decision_id != d.decision_id) {
        std::vector<CommandOutcome> replay;
        for (const CommandOutcome& o : state.outcomes)
            if (o.manager_id == manager_id && o.decision_id == d.decision_id) replay.push_back(o);
        if (replay.empty() || replay.size() != d.commands.size())
            return fail("Decision is not active and has no complete replay record");
        for (const DecisionCommand& c : d.commands) {
            const std::string payload = canonical_payload(c.command);
            const bool same = std::any_of(replay.begin(), replay.end(), [&](const CommandOutcome& o) {
                return o.command_id == c.id && o.canonical_payload == payload;
            });
            if (!same) return fail("Conflicting command replay for the same decision identity");
        }
        result.outcomes = std::move(replay);
        return result;
    }
    // Bounds are checked for the whole list before the first command runs. A command out of bounds
    // therefore fails the decision, whereas one refused while running becomes an outcome.
    for (const DecisionCommand& c : d.commands) VANTORIL_TRY(check_manager_command_bounds(c.command, neighbours));
    for (const DecisionCommand& c : d.commands) {
        const std::string payload = canonical_payload(c.command);
        // A command id already stored under this decision is answered from its record and adds no
        // follow-up. The same id with another payload fails the whole decision.
        if (const CommandOutcome* before = stored(c.id)) {
            if (before->canonical_payload != payload)
                return fail("Conflicting command replay for the same decision identity");
            result.outcomes.push_back(*before);
            continue;
        }
        CommandOutcome outcome{manager_id, d.decision_id, c.id, payload, false, ""};
        auto applied = apply_manager_command_transaction(state, manager_id, c.command, operations, neighbours);
        if (applied) {
            outcome.success = true;
            outcome.message = applied->message;
            if (applied->follow_up) result.effects.push_back(*applied->follow_up);
        } else {
            // A refusal is recorded with its error text and the loop goes on, so later commands
            // still run.
            outcome.message = applied.error();
        }
        append_command_outcome(state, outcome);
        result.outcomes.push_back(std::move(outcome));
    }
    append_audit_record(state, "manager " + std::to_string(manager_id), "manager_decision", d.summary);
    // The commands had the whole snapshot to change, so the pointer taken at the top is not relied
    // on here.
    role = role_of(state, manager_id);
    if (!role) return fail("Manager role not found");
    role->active_decision_id.reset();
    // A decision without commands leaves the no-progress count as it was; a single success among
    // several refusals sets it to zero.
    if (!result.outcomes.empty()) {
        const bool progressed = std::any_of(result.outcomes.begin(), result.outcomes.end(),
                                            [](const CommandOutcome& o) { return o.success; });
        if (progressed) {
            role->no_progress_count = 0;
        } else {
            // Tested on the value before the increment: 0 becomes 1, 1 becomes 2, and 2 becomes 3
            // and stops the manager, so the third fruitless decision in a row asks for attention.
            // The count stays at 255 instead of wrapping to 0.
            const std::uint8_t before = role->no_progress_count;
            if (before < 255) role->no_progress_count = static_cast<std::uint8_t>(before + 1);
            if (before >= 2) role->state = ManagerRunState::NeedsAttention;
        }
    }
    VANTORIL_TRY(validate_manager_snapshot(state, neighbours));
    return result;
}

// The decision id a control payload carries on its first JSON line.
bool carries_decision(const std::string& payload, const std::string& decision_id) {
    // Lines that do not start with '{' are skipped, and a trailing carriage return is cut off. The
    // first line that does start with '{' settles the answer: if it does not parse or has no
    // string id, the result is false and later lines are not read.
    std::size_t at = 0;
    while (at <= payload.size()) {
        std::size_t end = payload.find('\n', at);
        if (end == std::string::npos) end = payload.size();
        std::string_view line(payload.data() + at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() == '{') {
            auto value = json::parse(line);
            if (!value) return false;
            const json::Value* id = value->find("decision_id");
            return id && id->is_string() && id->as_string() == decision_id;
        }
        if (end == payload.size()) break;
        at = end + 1;
    }
    return false;
}

}  // namespace

Result<std::optional<ControlTurn>> begin_manager_control_turn(ManagerSnapshot& state, std::uint64_t manager_id,
                                                      std::uint64_t minute, std::int64_t day) {
    ManagerRecord* role = role_of(state, manager_id);
    if (!role) return fail("Manager role not found");
    // Takes at most eight unacknowledged events in queue order. They are copied and stay
    // unacknowledged here; the rest wait for a later turn.
    std::vector<PendingManagerEvent> events;
    for (const PendingManagerEvent& e : state.pending_events)
        if (e.manager_id == manager_id && !e.acknowledged && events.size() < kControlTurnEvents) events.push_back(e);
    if (role->state != ManagerRunState::Running || role->active_decision_id || events.empty())
        return std::optional<ControlTurn>{};
    // The counters belong to the stored minute and day, so they are reset before the limits are
    // tested. Otherwise a count filled in minute 7 would still refuse a turn in minute 8.
    if (role->minute_bucket != minute) {
        role->minute_bucket = minute;
        role->turns_this_minute = 0;
    }
    if (role->utc_day != day) {
        role->utc_day = day;
        role->turns_today = 0;
    }
    const ManagerPolicy& policy = role->policy;
    // A full minute merely yields no turn, because the next minute clears it. A spent run or daily
    // budget stops the manager and returns an error, and that state change must survive the error,
    // so a caller should not roll it back.
    if (role->turns_this_minute >= policy.max_turns_per_minute) return std::optional<ControlTurn>{};
    if (role->turns_this_run >= policy.max_turns_per_run ||
        (policy.mode == ManagerMode::AlwaysAvailable && role->turns_today >= policy.daily_turn_allowance)) {
        role->state = ManagerRunState::NeedsAttention;
        return fail(std::string(kTurnBudgetReached));
    }
    const std::string decision_id = "decision-" + std::to_string(allocate_id(state));
    // Fetched again because allocate_id was given the whole state.
    role = role_of(state, manager_id);
    role->active_decision_id = decision_id;
    role->repair_used = false;
    role->turns_this_run = saturating_next(role->turns_this_run);
    role->turns_this_minute = saturating_next(role->turns_this_minute);
    // Charged in every mode; only the always-available mode is held to it.
    role->turns_today = saturating_next(role->turns_today);
    return std::optional<ControlTurn>{ControlTurn{decision_id, std::move(events)}};
}

Result<AppliedDecision> apply_manager_decision(ManagerSnapshot& state, std::uint64_t manager_id,
                                               const ControlDecision& decision, const ManagerOperations& operations,
                                               const ManagerNeighbourChecks& neighbours) {
    // The whole snapshot is copied first, so a failure in the final validation also undoes
    // commands that had already succeeded.
    ManagerSnapshot backup = state;
    auto result = apply_decision(state, manager_id, decision, operations, neighbours);
    if (!result) state = std::move(backup);
    return result;
}

bool release_stale_active_decision(ManagerSnapshot& state, std::uint64_t manager_id) {
    ManagerRecord* role = role_of(state, manager_id);
    if (!role || !role->active_decision_id) return false;
    // False means nothing was cleared: the role is missing, it has no active decision, or an open
    // control delivery still names it.
    for (const Delivery& d : state.deliveries)
        if (d.target_agent_id == manager_id && d.kind == DeliveryKind::Control && is_open_delivery_state(d.state) &&
            carries_decision(d.payload, *role->active_decision_id))
            return false;
    role->active_decision_id.reset();
    return true;
}

}  // namespace vantoril::manager
