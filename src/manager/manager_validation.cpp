/*
 * Reads a whole ManagerSnapshot without changing it, checks it against size limits, identity rules
 * and cross references, and reports a broken rule as a failure text. validate_manager_snapshot
 * chains the other checks in a fixed order, so the order decides which failure a caller sees when
 * several rules are broken. Record counts and id uniqueness are settled before the passes over
 * tasks, journals and the dependency graph, which look records up by id with linear scans. Plan
 * links, the plans index and the remote command ledger are left to the ManagerNeighbourChecks that
 * the caller passes in.
 */
#include "manager/manager_validation.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "manager/agent_status_rules.h"
#include "manager/manager_audit.h"
#include "manager/manager_policy.h"
#include "manager/manager_receipts.h"

namespace vantoril::manager {
namespace {

constexpr std::string_view kRecordLimits = "Manager snapshot exceeds record limits";

// Keeps order and duplicates, because check_unique_record_ids compares the number of ids with the
// number of distinct ones.
template <class T, class F>
std::vector<std::uint64_t> ids_of(const T& records, F id) {
    std::vector<std::uint64_t> ids;
    ids.reserve(records.size());
    for (const auto& r : records) ids.push_back(id(r));
    return ids;
}

// Returns a pointer into the vector, or null when no task has the id. The pointer lasts only as
// long as the vector is left unmodified.
const ManagedTask* find_task(const std::vector<ManagedTask>& tasks, std::uint64_t id) {
    for (const ManagedTask& t : tasks)
        if (t.id == id) return &t;
    return nullptr;
}

// The first match wins. check_peer_inbox_batches calls this before the snapshot's delivery ids are
// known to be unique; a duplicate is refused later, by check_ids_and_launch_prompts.
const Delivery* find_delivery(const base::SharedList<Delivery>& deliveries, std::uint64_t id) {
    for (const Delivery& d : deliveries)
        if (d.id == id) return &d;
    return nullptr;
}

// Tests the shape of a digest only: exactly 16 hex digits in either case. It does not compare the
// digest with the text it belongs to.
bool is_hex16(std::string_view text) {
    return text.size() == 16 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// The limit is inclusive and counts bytes, so text with multi-byte characters reaches it with
// fewer characters. Blank text fails whatever its length.
bool bounded_text(std::string_view text, std::size_t limit) { return !base::is_blank(text) && text.size() <= limit; }

Result<void> check_record_limits(const ManagerSnapshot& s) {
    // Only live agents count towards the limit of 64, so records of stopped agents may stay in the
    // list without using up places.
    std::size_t live = static_cast<std::size_t>(std::count_if(s.agents.begin(), s.agents.end(), is_live_agent));
    // Every bound is inclusive: 1000 tasks pass and 1001 fail. The task bound is the same number
    // as kTaskCapacity in manager_tasks.h but is not tied to it, so a change to one has to be
    // carried to the other.
    bool within = s.tasks.size() <= 1000 && s.outcomes.size() <= 2000 && s.deliveries.size() <= 4096 &&
                  s.pending_events.size() <= 2000 && s.audit.size() <= 2000 && s.managers.size() <= 192 &&
                  live <= 64 && s.templates.size() <= 256 && s.launches.size() <= kLaunchIntentLimit &&
                  s.peer_hops.size() <= kPeerHopChainLimit;
    if (!within) return fail(std::string(kRecordLimits));
    return {};
}

// Each kind of record is checked on its own, so this pass accepts an agent and a task with the
// same number.
Result<void> check_ids_and_launch_prompts(const ManagerSnapshot& s) {
    VANTORIL_TRY(check_unique_record_ids(ids_of(s.agents, [](const AgentRecord& r) { return r.id; }), "agent"));
    VANTORIL_TRY(check_unique_record_ids(ids_of(s.tasks, [](const ManagedTask& r) { return r.id; }), "task"));
    VANTORIL_TRY(check_unique_record_ids(ids_of(s.launches, [](const LaunchIntent& r) { return r.id; }), "launch"));
    // A launch without a prompt passes; a prompt of exactly 65536 bytes still fits.
    for (const LaunchIntent& launch : s.launches)
        if (launch.initial_prompt && launch.initial_prompt->size() > 65536)
            return fail("Launch prompt exceeds the text limit");
    VANTORIL_TRY(check_unique_record_ids(ids_of(s.deliveries, [](const Delivery& r) { return r.id; }), "delivery"));
    VANTORIL_TRY(check_unique_record_ids(ids_of(s.templates, [](const WorkerTemplate& r) { return r.id; }), "template"));
    return {};
}

// Enforces one role per agent, one manager per group and one per workspace, with a set for each
// rule. Group and workspace roles go into different sets, so a workspace manager and the managers
// of its groups can exist side by side.
Result<void> check_manager_roles(const ManagerSnapshot& s) {
    std::set<std::uint64_t> agents;
    std::set<std::pair<std::uint64_t, std::uint64_t>> groups;
    std::set<std::uint64_t> workspaces;
    for (const ManagerRecord& role : s.managers) {
        VANTORIL_TRY(validate_manager_policy(role.policy));
        // This set spans both scopes: an agent that manages a group cannot also manage a
        // workspace.
        if (role.agent_id == 0 || !agents.insert(role.agent_id).second)
            return fail("An agent may hold at most one manager role");
        // The key is the pair of workspace and group, so group 3 in workspace 1 and group 3 in
        // workspace 2 are different groups.
        if (const auto* g = std::get_if<GroupScope>(&role.scope.value)) {
            if (g->workspace_id == 0 || g->group_id == 0 || !groups.insert({g->workspace_id, g->group_id}).second)
                return fail("Group has duplicate or invalid manager roles");
        } else {
            const auto& w = std::get<WorkspaceScope>(role.scope.value);
            if (w.workspace_id == 0 || !workspaces.insert(w.workspace_id).second)
                return fail("Workspace has duplicate or invalid manager roles");
        }
    }
    return {};
}

bool task_fields_within_limits(const ManagedTask& t) {
    if (t.workspace_id == 0 || t.group_id == 0 || !bounded_text(t.title, 200)) return false;
    if (t.description.size() > 65536 || t.acceptance_criteria.size() > 65536) return false;
    // The text is held either inline or through the reference, never both: with a reference the
    // inline text must be empty, without one it must not be blank. The next line applies the same
    // rule to the acceptance criteria.
    if (t.description_ref ? !t.description.empty() : base::is_blank(t.description)) return false;
    if (t.acceptance_criteria_ref ? !t.acceptance_criteria.empty() : base::is_blank(t.acceptance_criteria)) return false;
    if (t.dependencies.size() > 128) return false;
    if (t.result && t.result->evidence.size() > 128) return false;
    return true;
}

// A result may come from the current attempt or an earlier one, but not from one that has not
// happened. With t.attempt at 3, a result from attempt 2 passes and one from attempt 4 fails. A
// task without a result, or with another kind of provenance, passes.
bool provenance_valid(const ManagedTask& t) {
    if (!t.result) return true;
    const auto& value = t.result->provenance.value;
    if (const auto* a = std::get_if<AssigneeSubmitted>(&value))
        return a->agent_id != 0 && a->attempt != 0 && a->attempt <= t.attempt;
    if (const auto* h = std::get_if<SessionHarvested>(&value))
        return h->agent_id != 0 && h->attempt != 0 && h->attempt <= t.attempt && h->delivery_id != 0;
    return true;
}

bool history_valid(const ManagedTask& t) {
    // The current cancellation shares the limit with the earlier ones: 63 earlier plus a current
    // one makes 64 and passes, 64 plus one fails.
    std::size_t cancellations = t.prior_cancellations.size() + (t.cancellation ? 1 : 0);
    if (cancellations > 64) return false;
    auto cancellation_ok = [](const CancellationRecord& c) {
        return bounded_text(c.actor, 200) && bounded_text(c.reason, 16384);
    };
    if (!std::all_of(t.prior_cancellations.begin(), t.prior_cancellations.end(), cancellation_ok)) return false;
    if (t.cancellation && !cancellation_ok(*t.cancellation)) return false;
    if (t.amendment_history.size() > 64) return false;
    for (const TaskAmendmentRecord& a : t.amendment_history) {
        // An amendment must have changed at least one of the two texts and moved the revision by
        // one step, to a value the task has already reached. For example, 4 to 5 fits a task at
        // revision 5 or later, but not one still at 4. All four digests are required even if only
        // one text changed.
        bool ok = bounded_text(a.actor, 200) && bounded_text(a.reason, 2000) &&
                  (a.description_changed || a.acceptance_criteria_changed) && a.prior_revision != 0 &&
                  a.new_revision == saturating_next(a.prior_revision) && a.new_revision <= t.revision &&
                  is_hex16(a.prior_description_digest) && is_hex16(a.new_description_digest) &&
                  is_hex16(a.prior_acceptance_criteria_digest) && is_hex16(a.new_acceptance_criteria_digest);
        if (!ok) return false;
    }
    return true;
}

Result<void> check_tasks(const ManagerSnapshot& s, const ManagerNeighbourChecks& neighbours) {
    for (const ManagedTask& t : s.tasks) {
        // Runs first, so a bad plan link is reported with the neighbour's own failure before the
        // task's fields are looked at.
        VANTORIL_TRY(neighbours.check_task_plan_links(t.plan_links));
        if (!task_fields_within_limits(t)) return fail("Managed task exceeds field or reference limits");
        if (!provenance_valid(t)) return fail("Managed task result provenance is invalid");
        if (!history_valid(t)) return fail("Managed task lifecycle history exceeds bounded invariants");
    }
    return {};
}

Result<void> check_step_journals(const ManagerSnapshot& s) {
    // Caps the list before the loop, which scans the earlier journals again for each entry.
    if (s.task_step_journals.size() > 2 * s.tasks.size()) return fail("Task step journal capacity exceeded");
    std::set<std::pair<std::uint64_t, std::uint32_t>> seen;
    for (std::size_t i = 0; i < s.task_step_journals.size(); ++i) {
        const TaskStepJournal& j = s.task_step_journals[i];
        const ManagedTask* task = find_task(s.tasks, j.task_id);
        if (!task) return fail("Task step journal refers to a missing task");
        // Counts this task's journals up to and including the current one, so the third journal of
        // a task gives 3 and fails, wherever the other two stand in the list.
        auto same_task = std::count_if(s.task_step_journals.begin(), s.task_step_journals.begin() + i + 1,
                                       [&](const TaskStepJournal& o) { return o.task_id == j.task_id; });
        // The pair of task and attempt must be new, so the two journals a task may have belong to
        // different attempts. A journal marked claims_verified is refused, and it needs between 1
        // and 16 steps.
        bool ok = same_task <= 2 && j.attempt != 0 && seen.insert({j.task_id, j.attempt}).second &&
                  j.attempt <= task->attempt && j.reported_by != 0 && j.declared_task_revision != 0 &&
                  !j.steps.empty() && j.steps.size() <= 16 && !j.claims_verified &&
                  std::all_of(j.steps.begin(), j.steps.end(), [](const TaskStep& step) { return bounded_text(step.label, 120); });
        if (!ok) return fail("Task step journal exceeds bounded invariants");
    }
    return {};
}

Result<void> check_receipts(const ManagerSnapshot& s) {
    if (s.receipts.size() > kReceiptLimit || s.receipt_tombstones.size() > kTombstoneLimit ||
        s.receipt_namespaces.size() > kNamespaceLimit || s.payload_diagnostics.size() > 256)
        return fail("Receipt or diagnostic capacity exceeded");
    // Views of the state's own texts: a lookup copies nothing, and runs of
    // records of one namespace are looked up once.
    using Key = std::pair<std::uint64_t, std::string_view>;
    std::set<Key> names;
    std::set<Key> sessions;
    for (const ReceiptNamespace& n : s.receipt_namespaces) {
        // Forgotten calls are whole eight-character fingerprints: one cut short
        // would shift every later one. (This runs for every change, so the
        // characters go unread: a stray one only never matches.)
        const bool fingerprints =
            !n.forgotten_calls || (!n.forgotten_calls->empty() && n.forgotten_calls->size() % 8 == 0);
        // Names are unique per actor, so two actors may use the same name. An empty session digest
        // skips the session set; otherwise an actor could have only one namespace without a
        // digest.
        bool ok = !n.namespace_.empty() && n.actor_id != 0 && fingerprints &&
                  names.insert({n.actor_id, n.namespace_}).second &&
                  (n.provider_session_digest.empty() || sessions.insert({n.actor_id, n.provider_session_digest}).second);
        if (!ok) return fail("Receipt namespace identity is invalid or duplicated");
    }
    std::optional<Key> last;
    // Only a successful lookup is remembered, so an unknown namespace cannot pass through the
    // shortcut.
    const auto declared = [&](std::uint64_t actor, std::string_view name) {
        if (last && last->first == actor && last->second == name) return true;
        if (!names.count({actor, name})) return false;
        last = Key{actor, name};
        return true;
    };
    for (const ToolReceipt& r : s.receipts)
        if (!declared(r.actor_id, r.namespace_)) return fail("Receipt refers to an unknown durable namespace");
    for (const ReceiptTombstone& r : s.receipt_tombstones)
        if (!declared(r.actor_id, r.namespace_)) return fail("Receipt refers to an unknown durable namespace");
    return {};
}

Result<void> check_deliveries(const ManagerSnapshot& s) {
    for (const Delivery& d : s.deliveries) {
        bool ok = d.workspace_id != 0 && d.target_agent_id != 0 && d.payload.size() <= 65536 &&
                  d.correlation_hop <= 8 && (!d.correlation_id || !correlation_id_out_of_bounds(*d.correlation_id)) &&
                  (!d.sender_agent_id || *d.sender_agent_id != 0);
        if (!ok) return fail("Delivery exceeds identity or payload limits");
        // The remaining checks concern replies only.
        if (!d.reply_to_delivery_id) continue;
        // The answered delivery must still be in the list, so code that removes old deliveries
        // cannot drop a message while a reply to it remains.
        const Delivery* answered = find_delivery(s.deliveries, *d.reply_to_delivery_id);
        if (!answered) return fail("Message reply refers to a missing Delivery");
        // Both ends must be messages in one workspace with equal correlation ids. Two absent ids
        // count as equal, but an id on one side only is a mismatch.
        if (d.kind != DeliveryKind::Message || answered->kind != DeliveryKind::Message ||
            d.workspace_id != answered->workspace_id || d.correlation_id != answered->correlation_id)
            return fail("Message reply correlation is inconsistent");
    }
    return {};
}

Result<void> check_events(const ManagerSnapshot& s) {
    for (const PendingManagerEvent& e : s.pending_events)
        if (e.summary.size() > 65536 || e.occurrence_count > 1000000 ||
            (e.wake_blocked_reason && e.wake_blocked_reason->size() > 2000))
            return fail("Manager trigger event exceeds bounded fields");
    return {};
}

Result<void> check_open_deliveries(const ManagerSnapshot& s) {
    // A set, so a workspace shared by several agents is counted once.
    std::set<std::uint64_t> workspaces;
    for (const AgentRecord& a : s.agents) workspaces.insert(a.workspace_id);
    for (std::uint64_t workspace : workspaces)
        if (count_open_workspace_deliveries(s.deliveries, workspace) > 256)
            return fail("Workspace delivery queue exceeds 256 pending records");
    return {};
}

}  // namespace

// Until a first status revision exists the active flag decides; after that only the phase does. An
// agent with active set, revision 3 and phase Stopped is not live.
bool is_live_agent(const AgentRecord& agent) {
    if (agent.status.status_revision == 0) return agent.active;
    return agent.status.phase != AgentPhase::Stopped && agent.status.phase != AgentPhase::SessionLost;
}

// Duplicates collapse in the set: ids 4, 7, 4 leave two entries for three records and fail. Zero
// is refused as an id, and an empty list passes.
Result<void> check_unique_record_ids(const std::vector<std::uint64_t>& ids, std::string_view kind) {
    std::set<std::uint64_t> unique(ids.begin(), ids.end());
    if (unique.count(0) || unique.size() < ids.size())
        return fail("Manager snapshot has invalid or duplicate " + std::string(kind) + " IDs");
    return {};
}

// Returns true for a bad id: empty, longer than 128 bytes, or holding a non-ASCII byte. The cast
// matters because char may be signed, in which case such bytes are negative and would never
// compare as 0x80 or more.
bool correlation_id_out_of_bounds(std::string_view text) {
    if (text.empty() || text.size() > 128) return true;
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Walks everything reachable from each task with an explicit stack; arriving back at the starting
// task means a cycle.
Result<void> check_task_dependency_graph(const std::vector<ManagedTask>& tasks) {
    for (const ManagedTask& t : tasks) {
        std::vector<std::uint64_t> stack(t.dependencies.begin(), t.dependencies.end());
        std::set<std::uint64_t> visited;
        while (!stack.empty()) {
            std::uint64_t id = stack.back();
            stack.pop_back();
            if (id == t.id) return fail("Managed task dependency cycle detected");
            // Keeps the walk finite when it enters a cycle that does not contain the starting
            // task. With 1 needing 2, 2 needing 3 and 3 needing 2, the walk from 1 skips the
            // second visit to 2 and ends; the walk from 2 then reports the cycle.
            if (!visited.insert(id).second) continue;
            const ManagedTask* dependency = find_task(tasks, id);
            if (!dependency) return fail("Managed task references a missing dependency");
            stack.insert(stack.end(), dependency->dependencies.begin(), dependency->dependencies.end());
        }
        // The parent link is separate from the dependency walk: it must name an existing task
        // other than this one.
        if (t.parent_task_id && (*t.parent_task_id == t.id || !find_task(tasks, *t.parent_task_id)))
            return fail("Managed task has an invalid parent");
    }
    return {};
}

Result<void> check_peer_inbox_batches(const std::vector<PeerInboxBatch>& batches,
                                      const base::SharedList<Delivery>& deliveries) {
    std::set<std::uint64_t> seen;  // across all batches
    for (const PeerInboxBatch& batch : batches) {
        const Delivery* turn = find_delivery(deliveries, batch.turn);
        if (!turn) return fail("Inbox turn receipt is missing");
        // The turn must be addressed to the batch's actor and already carry the batch's session; a
        // turn without a session fails.
        if (turn->target_agent_id != batch.actor || !turn->session_id || *turn->session_id != batch.session)
            return fail("Inbox turn identity mismatch");
        for (std::uint64_t id : batch.messages) {
            const Delivery* message = find_delivery(deliveries, id);
            if (!message) return fail("Inbox message receipt is missing");
            // A message cannot be its own turn, nor appear twice in one batch or in two batches.
            // It must also match the turn in target, workspace, process generation and session.
            if (id == batch.turn || !seen.insert(id).second || message->kind != DeliveryKind::Message ||
                message->target_agent_id != turn->target_agent_id || message->workspace_id != turn->workspace_id ||
                message->process_generation != turn->process_generation || !message->session_id ||
                *message->session_id != batch.session)
                return fail("Inbox message identity mismatch");
        }
    }
    return {};
}

Result<void> validate_handoff_journal(const HandoffJournal& journal) {
    if (journal.receipts.size() > 4096 || journal.cursors.size() > 1000) return fail("Handoff journal capacity exceeded");
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    // A task may have several receipts, but only one for each revision.
    for (const HandoffReceipt& r : journal.receipts)
        if (!seen.insert({r.task_id, r.revision}).second || r.detail.size() > 65536 ||
            (r.rule && r.rule->text.size() > 4096))
            return fail("Invalid or duplicate handoff receipt");
    return {};
}

Result<void> validate_manager_snapshot(const ManagerSnapshot& s, const ManagerNeighbourChecks& neighbours) {
    VANTORIL_TRY(check_peer_inbox_batches(s.peer_inboxes, s.deliveries));
    VANTORIL_TRY(neighbours.check_remote_command_ledger(s.remote_commands));
    VANTORIL_TRY(validate_handoff_journal(s.handoffs));
    // A counter at its maximum is refused as well as zero, so a snapshot whose ids are used up
    // does not pass.
    if ((s.version != 1 && s.version != 2) || s.next_id == 0 || s.next_id == kCounterMax)
        return fail("Unsupported manager snapshot version or ID counter");
    // Has to stay ahead of the passes below, whose nested scans rely on these bounds to keep their
    // cost limited.
    VANTORIL_TRY(check_record_limits(s));
    VANTORIL_TRY(check_ids_and_launch_prompts(s));
    VANTORIL_TRY(check_manager_roles(s));
    for (const AgentRecord& agent : s.agents) VANTORIL_TRY(validate_agent_status_bounds(agent.status));
    VANTORIL_TRY(neighbours.check_plans_index(s.plans));
    VANTORIL_TRY(check_tasks(s, neighbours));
    VANTORIL_TRY(check_step_journals(s));
    VANTORIL_TRY(check_receipts(s));
    VANTORIL_TRY(check_deliveries(s));
    VANTORIL_TRY(check_events(s));
    VANTORIL_TRY(check_open_deliveries(s));
    // Relies on the earlier id check, since a lookup by id would see only the first of two tasks
    // with the same number.
    VANTORIL_TRY(check_task_dependency_graph(s.tasks));
    return {};
}

}  // namespace vantoril::manager
