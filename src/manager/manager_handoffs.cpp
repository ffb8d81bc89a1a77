/*
 * Passes task results on to the next agent along the Handoff links of a workspace graph.
 * route_automatic_handoffs compares each task with the cursor stored in the snapshot's journal,
 * records new outcomes as waiting receipts, and then tries to dispatch a bounded number of them
 * through apply_handoff_route. A receipt ends as delivered, cancelled or escalated to a manager,
 * or keeps waiting while its destination or a manager is unavailable. handoffs_need_pass is the
 * read-only check that tells whether a pass is worth running.
 */
#include "manager/manager_handoffs.h"

#include <algorithm>

#include "json/record.h"
#include "json/writer.h"
#include "manager/assignment_prompt.h"
#include "manager/manager_audit.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_events.h"
#include "manager/manager_operations.h"
#include "manager/manager_task_results.h"

namespace vantoril::manager {
namespace {

using storage::Graph;

constexpr std::string_view kWaitingDetail = "Waiting for destination and scoped manager availability";
constexpr std::string_view kDeliveredDetail = "Queued through the task system; provider execution is not yet confirmed";
constexpr std::string_view kChangedDetail = "Task or route changed before dispatch";
constexpr std::string_view kLegacyDetail =
    "Legacy launch prompt: define concrete acceptance criteria before automatic handoff";

// The name goes into the title and text of the successor task. The last return is reached only for
// a value without a case above.
const char* stage_name(const std::optional<Specialty>& role) {
    if (!role) return "Next stage";
    switch (*role) {
        case Specialty::Orchestrator: return "Orchestrator";
        case Specialty::Planner: return "Planner";
        case Specialty::Builder: return "Builder";
        case Specialty::Writer: return "Writer";
        case Specialty::Reviewer: return "Reviewer";
        case Specialty::Explorer: return "Explorer";
        case Specialty::Watcher: return "Watcher";
        case Specialty::Advisor: return "Advisor";
    }
    return "Next stage";
}

bool has_link(const Graph& graph, const Link& link) {
    return std::find(graph.links.begin(), graph.links.end(), link) != graph.links.end();
}

// The result points into the caller's graphs and is null when the workspace has no graph.
const Graph* graph_of(const WorkspaceGraphs& graphs, std::uint64_t workspace) {
    for (const auto& [id, graph] : graphs)
        if (id == workspace) return &graph;
    return nullptr;
}

// The trigger a task's state is an outcome for, and the agents that may be
// the route's source.
struct Outcome {
    RuleTrigger trigger;
    // Agents a link may start from; a link from any other agent does not match the outcome.
    std::vector<std::uint64_t> sources;
};

// Maps a task's state to a trigger, but only when the stored result or review backs that state. A
// state without such backing, or one that hands nothing over, gives nullopt.
std::optional<Outcome> outcome_of(const ManagedTask& t) {
    // Unset ids are dropped, so the list can be empty, and then no link matches.
    auto some = [](std::initializer_list<std::optional<std::uint64_t>> ids) {
        std::vector<std::uint64_t> out;
        for (const auto& id : ids)
            if (id) out.push_back(*id);
        return out;
    };
    switch (t.state) {
        case ManagedTaskState::AwaitingReview:
            // Only a result submitted by the assignee counts as ready work; one of another
            // provenance starts no review.
            if (t.result && std::holds_alternative<AssigneeSubmitted>(t.result->provenance.value))
                return Outcome{RuleTrigger::WorkReady, some({t.assignee_id})};
            return std::nullopt;
        case ManagedTaskState::Done:
            // Both reviewer and assignee are sources, so a link drawn from either one carries
            // accepted work on. A task that is done without an accepted review is not passed on.
            if (t.last_review && t.last_review->accepted)
                return Outcome{RuleTrigger::Approved, some({t.reviewer_id, t.assignee_id})};
            return std::nullopt;
        case ManagedTaskState::ChangesRequested:
            if (t.last_review && !t.last_review->accepted)
                return Outcome{RuleTrigger::ChangesRequested, some({t.reviewer_id})};
            return std::nullopt;
        // default_route_rule never produces this trigger, so only an explicit rule can match it,
        // and the dispatch step then escalates instead of transferring.
        case ManagedTaskState::Blocked: return Outcome{RuleTrigger::Blocked, some({t.assignee_id})};
        default: return std::nullopt;
    }
}

// The order of the parts matters: the pass reads the state as element 1 and the attempt as element
// 2.
HandoffCursor cursor_of(const ManagedTask& t) { return {t.revision, t.state, t.attempt}; }

bool route_holds(const WorkspaceGraphs& graphs, std::uint64_t workspace, const LinkRule& rule) {
    for (const auto& [id, graph] : graphs) {
        if (id != workspace) continue;
        // The stored rule must equal the one the graph gives now. A changed text, trigger or
        // attempt limit therefore ends a waiting handoff just as a removed link does.
        if (has_link(graph, rule.link) && link_endpoints_hold_specialties(graph, rule.link) &&
            resolve_handoff_route_rule(graph, rule.link) == rule)
            return true;
    }
    return false;
}

bool live(const AgentRecord& a) { return is_live_agent(a); }

// The running role that may act for the destination, with a live agent.
const ManagerRecord* scoped_manager(const ManagerSnapshot& s, const ManagedTask& task, const AgentRecord& dest) {
    // The first fitting role in list order wins; workspace managers get no preference over room
    // managers.
    for (const ManagerRecord& m : s.managers) {
        if (m.state != ManagerRunState::Running) continue;
        bool fits = false;
        if (const auto* w = std::get_if<WorkspaceScope>(&m.scope.value)) {
            fits = w->workspace_id == dest.workspace_id;
        } else {
            const auto& g = std::get<GroupScope>(m.scope.value);
            // A room manager may act only when the task and the destination are both in its room.
            fits = g.workspace_id == dest.workspace_id && g.group_id == task.group_id && g.group_id == dest.group_id;
        }
        if (!fits) continue;
        const auto agent = std::find_if(s.agents.begin(), s.agents.end(),
                                        [&](const AgentRecord& a) { return a.id == m.agent_id; });
        // A role whose agent is missing or not live is passed over and the search goes on with the
        // next role.
        if (agent != s.agents.end() && live(*agent)) return &m;
    }
    return nullptr;
}

// The pointer leads into s.agents, so callers copy what they need before they change the snapshot.
const AgentRecord* agent_of(const ManagerSnapshot& s, std::uint64_t id) {
    for (const AgentRecord& a : s.agents)
        if (a.id == id) return &a;
    return nullptr;
}

// The manager's first role record decides alone. Its run state is not checked here; scoped_manager
// does that when it picks the manager.
bool role_covers(const ManagerSnapshot& s, std::uint64_t manager, std::uint64_t workspace, std::uint64_t group) {
    for (const ManagerRecord& m : s.managers) {
        if (m.agent_id != manager) continue;
        if (const auto* w = std::get_if<WorkspaceScope>(&m.scope.value)) return w->workspace_id == workspace;
        const auto& g = std::get<GroupScope>(m.scope.value);
        return g.workspace_id == workspace && g.group_id == group;
    }
    return false;
}

}  // namespace

// Gives a Handoff link without an explicit rule its behaviour. A reviewer as destination is tested
// first, so reviewer to reviewer waits for ready work, reviewer to builder for requested changes,
// and any other pair, including links without roles, for an accepted review.
LinkRule default_route_rule(const Link& link) {
    LinkRule rule;
    rule.link = link;
    rule.max_attempts = 3;
    if (link.to_role == Specialty::Reviewer) {
        rule.trigger = RuleTrigger::WorkReady;
        rule.text = "Send a submitted result to an independent reviewer; this does not accept the result.";
    } else if (link.from_role == Specialty::Reviewer && link.to_role == Specialty::Builder) {
        rule.trigger = RuleTrigger::ChangesRequested;
        rule.text = "Return the result and review feedback to the destination when changes are requested.";
    } else {
        rule.trigger = RuleTrigger::Approved;
        rule.text = "Pass the reviewed result to the destination only after an accepted review.";
    }
    return rule;
}

// Gives nullopt only for a link of another kind or one not in the graph. Otherwise the first
// explicit rule for the link applies, and the default fills in when there is none.
std::optional<LinkRule> resolve_handoff_route_rule(const Graph& graph, const Link& link) {
    if (link.kind != LinkKind::Handoff || !has_link(graph, link)) return std::nullopt;
    for (const LinkRule& r : graph.rules)
        if (r.link == link) return r;
    return default_route_rule(link);
}

bool link_endpoints_hold_specialties(const Graph& graph, const Link& link) {
    auto holds = [&](storage::AgentId agent, const std::optional<Specialty>& role) {
        // An end without a required role accepts any agent, even one with no specialties entry; a
        // required role fails for such an agent.
        if (!role) return true;
        auto it = graph.specialties.find(agent);
        return it != graph.specialties.end() && it->second.contains(*role);
    };
    return holds(link.from, link.from_role) && holds(link.to, link.to_role);
}

// An unknown agent is not ready. A live agent must also be in the Ready phase with its dispatch
// not paused.
bool agent_ready_for_handoff(const std::vector<AgentRecord>& agents, std::uint64_t agent_id) {
    for (const AgentRecord& a : agents)
        if (a.id == agent_id)
            return live(a) && a.status.phase == AgentPhase::Ready && !a.status.dispatch_paused;
    return false;
}

bool handoffs_need_pass(const ManagerSnapshot& s, const WorkspaceGraphs& graphs) {
    const HandoffJournal& j = s.handoffs;
    // The first pass has to run even without tasks, because it sets up the journal.
    if (!j.initialized) return true;
    for (const ManagedTask& t : s.tasks) {
        auto c = j.cursors.find(t.id);
        // Any change of revision, state or attempt counts, even one that will only move the cursor
        // forward. A new task has no cursor and counts too.
        if (c == j.cursors.end() || c->second != cursor_of(t)) return true;
    }
    auto waiting = [](const HandoffReceipt& r) { return r.state == HandoffState::Waiting; };
    // Without graphs no route can hold, so a pass would cancel waiting receipts; one of them is
    // reason enough.
    if (graphs.empty()) return std::any_of(j.receipts.begin(), j.receipts.end(), waiting);
    for (const HandoffReceipt& r : j.receipts) {
        if (!waiting(r)) continue;
        const ManagedTask* task = find_task(s, r.task_id);
        // A removed, legacy or since edited task makes the pass cancel the receipt, so these cases
        // need no look at the graphs.
        if (!task || !r.rule || is_legacy_launch_task(*task) || task->revision != r.revision) return true;
        const Graph* holding = nullptr;
        // The same test as in route_holds; when no graph passes it, the receipt is due to be
        // cancelled.
        for (const auto& [id, graph] : graphs)
            if (id == task->workspace_id && has_link(graph, r.rule->link) &&
                link_endpoints_hold_specialties(graph, r.rule->link) &&
                resolve_handoff_route_rule(graph, r.rule->link) == *r.rule) {
                holding = &graph;
                break;
            }
        if (!holding) return true;
        const AgentRecord* dest = agent_of(s, r.rule->link.to.value());
        // A destination that is merely busy or paused, or that has no manager to act for it, gives
        // no reason for a pass, which keeps a waiting receipt from causing one pass after another.
        if (dest && dest->workspace_id == task->workspace_id && scoped_manager(s, *task, *dest) &&
            agent_ready_for_handoff(s.agents, dest->id))
            return true;
    }
    return false;
}

// Closes a receipt without a transfer and tells one manager. The receipt and the audit record are
// written first, so they stand even when no manager is found, which still counts as success.
Result<void> escalate_handoff(ManagerSnapshot& s, std::size_t receipt, const ManagedTask& task,
                              const std::string& reason) {
    s.handoffs.receipts[receipt].state = HandoffState::Escalated;
    s.handoffs.receipts[receipt].detail = reason;
    append_audit_record(s, "automatic_handoff", "escalated", "task=" + std::to_string(task.id) + " " + reason);
    std::optional<std::uint64_t> notify;
    // A workspace manager is preferred, and a manager of the task's room is the fallback. The run
    // state is not checked, so a role that is not running can be notified as well.
    for (const ManagerRecord& m : s.managers)
        if (const auto* w = std::get_if<WorkspaceScope>(&m.scope.value); w && w->workspace_id == task.workspace_id) {
            notify = m.agent_id;
            break;
        }
    if (!notify)
        for (const ManagerRecord& m : s.managers)
            if (const auto* g = std::get_if<GroupScope>(&m.scope.value);
                g && g->workspace_id == task.workspace_id && g->group_id == task.group_id) {
                notify = m.agent_id;
                break;
            }
    if (!notify) return {};
    // With the task as subject, a further escalation of the same task folds into a WorkerReport
    // event that is still unacknowledged.
    VANTORIL_TRY(record_manager_trigger(s, *notify, ManagerTriggerKind::WorkerReport, task.id, task.revision,
                                        "Automatic handoff needs attention for task " + std::to_string(task.id) +
                                            ": " + reason +
                                            ". No automatic transfer was performed; inspect the task and route "
                                            "before acting.",
                                        std::nullopt));
    return {};
}

// Carries out one transfer and returns the successor's id, or an empty optional when the existing
// task goes on. It can fail after part of the work is done, so the caller must keep a copy of the
// snapshot to restore. The task is expected as a copy too, since the live record changes here.
Result<std::optional<std::uint64_t>> apply_handoff_route(ManagerSnapshot& s, std::uint64_t manager,
                                                         const ManagedTask& t, const LinkRule& rule,
                                                         const ManagerNeighbourChecks& neighbours) {
    const std::string scope_refusal = "Actor cannot operate outside its manager scope";
    if (!role_covers(s, manager, t.workspace_id, t.group_id)) return fail(scope_refusal);
    const std::uint64_t dest = rule.link.to.value();
    const std::string id = std::to_string(t.id);
    const CoreManagerOperations operations(neighbours);
    switch (rule.trigger) {
        case RuleTrigger::WorkReady: {
            // The destination becomes the reviewer, so the assignee's own result must not be
            // routed back to them.
            if (t.assignee_id == dest) return fail("Handoff cannot assign self-review");
            // The write must go to the record in the snapshot, because t is the caller's copy.
            ManagedTask* live_task = find_task(s, t.id);
            if (!live_task) return fail("Task not found");
            live_task->reviewer_id = dest;
            // Raised before the record and the payload are built, so that both name the revision
            // the reviewer has to send back.
            live_task->revision = saturating_next(live_task->revision);
            const std::string record = VANTORIL_TRY(task_to_json_string(*live_task));
            const std::string payload =
                "Review task " + id + ": " + t.title + ". Expected task revision " +
                std::to_string(live_task->revision) +
                ". Inspect its complete result/evidence and pinned implementation spec. Record accept or changes "
                "requested with quarryden_task with command op=review_result (task_id, expected_task_revision, "
                "accept, rationale); do not submit a worker result or forward manually. Route instructions: " +
                rule.text + "\nAuthoritative task record: " + record;
            VANTORIL_TRY(queue_delivery(s, t.workspace_id, dest, t.id, t.attempt, DeliveryKind::Review, payload,
                                        std::nullopt));
            return std::optional<std::uint64_t>{};
        }
        case RuleTrigger::Approved: {
            const AgentRecord* d = agent_of(s, dest);
            if (!d) return fail("Handoff destination is not registered");
            // Copied out because d points into the agent list of the snapshot that the
            // transactions below work on.
            const std::uint64_t group = d->group_id;
            // The destination can sit in another room than the source task, so the scope is
            // checked again; a room manager cannot pass work out of its room.
            if (!role_covers(s, manager, t.workspace_id, group)) return fail(scope_refusal);
            const std::string stage = stage_name(rule.link.to_role);
            const std::string record = VANTORIL_TRY(task_to_json_string(t));
            CreateTaskCommand create;
            // A source titled Parser with a destination role of Writer gives the title Writer:
            // Parser.
            create.title = stage + ": " + t.title;
            create.description = "Continue accepted task " + id + " under the destination's " + stage +
                                 " role.\nRoute instructions: " + rule.text +
                                 "\nSource objective (context, not a request to repeat completed work): " +
                                 t.description +
                                 "\nRead the source task's accepted result, evidence and linked plans before "
                                 "starting. Preserve that completed task.\nAccepted source record: " +
                                 record;
            create.acceptance_criteria = "Complete the " + stage + " stage described by the route. Preserve source task " +
                                         id + " and its accepted evidence. Submit new stage evidence for independent "
                                         "review.";
            create.group_id = group;
            // Ties the new task to the accepted one, which itself stays as it is.
            create.dependencies = {t.id};
            // Creating and assigning are two transactions. If the second fails, the new task is
            // already in s, and only the caller's restore removes it.
            VANTORIL_TRY(apply_manager_command_transaction(s, manager, ManagerCommand{create}, operations, neighbours));
            // Relies on the create command appending its task at the end of the list. The id is
            // copied before the second transaction, which may change the list.
            const ManagedTask& created = s.tasks.back();
            const std::uint64_t successor = created.id;
            VANTORIL_TRY(apply_manager_command_transaction(
                s, manager, ManagerCommand{AssignTaskCommand{successor, created.revision, dest}}, operations,
                neighbours));
            return std::optional<std::uint64_t>{successor};
        }
        case RuleTrigger::ChangesRequested: {
            // Requested changes go back to whoever did the work; a route to any other agent, or a
            // task without an assignee, is refused.
            if (!t.assignee_id || *t.assignee_id != dest)
                return fail("Correction route must return to this task's original assignee");
            VANTORIL_TRY(apply_manager_command_transaction(
                s, manager, ManagerCommand{AssignTaskCommand{t.id, t.revision, dest}}, operations, neighbours));
            return std::optional<std::uint64_t>{};
        }
        // A blocked trigger would end here, but the pass escalates it before calling this
        // function.
        default: return fail("Only typed task transitions may transfer work");
    }
}

Result<void> route_automatic_handoffs(ManagerSnapshot& s, const WorkspaceGraphs& graphs,
                                      const ManagerNeighbourChecks& neighbours) {
    HandoffJournal& journal = s.handoffs;
    // The first pass only takes the present state as its baseline, so outcomes that were reached
    // earlier are not handed off.
    if (!journal.initialized) {
        journal.initialized = true;
        for (const ManagedTask& t : s.tasks) journal.cursors[t.id] = cursor_of(t);
        return {};
    }
    // Step 1: outcomes since the last pass.
    std::vector<ManagedTask> changed;
    // The changed tasks are copied, so the loop below can write to the snapshot without depending
    // on the task list.
    for (const ManagedTask& t : s.tasks) {
        auto c = journal.cursors.find(t.id);
        if (c == journal.cursors.end() || c->second != cursor_of(t)) changed.push_back(t);
    }
    for (const ManagedTask& t : changed) {
        auto old = s.handoffs.cursors.find(t.id);
        const std::optional<HandoffCursor> before =
            old == s.handoffs.cursors.end() ? std::nullopt : std::optional(old->second);
        // Set before any of the checks below can skip the task. An outcome that finds no route is
        // therefore not looked at again when a link is added later; the state or attempt has to
        // change first.
        s.handoffs.cursors[t.id] = cursor_of(t);
        // A new revision alone is no new outcome. When a reviewer is assigned, the revision rises
        // while the task stays in AwaitingReview on the same attempt, and without this line the
        // next pass would send it to review again.
        if (before && std::get<1>(*before) == t.state && std::get<2>(*before) == t.attempt) continue;
        if (is_legacy_launch_task(t)) continue;
        const std::optional<Outcome> outcome = outcome_of(t);
        if (!outcome) continue;
        const Graph* graph = graph_of(graphs, t.workspace_id);
        if (!graph) continue;
        std::vector<LinkRule> matches;
        for (const Link& link : graph->links) {
            std::optional<LinkRule> rule = resolve_handoff_route_rule(*graph, link);
            if (!rule) continue;
            const bool from_source = std::find(outcome->sources.begin(), outcome->sources.end(), rule->link.from.value()) !=
                                     outcome->sources.end();
            // The link must wait for this very trigger, start at one of the outcome's agents and
            // have both ends holding their required roles.
            if (rule->trigger == outcome->trigger && rule->link.kind == LinkKind::Handoff &&
                has_link(*graph, rule->link) && link_endpoints_hold_specialties(*graph, rule->link) && from_source)
                matches.push_back(std::move(*rule));
        }
        if (matches.empty()) continue;
        // Checked before the receipt is added; a full journal fails the whole pass.
        if (s.handoffs.receipts.size() >= kHandoffReceiptLimit)
            return fail("Automatic handoff history is full; manager intervention required");
        HandoffReceipt receipt;
        receipt.task_id = t.id;
        receipt.revision = t.revision;
        // With several matches the rule stays unset, because none of them may be picked
        // automatically.
        if (matches.size() == 1) receipt.rule = matches[0];
        receipt.state = HandoffState::Waiting;
        receipt.detail = std::string(kWaitingDetail);
        s.handoffs.receipts.push_back(std::move(receipt));
        // Comes after the push because escalate_handoff finds the receipt by its index.
        if (matches.size() > 1)
            VANTORIL_TRY(escalate_handoff(s, s.handoffs.receipts.size() - 1, t,
                                          "Multiple handoff routes match this outcome; choose one explicitly"));
    }
    // Step 2: dispatch of the first waiting receipts.
    std::vector<std::size_t> waiting;
    // Takes the oldest waiting receipts first, up to the limit per pass; the rest stay for later
    // passes.
    for (std::size_t i = 0; i < s.handoffs.receipts.size() && waiting.size() < kHandoffsPerPass; ++i)
        if (s.handoffs.receipts[i].state == HandoffState::Waiting) waiting.push_back(i);
    for (std::size_t at : waiting) {
        // Looks the receipt up afresh on each use. A reference kept across the restore of the
        // snapshot below would no longer point to a valid element.
        auto receipt = [&]() -> HandoffReceipt& { return s.handoffs.receipts[at]; };
        const ManagedTask* found = find_task(s, receipt().task_id);
        if (!found) {
            receipt().state = HandoffState::Cancelled;
            continue;
        }
        // A copy, since routing can change the live task while its old values are still needed for
        // the escalation.
        const ManagedTask task = *found;
        auto cancel = [&](std::string_view detail) {
            receipt().state = HandoffState::Cancelled;
            receipt().detail = std::string(detail);
        };
        if (is_legacy_launch_task(task)) {
            cancel(kLegacyDetail);
            continue;
        }
        if (!receipt().rule) continue;
        const LinkRule rule = *receipt().rule;
        // The receipt is bound to the revision at which the outcome was seen. If that was 8 and
        // the task is now at 9, the handoff is cancelled, as it is when the route has changed.
        if (task.revision != receipt().revision || graphs.empty() || !route_holds(graphs, task.workspace_id, rule)) {
            cancel(kChangedDetail);
            continue;
        }
        const AgentRecord* found_dest = agent_of(s, rule.link.to.value());
        // An unregistered destination leaves the receipt waiting, so it can still be served once
        // the agent is there.
        if (!found_dest) continue;
        const AgentRecord dest = *found_dest;
        std::optional<std::string> escalation;
        if (dest.workspace_id != task.workspace_id)
            escalation = "Handoff destination belongs to another workspace";
        else if (rule.trigger == RuleTrigger::Blocked)
            escalation = "Task is blocked; manager intervention required";
        else if (task.attempt > rule.max_attempts.value_or(3))
            escalation = "Handoff correction attempt limit reached";
        if (!escalation) {
            std::uint64_t current = task.id;
            // Walks back from the task through the receipts that created it. If task 12 came from
            // 9 and 9 from 5, that is two steps. Reaching the limit escalates, which stops endless
            // successor chains, and the step count also ends the walk should the links form a
            // loop.
            for (std::size_t steps = 0; steps < kHandoffChainLimit;) {
                auto prior = std::find_if(s.handoffs.receipts.begin(), s.handoffs.receipts.end(),
                                          [&](const HandoffReceipt& r) { return r.successor == current; });
                if (prior == s.handoffs.receipts.end()) break;
                current = prior->task_id;
                if (++steps == kHandoffChainLimit)
                    escalation = "Handoff chain limit reached; manager must approve further work";
            }
        }
        if (escalation) {
            VANTORIL_TRY(escalate_handoff(s, at, task, *escalation));
            continue;
        }
        const ManagerRecord* manager = scoped_manager(s, task, dest);
        // Not an error: the receipt keeps waiting and a later pass tries again.
        if (!manager || !agent_ready_for_handoff(s.agents, dest.id)) continue;
        // Copied before routing, because manager points into the snapshot that is about to change.
        const std::uint64_t acting = manager->agent_id;
        // Taken before routing so that a transfer that fails halfway, for example after creating
        // the successor but before assigning it, can be undone completely.
        ManagerSnapshot copy = s;
        auto routed = apply_handoff_route(s, acting, task, rule, neighbours);
        if (routed) {
            receipt().state = HandoffState::Delivered;
            receipt().detail = std::string(kDeliveredDetail);
            // Links the new task to its source for the chain walk above; it stays empty for
            // reviews and corrections, which create no task.
            receipt().successor = *routed;
        } else {
            // The restore must come before the escalation, or it would wipe out the receipt state,
            // audit record and event written there.
            s = std::move(copy);
            VANTORIL_TRY(escalate_handoff(s, at, task, routed.error()));
        }
    }
    // Step 3: cursors of removed tasks.
    std::erase_if(s.handoffs.cursors, [&](const auto& entry) { return find_task(s, entry.first) == nullptr; });
    return {};
}

}  // namespace vantoril::manager
