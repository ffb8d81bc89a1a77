// The tasks pass: cancelled-task entries, blocked work and the task items
// that need the manager.
#include <optional>
#include <string>

#include "manager/control_center/projection_shapes.h"
#include "manager/control_center/sections.h"

namespace vantoril::manager::control_center {

using json::Array;
using json::Object;
using json::Value;

namespace {

// A null pointer means no cancellation was recorded and gives a null value, so
// cancelled_task_entry has the same keys for recorded and legacy cancellations.
Value copied_cancellation_field(const Value* cancellation, std::string_view key) {
    return cancellation != nullptr ? copied(*cancellation, key) : Value();
}

// A task item: the common keys plus the kind's own.
Value task_item(const Value& task, std::uint64_t id, const char* kind, const char* severity, const char* reason,
                const char* action, std::vector<Object::Entry> extra = {}) {
    std::vector<Object::Entry> entries = {
        {"action", Value(action)},
        {"action_required_at_ms", Value()},
        {"age_ms", Value()},
        {"follow_up", make_section_read_hint("tasks", id)},
        {"kind", Value(kind)},
        {"reason", Value(reason)},
        {"severity", Value(severity)},
        {"subject_id", Value(id)},
        {"subject_revision", copied(task, "revision")},
        {"subject_type", Value("task")},
    };
    for (auto& e : extra) entries.push_back(std::move(e));
    return make_object(std::move(entries));
}

// These states need a decision before the dependent task can go on, whereas a queued or running
// dependency may still finish. "missing" is what run_task_pass assigns when no record has the
// dependency's id or the record's state is not a text.
bool bad_dependency_state(std::string_view state) {
    return state == "failed" || state == "cancelled" || state == "uncertain" || state == "missing";
}

// The states in which an absent or inactive assignee is reported. A task in awaiting_review,
// uncertain or a finished state gets no assignee item, whatever its agent record says.
bool assignee_checked_state(std::string_view state) {
    return state == "queued" || state == "running" || state == "blocked" || state == "cancelling" ||
           state == "changes_requested";
}

}  // namespace

Value cancelled_task_entry(const Value& task) {
    const std::uint64_t id = id_or_zero(task, "id");
    const Value* cancellation = task.find("cancellation");
    const bool recorded = cancellation != nullptr && !cancellation->is_null();
    // A stored JSON null counts as no cancellation, so the pointer is cleared and the fields below
    // come out null with the legacy wording.
    if (!recorded) cancellation = nullptr;
    return make_object({
        {"actor", copied_cancellation_field(cancellation, "actor")},
        {"completed_at", copied_cancellation_field(cancellation, "completed_at")},
        {"delivery_id", copied_cancellation_field(cancellation, "delivery_id")},
        {"detail", Value(recorded ? "Required cancellation rationale is durable on the task record."
                                  : "Legacy cancellation: rationale unavailable; no reason is fabricated.")},
        {"follow_up", make_section_read_hint("tasks", id)},
        {"id", Value(id)},
        {"prior_state", copied_cancellation_field(cancellation, "prior_state")},
        {"quality", Value(recorded ? "recorded" : "legacy_missing_rationale")},
        {"reason", copied_cancellation_field(cancellation, "reason")},
        {"recorded_at", copied_cancellation_field(cancellation, "recorded_at")},
    });
}

namespace {

struct Dependency {
    std::uint64_t id;
    std::string_view state;
};

// The facts of one blocked task, gathered once by run_task_pass and turned into an entry by build
// for whichever budget is asked for. The task pointer and the state views refer to the records
// read by the pass, so those records must outlive the blocker; the reason is an owned string.
struct Blocker {
    const Value* task;
    std::uint64_t id;
    std::string_view state;
    std::vector<Dependency> not_done;
    std::string reason;
    const char* severity;
    const char* action;

    Value build(const ProjectionBudget& budget) const {
        Array dependencies;
        // Builds no more entries than the budget shows but passes the full count on. With 7
        // unfinished dependencies and a detail_limit of 3, three entries are made and the list is
        // still told of 7.
        for (std::size_t i = 0; i < not_done.size() && i < budget.detail_limit; ++i)
            dependencies.push_back(make_object({{"follow_up", make_section_read_hint("tasks", not_done[i].id)},
                                                {"id", Value(not_done[i].id)},
                                                {"state", Value(not_done[i].state)}}));
        std::vector<Object::Entry> entries = {
            {"action", Value(action)},
            {"action_required_at_ms", Value()},
            {"age_ms", Value()},
            {"blocking_dependencies", make_bounded_list(std::move(dependencies), not_done.size(), budget.detail_limit,
                                                        make_section_read_hint("tasks", id))},
            {"follow_up", make_section_read_hint("tasks", id)},
            {"kind", Value("task_blocker")},
            {"owner_agent_id", copied(*task, "assignee_id")},
            {"reason", Value(reason)},
            {"severity", Value(severity)},
            {"state", Value(state)},
            {"subject_id", Value(id)},
            {"subject_revision", copied(*task, "revision")},
            {"subject_type", Value("task")},
        };
        // Without display text the title key is absent; with it, a task that has no text title
        // gets an empty string.
        if (budget.include_display_text) {
            json::TextRef title = member_text(*task, "title");
            entries.emplace_back("title", Value(title ? truncate_utf8_owned(*title, kDisplayTextBytes) : std::string()));
        }
        return make_object(std::move(entries));
    }
};

// A needs_me task item built on demand.
PendingItem task_pending(const Value& task, std::uint64_t id, const char* kind, const char* severity, const char* reason,
                         const char* action, std::optional<std::uint64_t> secondary = std::nullopt) {
    // The sort members are made now and the entry itself is left to the lambda. The lambda holds
    // the task by reference and the texts as bare pointers, so the task record must stay in place
    // until the item is built, and the texts must be literals or live as long. budget_dependent
    // stays false because the budget is ignored.
    return {attention_order_members(severity, kind, Value(id), secondary),
            [&task, id, kind, severity, reason, action, secondary](const ProjectionBudget&) {
                std::vector<Object::Entry> extra;
                if (secondary) extra.emplace_back("secondary_id", Value(*secondary));
                // Compared as a string_view because == on two char pointers would compare
                // addresses, not text.
                if (std::string_view(kind) == "review_required") {
                    extra.emplace_back("assigned_reviewer_id", copied(task, "reviewer_id"));
                    extra.emplace_back("result_provenance", project_result_provenance(task));
                }
                return task_item(task, id, kind, severity, reason, action, std::move(extra));
            }};
}

}  // namespace

// Makes one pass over the tasks after indexing their states, and sorts nothing but the cancelled
// list; blockers and needs_me are left in record order for sort_pending_items. One task can add
// several items: a changes_requested task with an absent assignee and a failed dependency adds one
// blocker and three needs_me items.
TaskPass run_task_pass(const std::vector<RecordFacts>& tasks, const RecordIndex& agents,
                       std::vector<PendingItem>& needs_me) {
    // Task id to the state of the later record with that id; a state that is not
    // a text reads "missing" for dependencies.
    std::unordered_map<std::uint64_t, std::string_view> states;
    states.reserve(tasks.size());
    // The index must be complete before the main loop, since a task may depend on one that comes
    // later in the array. Records without an id are left out, or they would all share the key 0.
    for (const RecordFacts& f : tasks)
        if (member_id(*f.record, "id"))
            states[f.id] = member_text(*f.record, "state") ? f.state : std::string_view("missing");
    TaskPass pass;
    std::vector<std::pair<std::uint64_t, const Value*>> cancelled;
    for (const RecordFacts& facts : tasks) {
        const Value& task = *facts.record;
        const std::uint64_t id = facts.id;
        const std::string_view state = facts.state;

        if (state == "cancelled") cancelled.emplace_back(id, &task);

        const auto assignee = facts.owner;
        const Value* assignee_record = nullptr;
        // Both counts cover tasks in every state, so missing_assignee_record_count can be higher
        // than the number of missing_assignee_record items, which are limited to the states
        // checked further down.
        if (assignee) {
            ++pass.assigned_task_count;
            if (auto found = agents.find(*assignee); found != agents.end()) assignee_record = found->second;
            else ++pass.missing_assignee_record_count;
        }

        Blocker blocker{&task, id, state, {}, {}, "medium", nullptr};
        std::string not_done_text;
        bool bad = false;
        static const Array kNone;
        for (const Value& dependency : facts.dependencies ? *facts.dependencies : kNone) {
            const auto dependency_id = read_id(&dependency);
            // An element that is not a valid id is passed over: it neither blocks the task nor
            // counts as a missing dependency.
            if (!dependency_id) continue;
            std::string_view dependency_state = "missing";
            if (auto found = states.find(*dependency_id); found != states.end()) dependency_state = found->second;
            if (dependency_state == "done") continue;
            // Recorded even after the text below stops growing, because build needs the full
            // count.
            blocker.not_done.push_back({*dependency_id, dependency_state});
            // The reason is cut to 160 bytes, so a longer list adds nothing to it.
            if (not_done_text.size() <= kReasonTextBytes) {
                // The length is tested before appending, so the text may run past the limit by one
                // item; truncate_utf8_owned makes the final cut. Dependencies 4 (failed) and 9
                // (queued) give "4 (failed), 9 (queued)" and set bad through the first.
                if (!not_done_text.empty()) not_done_text += ", ";
                not_done_text += std::to_string(*dependency_id);
                not_done_text += " (";
                not_done_text += dependency_state;
                not_done_text += ")";
            }
            if (bad_dependency_state(dependency_state)) bad = true;
        }

        // An unfinished dependency is enough on its own, whatever the task's state, and its reason
        // takes precedence over the one for the state. The last branch can therefore be reached
        // only by an uncertain task.
        if (state == "blocked" || state == "failed" || state == "uncertain" || !blocker.not_done.empty()) {
            std::string reason;
            if (!blocker.not_done.empty()) reason = "Dependencies are not done: " + not_done_text;
            else if (state == "blocked") reason = "Task is marked blocked, but legacy data stores no structured blocker rationale.";
            else if (state == "failed") reason = "Task is marked failed, but legacy data stores no structured failure rationale.";
            else reason = "Task outcome is uncertain; possible effects must be reconciled before retry.";
            blocker.reason = truncate_utf8_owned(reason, kReasonTextBytes);
            blocker.action = "Inspect the exact task record and decide whether to unblock, revise, retry, or cancel.";
            // The first match decides, so a bad dependency outranks the task's own state. A failed
            // task with a merely queued dependency becomes "high" and keeps the general action; a
            // blocked one stays "medium".
            if (bad) {
                blocker.severity = "critical";
                blocker.action = "Resolve or replace the failed, cancelled, uncertain, or missing dependency before dispatch.";
            } else if (state == "uncertain") {
                blocker.severity = "critical";
                blocker.action = "Reconcile possible side effects before retry, cancellation, or reassignment.";
            } else if (state == "failed") {
                blocker.severity = "high";
            }
            // The order members must be made before the blocker is moved into the lambda. The true
            // flag marks the entry as varying with the budget, through its dependency list and
            // title.
            Value order = attention_order_members(blocker.severity, "task_blocker", Value(id));
            pass.blockers.push_back({std::move(order), [b = std::move(blocker)](const ProjectionBudget& budget) { return b.build(budget); },
                                     true});
        }

        // These three states exclude each other, but the assignee and dependency checks after them
        // run independently. An uncertain task appears both here and among the blockers.
        if (state == "awaiting_review") {
            const bool attested = member_flag(project_result_provenance(task), "attested_submission");
            needs_me.push_back(task_pending(
                task, id, "review_required", "high",
                attested ? "An assignee-submitted result awaits review; authorship is attested but claims and evidence "
                           "remain unverified."
                         : "Non-submitted session narration or a legacy result of unknown origin awaits review; do not "
                           "treat it as an assignee submission.",
                attested ? "Inspect the submitted result and accept or request changes."
                         : "Inspect the preserved narration and provenance, then explicitly decide whether to accept it "
                           "or request a new attested attempt."));
        } else if (state == "changes_requested") {
            needs_me.push_back(task_pending(
                task, id, "changes_requested", "medium",
                "Review requested changes; the task requires an explicit next assignment or lifecycle decision.",
                "Inspect the task and preserved review feedback before reassigning."));
        } else if (state == "uncertain") {
            needs_me.push_back(task_pending(task, id, "uncertain_task", "critical",
                                            "The task may have produced side effects, and legacy data cannot resolve "
                                            "the outcome.",
                                            "Reconcile the task and delivery before any retry."));
        }

        if (assignee && assignee_checked_state(state)) {
            if (assignee_record == nullptr) {
                needs_me.push_back(task_pending(
                    task, id, "missing_assignee_record", "critical",
                    "Task names an assignee that is absent from this workspace's legacy agent records.",
                    "Inspect and reconcile the task assignment; do not assume the worker session exists.", *assignee));
            } else if (!member_flag(*assignee_record, "active")) {
                // The assignee id goes along as the secondary id, which joins the sort members and
                // is shown in the entry.
                needs_me.push_back(task_pending(
                    task, id, "inactive_assignee", "high",
                    "The task is nonterminal but its assignee has legacy active=false; stopped versus session-lost is "
                    "unknown.",
                    "Inspect the task, agent, and deliveries before deciding whether to cancel or reassign.", *assignee));
            }
        }

        // Uses the flag from the dependency loop, so several bad dependencies still give a single
        // item.
        if (bad)
            needs_me.push_back(task_pending(
                task, id, "dependency_requires_decision", "critical",
                "At least one dependency is cancelled, failed, uncertain, or missing.",
                "Resolve the dependency chain explicitly; do not treat cancellation or failure as completion."));
    }
    // Compares ids alone, so tasks sharing an id, including those read as 0 for lack of one, keep
    // their record order.
    std::stable_sort(cancelled.begin(), cancelled.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& c : cancelled) pass.cancelled.push_back(c.second);
    return pass;
}

}  // namespace vantoril::manager::control_center
