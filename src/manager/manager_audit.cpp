/*
 * Hands out ids and audit sequences from counters held in the snapshot, appends to its bounded
 * logs, and condenses step journals into counts that can be written as JSON. Appending trims at
 * once, so neither log stays above its capacity after a call.
 */
#include "manager/manager_audit.h"

#include <algorithm>
#include <utility>

namespace vantoril::manager {

std::uint64_t allocate_id(ManagerSnapshot& state) {
    // A counter of 0 gives 1 and leaves 2, so 0 is never handed out as an id.
    std::uint64_t id = state.next_id == 0 ? 1 : state.next_id;
    state.next_id = saturating_next(id);
    return id;
}

std::string actor_audit_text(std::optional<std::uint64_t> actor) {
    if (!actor) return "User";
    return "Agent(AgentId(" + std::to_string(*actor) + "))";
}

void append_audit_record(ManagerSnapshot& state, std::string_view actor, std::string_view action,
                         std::string_view detail) {
    std::uint64_t sequence = state.next_audit_sequence == 0 ? 1 : state.next_audit_sequence;
    state.next_audit_sequence = saturating_next(sequence);
    state.audit.push_back(AuditRecord{sequence, std::string(actor), std::string(action), std::string(detail)});
    // Drops the whole excess from the front, where the oldest records are: 2001 records lose one,
    // and a loaded list that reaches 2005 loses five.
    if (state.audit.size() > kAuditCapacity)
        state.audit.erase(state.audit.begin(), state.audit.begin() + (state.audit.size() - kAuditCapacity));
}

void append_command_outcome(ManagerSnapshot& state, CommandOutcome outcome) {
    state.outcomes.push_back(std::move(outcome));
    if (state.outcomes.size() > kOutcomeCapacity) state.outcomes.erase_front(state.outcomes.size() - kOutcomeCapacity);
}

TaskStepSummary summarise_step_journal(const TaskStepJournal& journal) {
    TaskStepSummary summary;
    summary.attempt = journal.attempt;
    summary.claims_verified = journal.claims_verified;
    for (const TaskStep& step : journal.steps) {
        // Counted before the switch, so steps not started appear only in the total: five steps
        // with two done and one in progress leave two not started.
        ++summary.total;
        switch (step.state) {
            case TaskStepState::Done: ++summary.done; break;
            case TaskStepState::InProgress: ++summary.in_progress; break;
            case TaskStepState::Failed: ++summary.failed; break;
            case TaskStepState::Skipped: ++summary.skipped; break;
            case TaskStepState::NotStarted: break;
        }
        // Minimum and maximum are used because journal order need not follow time: changes at 300
        // and then 100 give first 100 and last 300. Steps without a time leave the range alone.
        if (step.changed_at_ms) {
            ++summary.timed;
            std::uint64_t t = *step.changed_at_ms;
            summary.first_changed_at_ms = summary.first_changed_at_ms ? std::min(*summary.first_changed_at_ms, t) : t;
            summary.last_changed_at_ms = summary.last_changed_at_ms ? std::max(*summary.last_changed_at_ms, t) : t;
        }
    }
    return summary;
}

std::optional<TaskStepSummary> task_step_summary(const ManagerSnapshot& state, std::uint64_t task_id) {
    const auto task = std::find_if(state.tasks.begin(), state.tasks.end(),
                                   [&](const ManagedTask& t) { return t.id == task_id; });
    if (task == state.tasks.end()) return std::nullopt;
    // Journals of earlier attempts are passed over, so a task on attempt 3 does not show progress
    // from attempt 2.
    for (const TaskStepJournal& journal : state.task_step_journals)
        if (journal.task_id == task_id && journal.attempt == task->attempt) return summarise_step_journal(journal);
    return std::nullopt;
}

json::Value write_task_step_summary_to_value(const TaskStepSummary& s) {
    // A missing time is written as null, so the key is present either way.
    auto optional = [](const std::optional<std::uint64_t>& v) { return v ? json::Value(*v) : json::Value(nullptr); };
    json::Object o;
    o.set("attempt", s.attempt);
    o.set("done", s.done);
    o.set("total", s.total);
    o.set("in_progress", s.in_progress);
    o.set("failed", s.failed);
    o.set("skipped", s.skipped);
    o.set("claims_verified", s.claims_verified);
    o.set("first_change_at_ms", optional(s.first_changed_at_ms));
    o.set("last_change_at_ms", optional(s.last_changed_at_ms));
    // The key differs from the member: this is the number of steps that carry a change time.
    o.set("reported_changes", s.timed);
    return json::Value(std::move(o));
}

bool agent_uses_native_tools(const ManagerSnapshot& state, std::uint64_t agent_id) {
    for (const AgentRecord& agent : state.agents) {
        if (agent.id != agent_id) continue;
        if (agent.provider == ProviderCli::Codex) return true;
        // A status that does not say counts as no native tools, as does an unknown agent below.
        return agent.status.native_tools.value_or(false);
    }
    return false;
}

}  // namespace vantoril::manager
