// The manager state's invariants: one failing state per rule with its text, the
// order in which broken rules are reported, and the boundaries of the limits.
// Table rows give only the members they are about.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "manager/manager_validation.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;
using testing::FakeNeighbours;

// Runs the validator on one snapshot and turns the outcome into a string, "ok" or the exact error
// text, so that a table row can be checked by plain string comparison. The tables below hold small
// mutations: a test takes a fresh base_state(), applies one mutation and compares the verdict.
// Since the validator reports a single text, a row that means to test a late rule must leave the
// earlier rules intact, or it would receive their text instead. The neighbours argument stands for
// the checks made outside the snapshot's own rules, and its default refuses nothing.
std::string verdict(const ManagerSnapshot& s, const FakeNeighbours& n = {}) {
    auto r = validate_manager_snapshot(s, n);
    return r ? "ok" : r.error();
}

// One row of the failing-state table. The mutation receives a valid state and breaks it, the text
// must match the validator's error to the letter, and the name is printed when the comparison
// fails, which is the way to find the row again.
struct RuleCase {
    const char* name;
    std::function<void(ManagerSnapshot&)> mutate;
    const char* text;
};

// An amendment that passes as long as the owning task has reached revision 2, because new_revision
// may not lie beyond the task's own revision. The digests are 16 hexadecimal digits, and the
// second one is in upper case on purpose: both cases are accepted. The two criteria digests are
// equal and only the description is flagged as changed.
TaskAmendmentRecord valid_amendment() {
    TaskAmendmentRecord a;
    a.actor = "User";
    a.reason = "Sharper wording";
    a.prior_revision = 1;
    a.new_revision = 2;
    a.description_changed = true;
    a.prior_description_digest = "0123456789abcdef";
    a.new_description_digest = "0123456789ABCDEF";
    a.prior_acceptance_criteria_digest = "cbf29ce484222325";
    a.new_acceptance_criteria_digest = "cbf29ce484222325";
    return a;
}

// A journal with one step that passes for an existing task whose attempt is at least the given
// one. Callers vary task and attempt to reach the lookup, count and duplicate rules, and edit the
// returned copy for the rest.
TaskStepJournal valid_journal(std::uint64_t task, std::uint32_t attempt) {
    TaskStepJournal j;
    j.task_id = task;
    j.attempt = attempt;
    j.reported_by = 10;
    j.declared_task_revision = 1;
    j.steps = {TaskStep{"Read the code", TaskStepState::Done, 5}};
    return j;
}

// A batch for agent 10 in session "s" whose turn is delivery 50, with message
// deliveries 51 and 52 that match it.
void inbox_fixture(ManagerSnapshot& s, std::vector<std::uint64_t> messages) {
    // Deliveries 50, 51 and 52 end up at indexes 0, 1 and 2, which the rows rely on when they call
    // edit(0) for the turn and edit(1) for message 51. All three are stored whatever the batch
    // lists, so a row can name a subset, a repeat or an absent ID such as 77.
    auto turn = testing::queued_delivery(50);
    turn.session_id = "s";
    s.deliveries = {turn};
    for (std::uint64_t id : {51, 52}) {
        auto m = testing::queued_delivery(id);
        m.kind = DeliveryKind::Message;
        m.session_id = "s";
        s.deliveries.push_back(m);
    }
    // The batch names its actor, its session and the turn's delivery ID before the messages.
    // Assigning the whole list drops earlier batches, so a row that wants a second batch pushes it
    // after this call.
    s.peer_inboxes = {PeerInboxBatch{10, "s", "c", 50, std::move(messages), false}};
}

// Puts one amendment into task 1 after letting the row change it. The task's revision is set to 2
// regardless of what the change did, so a row that needs another revision has to set it after this
// call.
void amended(ManagerSnapshot& s, std::function<void(TaskAmendmentRecord&)> change) {
    auto a = valid_amendment();
    change(a);
    s.tasks[0].revision = 2;
    s.tasks[0].amendment_history = {a};
}

// Stores a single journal for attempt 1 of task 1. The change runs on the local copy before it is
// stored, and the assignment replaces any journals already there, so the capacity and per-task
// count rules stay satisfied.
void journaled(ManagerSnapshot& s, std::function<void(TaskStepJournal&)> change) {
    auto j = valid_journal(1, 1);
    change(j);
    s.task_step_journals = {j};
}

// Leaves delivery 50 as the only delivery and hands the stored record itself to the change.
// Elements are altered through edit(), so the change works on the state and not on a copy.
void delivered(ManagerSnapshot& s, std::function<void(Delivery&)> change) {
    s.deliveries = {testing::queued_delivery(50)};
    change(s.deliveries.edit(0));
}

// Delivery 51, a message, replies to message 50; `change` edits both.
void replied(ManagerSnapshot& s, std::function<void(Delivery& original, Delivery& reply)> change) {
    // Both records must be messages before the change runs, since a reply is accepted only between
    // two messages; a row that tests the kind rule sets one of them back.
    s.deliveries = {testing::queued_delivery(50), testing::queued_delivery(51)};
    for (std::size_t i = 0; i < s.deliveries.size(); ++i) s.deliveries.edit(i).kind = DeliveryKind::Message;
    s.deliveries.edit(1).reply_to_delivery_id = 50;
    // The change holds references to both records at once, so edit(1) must not invalidate the
    // reference that edit(0) returned.
    change(s.deliveries.edit(0), s.deliveries.edit(1));
}

// Each row is applied to its own base_state(), so rows do not influence one another and may be
// added in any place. Base tasks have IDs 1 and 2, which is why the 1001-task row pushes IDs 3 to
// 1001: 2 + 999 = 1001. In the same way, two base agents and the 63 with IDs 100 to 162 make 65
// live ones.
const std::vector<RuleCase> kRules = {
    {"inbox turn missing", [](auto& s) { s.peer_inboxes = {PeerInboxBatch{10, "s", "c", 77, {}, false}}; },
     "Inbox turn receipt is missing"},
    {"inbox turn identity",
     [](auto& s) {
         // The turn exists under ID 50, so the lookup succeeds and the comparison of sessions is
         // reached: "other" in the delivery against "s" in the batch.
         auto d = testing::queued_delivery(50);
         d.session_id = "other";
         s.deliveries = {d};
         s.peer_inboxes = {PeerInboxBatch{10, "s", "c", 50, {}, false}};
     },
     "Inbox turn identity mismatch"},
    {"inbox message missing",
     [](auto& s) {
         // The turn has to match first, because its own identity is checked before the messages.
         // Only then does the lookup of message 51 fail.
         auto d = testing::queued_delivery(50);
         d.session_id = "s";
         s.deliveries = {d};
         s.peer_inboxes = {PeerInboxBatch{10, "s", "c", 50, {51}, false}};
     },
     "Inbox message receipt is missing"},
    {"inbox message identity",
     [](auto& s) {
         // Kind and session of message 51 agree with what the batch needs. The process generation
         // is the one thing that sets it apart from the turn, which shows that a message from
         // another generation is not accepted.
         auto turn = testing::queued_delivery(50);
         turn.session_id = "s";
         auto message = testing::queued_delivery(51);
         message.kind = DeliveryKind::Message;
         message.session_id = "s";
         message.process_generation = 3;
         s.deliveries = {turn, message};
         s.peer_inboxes = {PeerInboxBatch{10, "s", "c", 50, {51}, false}};
     },
     "Inbox message identity mismatch"},
    {"handoff capacity", [](auto& s) { for (std::uint64_t i = 0; i < 1001; ++i) s.handoffs.cursors[i] = {}; },
     "Handoff journal capacity exceeded"},
    {"handoff duplicate",
     [](auto& s) { s.handoffs.receipts = {HandoffReceipt{1, 2, {}, {}, "", {}}, HandoffReceipt{1, 2, {}, {}, "", {}}}; },
     "Invalid or duplicate handoff receipt"},
    {"version 3", [](auto& s) { s.version = 3; }, "Unsupported manager snapshot version or ID counter"},
    {"version 0", [](auto& s) { s.version = 0; }, "Unsupported manager snapshot version or ID counter"},
    {"next_id 0", [](auto& s) { s.next_id = 0; }, "Unsupported manager snapshot version or ID counter"},
    {"next_id max", [](auto& s) { s.next_id = UINT64_MAX; }, "Unsupported manager snapshot version or ID counter"},
    {"1001 tasks",
     [](auto& s) { for (std::uint64_t i = 3; i <= 1001; ++i) s.tasks.push_back(testing::valid_task(i)); },
     "Manager snapshot exceeds record limits"},
    {"2001 outcomes", [](auto& s) { s.outcomes.resize(2001); }, "Manager snapshot exceeds record limits"},
    {"4097 deliveries", [](auto& s) { s.deliveries.resize(4097); }, "Manager snapshot exceeds record limits"},
    {"2001 events", [](auto& s) { s.pending_events.resize(2001); }, "Manager snapshot exceeds record limits"},
    {"2001 audit records", [](auto& s) { s.audit.resize(2001); }, "Manager snapshot exceeds record limits"},
    {"193 managers", [](auto& s) { s.managers.resize(193); }, "Manager snapshot exceeds record limits"},
    {"65 live agents",
     [](auto& s) { for (std::uint64_t i = 100; i < 163; ++i) s.agents.push_back(testing::live_agent(i)); },
     "Manager snapshot exceeds record limits"},
    {"257 templates", [](auto& s) { s.templates.resize(257); }, "Manager snapshot exceeds record limits"},
    {"257 launches", [](auto& s) { s.launches.resize(257); }, "Manager snapshot exceeds record limits"},
    {"1001 peer hops",
     [](auto& s) { for (int i = 0; i < 1001; ++i) s.peer_hops[std::to_string(i)] = 1; },
     "Manager snapshot exceeds record limits"},
    {"agent id 0", [](auto& s) { s.agents[0].id = 0; }, "Manager snapshot has invalid or duplicate agent IDs"},
    {"duplicate task ids", [](auto& s) { s.tasks[1].id = 1; }, "Manager snapshot has invalid or duplicate task IDs"},
    {"duplicate launch ids",
     [](auto& s) {
         // Both launches receive the same nonzero ID, so the refusal comes from the repetition and
         // not from an ID of zero.
         s.launches.resize(2);
         s.launches[0].id = s.launches[1].id = 4;
     },
     "Manager snapshot has invalid or duplicate launch IDs"},
    {"launch prompt",
     [](auto& s) {
         // A launch needs a nonzero ID to satisfy the ID rule; with 4 in place, the prompt is the
         // only thing broken. Its 65537 bytes are one more than the 65536 that the boundary table
         // accepts.
         s.launches.resize(1);
         s.launches[0].id = 4;
         s.launches[0].initial_prompt = std::string(65537, 'p');
     },
     "Launch prompt exceeds the text limit"},
    {"delivery id 0", [](auto& s) { s.deliveries = {testing::queued_delivery(0)}; },
     "Manager snapshot has invalid or duplicate delivery IDs"},
    {"template id 0", [](auto& s) { s.templates.resize(1); }, "Manager snapshot has invalid or duplicate template IDs"},
    {"policy bounds", [](auto& s) { s.managers[0].policy.max_turns_per_run = 51; },
     "Manager policy exceeds instructions, concurrency, turn, retry, schedule, or template limits"},
    {"agent with two roles", [](auto& s) { s.managers.push_back(testing::room_manager(9)); },
     "An agent may hold at most one manager role"},
    {"manager agent 0", [](auto& s) { s.managers[0].agent_id = 0; }, "An agent may hold at most one manager role"},
    {"two room managers",
     [](auto& s) {
         // The two managers belong to different agents, 11 and 12, so the rule of one role per
         // agent holds. They share the default room, and that is what is refused.
         s.managers.push_back(testing::room_manager(11));
         s.managers.push_back(testing::room_manager(12));
     },
     "Group has duplicate or invalid manager roles"},
    {"room scope group 0", [](auto& s) { s.managers.push_back(testing::room_manager(11, 1, 0)); },
     "Group has duplicate or invalid manager roles"},
    {"two workspace managers of workspace 3",
     [](auto& s) {
         // The base manager is replaced and not added to, leaving two managers whose scopes both
         // name workspace 3. Distinct agents again keep the one-role rule out of the way.
         s.managers = {testing::workspace_manager(9, 3), testing::workspace_manager(11, 3)};
     },
     "Workspace has duplicate or invalid manager roles"},
    {"agent status", [](auto& s) { s.agents[0].status.reason = std::string(2001, 'r'); },
     "Agent status reason exceeds bounded text limit"},
    {"blank title", [](auto& s) { s.tasks[0].title = "   "; }, "Managed task exceeds field or reference limits"},
    {"201-byte title", [](auto& s) { s.tasks[0].title = std::string(201, 't'); },
     "Managed task exceeds field or reference limits"},
    {"group 0", [](auto& s) { s.tasks[0].group_id = 0; }, "Managed task exceeds field or reference limits"},
    {"description beside its reference", [](auto& s) { s.tasks[0].description_ref = PlanFieldReference{}; },
     "Managed task exceeds field or reference limits"},
    {"blank criteria without reference", [](auto& s) { s.tasks[0].acceptance_criteria = "\t\n"; },
     "Managed task exceeds field or reference limits"},
    {"129 dependencies", [](auto& s) { s.tasks[0].dependencies.assign(129, 2); },
     "Managed task exceeds field or reference limits"},
    {"129 evidence entries",
     [](auto& s) {
         // The result is optional and must be created before its evidence can be resized. Its
         // default provenance is acceptable, as the legacy row of the boundary table shows, so the
         // 129 entries are the sole fault.
         s.tasks[0].result = TaskResult{};
         s.tasks[0].result->evidence.resize(129);
     },
     "Managed task exceeds field or reference limits"},
    {"submitted attempt beyond the task's",
     [](auto& s) {
         // The attempt is raised to 2 so that the row proves a comparison with the task's own
         // counter: attempt 3 was submitted for a task that has only reached 2.
         s.tasks[0].attempt = 2;
         s.tasks[0].result = TaskResult{"done", {}, false, {AssigneeSubmitted{10, 3}}};
     },
     "Managed task result provenance is invalid"},
    {"harvested without delivery",
     [](auto& s) { s.tasks[0].result = TaskResult{"done", {}, false, {SessionHarvested{10, 1, 0}}}; },
     "Managed task result provenance is invalid"},
    {"65 cancellations",
     [](auto& s) {
         // Past and current cancellations count together: 64 prior ones plus the active one give
         // 65. The boundary table uses 63 plus one and passes with 64.
         s.tasks[0].prior_cancellations.assign(64, CancellationRecord{"User", "Not needed"});
         s.tasks[0].cancellation = CancellationRecord{"User", "Not needed"};
     },
     "Managed task lifecycle history exceeds bounded invariants"},
    {"blank cancellation reason", [](auto& s) { s.tasks[0].cancellation = CancellationRecord{"User", " "}; },
     "Managed task lifecycle history exceeds bounded invariants"},
    {"amendment skipping a revision",
     [](auto& s) {
         // The jump from revision 1 to 3 is the fault. The task is put at revision 5 so that
         // new_revision 3 does not also lie beyond it, which would give the same text for another
         // reason.
         auto a = valid_amendment();
         a.new_revision = 3;
         s.tasks[0].revision = 5;
         s.tasks[0].amendment_history = {a};
     },
     "Managed task lifecycle history exceeds bounded invariants"},
    {"amendment digest not hex",
     [](auto& s) {
         // The digest keeps its length of 16 but ends in "g", the first letter outside the
         // hexadecimal range. The length rule has its own row, with 15 digits.
         auto a = valid_amendment();
         a.new_description_digest = "0123456789abcdeg";
         s.tasks[0].revision = 2;
         s.tasks[0].amendment_history = {a};
     },
     "Managed task lifecycle history exceeds bounded invariants"},
    {"journal capacity", [](auto& s) { s.task_step_journals.assign(5, valid_journal(1, 1)); },
     "Task step journal capacity exceeded"},
    {"journal of a missing task", [](auto& s) { s.task_step_journals = {valid_journal(42, 1)}; },
     "Task step journal refers to a missing task"},
    {"third journal of one task",
     [](auto& s) {
         // With the task at attempt 3, the journals for attempts 1, 2 and 3 are each valid and
         // distinct. Their number is what breaks the rule, since one task may keep two.
         s.tasks[0].attempt = 3;
         s.task_step_journals = {valid_journal(1, 1), valid_journal(1, 2), valid_journal(1, 3)};
     },
     "Task step journal exceeds bounded invariants"},
    {"journal of 17 steps",
     [](auto& s) {
         // Copies of a valid step fill the list, so the labels stay acceptable and only the count
         // of 17 is wrong. Sixteen steps pass in the boundary table.
         auto j = valid_journal(1, 1);
         j.steps.resize(17, j.steps[0]);
         s.task_step_journals = {j};
     },
     "Task step journal exceeds bounded invariants"},
    {"journal claims verified",
     [](auto& s) {
         // A stored journal may not present its claims as verified; setting this flag is enough to
         // have an otherwise valid journal refused.
         auto j = valid_journal(1, 1);
         j.claims_verified = true;
         s.task_step_journals = {j};
     },
     "Task step journal exceeds bounded invariants"},
    {"257 receipts", [](auto& s) { s.receipts.resize(257); }, "Receipt or diagnostic capacity exceeded"},
    {"257 diagnostics", [](auto& s) { s.payload_diagnostics.resize(257); }, "Receipt or diagnostic capacity exceeded"},
    {"duplicate namespace",
     [](auto& s) { s.receipt_namespaces = {ReceiptNamespace{"ns", 10, false, ""}, ReceiptNamespace{"ns", 10, true, ""}}; },
     "Receipt namespace identity is invalid or duplicated"},
    {"duplicate session digest",
     [](auto& s) { s.receipt_namespaces = {ReceiptNamespace{"a", 10, false, "d"}, ReceiptNamespace{"b", 10, false, "d"}}; },
     "Receipt namespace identity is invalid or duplicated"},
    {"receipt of an undeclared namespace",
     [](auto& s) {
         // Namespace "a" is declared, but for actor 10, while the receipt names actor 11. A
         // namespace is identified by name and actor together, so the matching name alone does not
         // make it known.
         s.receipt_namespaces = {ReceiptNamespace{"a", 10, false, ""}};
         s.receipts = {ToolReceipt{"a", "call", 11}};
     },
     "Receipt refers to an unknown durable namespace"},
    {"tombstone of an undeclared namespace", [](auto& s) { s.receipt_tombstones = {ReceiptTombstone{"a", "call", 10}}; },
     "Receipt refers to an unknown durable namespace"},
    {"correlation of 129 characters",
     [](auto& s) {
         // One character beyond the 128 that the boundary table accepts. All of them are ASCII, so
         // the length is the only reason for the refusal.
         s.deliveries = {testing::queued_delivery(50)};
         s.deliveries.edit(0).correlation_id = std::string(129, 'c');
     },
     "Delivery exceeds identity or payload limits"},
    {"non-ASCII correlation",
     [](auto& s) {
         // Two bytes above 0x7F in a string well within the length limit, so this reaches the
         // ASCII rule and not the length rule.
         s.deliveries = {testing::queued_delivery(50)};
         s.deliveries.edit(0).correlation_id = "\xC3\xA9";
     },
     "Delivery exceeds identity or payload limits"},
    {"correlation hop 9",
     [](auto& s) {
         // The hop count is bounded like the other delivery fields and shares their text; a hop of
         // 9 is already too many.
         s.deliveries = {testing::queued_delivery(50)};
         s.deliveries.edit(0).correlation_hop = 9;
     },
     "Delivery exceeds identity or payload limits"},
    {"reply to a missing delivery",
     [](auto& s) {
         // The delivery is made a message so that its kind is right for a reply. What remains
         // wrong is that 999 names no delivery in the state.
         s.deliveries = {testing::queued_delivery(50)};
         s.deliveries.edit(0).kind = DeliveryKind::Message;
         s.deliveries.edit(0).reply_to_delivery_id = 999;
     },
     "Message reply refers to a missing Delivery"},
    {"message replying to an assignment",
     [](auto& s) {
         // Delivery 50 exists, so the lookup succeeds, but it keeps the kind that queued_delivery
         // gives it and is not a message. The text therefore speaks of an inconsistent correlation
         // and not of a missing delivery.
         s.deliveries = {testing::queued_delivery(50), testing::queued_delivery(51)};
         s.deliveries.edit(1).kind = DeliveryKind::Message;
         s.deliveries.edit(1).reply_to_delivery_id = 50;
     },
     "Message reply correlation is inconsistent"},
    {"event summary",
     [](auto& s) {
         // A default event passes, as the boundary table shows with 2000 of them, so a single
         // oversized field is enough to isolate this rule.
         s.pending_events.resize(1);
         s.pending_events[0].summary = std::string(65537, 's');
     },
     "Manager trigger event exceeds bounded fields"},
    {"event occurrences",
     [](auto& s) {
         // The occurrence count is limited too, and 1000001 lies just past a round million.
         s.pending_events.resize(1);
         s.pending_events[0].occurrence_count = 1000001;
     },
     "Manager trigger event exceeds bounded fields"},
    {"257 open deliveries",
     [](auto& s) { for (std::uint64_t i = 1; i <= 257; ++i) s.deliveries.push_back(testing::queued_delivery(i)); },
     "Workspace delivery queue exceeds 256 pending records"},
    {"dependency cycle",
     [](auto& s) {
         // The shortest cycle between two tasks: 1 waits for 2 and 2 waits for 1. Both IDs exist,
         // so this cannot be taken for a missing dependency.
         s.tasks[0].dependencies = {2};
         s.tasks[1].dependencies = {1};
     },
     "Managed task dependency cycle detected"},
    {"self dependency", [](auto& s) { s.tasks[0].dependencies = {1}; }, "Managed task dependency cycle detected"},
    {"missing dependency", [](auto& s) { s.tasks[0].dependencies = {42}; },
     "Managed task references a missing dependency"},
    {"own parent", [](auto& s) { s.tasks[0].parent_task_id = 1; }, "Managed task has an invalid parent"},
    {"missing parent", [](auto& s) { s.tasks[0].parent_task_id = 42; }, "Managed task has an invalid parent"},
    {"inbox message that is the turn", [](auto& s) { inbox_fixture(s, {50}); }, "Inbox message identity mismatch"},
    {"inbox message twice", [](auto& s) { inbox_fixture(s, {51, 51}); }, "Inbox message identity mismatch"},
    {"inbox message of another target",
     [](auto& s) {
         // Index 1 holds message 51. The batch's agent is 10, so a message aimed at agent 11
         // cannot belong to it even though its session and kind agree.
         inbox_fixture(s, {51});
         s.deliveries.edit(1).target_agent_id = 11;
     },
     "Inbox message identity mismatch"},
    {"missing inbox message after a mismatched one",
     [](auto& s) {
         // Messages are examined in the order of the batch: 51 is found but belongs to workspace
         // 4, and this is reported before 77 is looked up.
         inbox_fixture(s, {51, 77});
         s.deliveries.edit(1).workspace_id = 4;
     },
     "Inbox message identity mismatch"},
    {"mismatched inbox message after a missing one",
     [](auto& s) {
         // The same two faults in reverse order give the other text. Together with the row above,
         // this rules out a validator that first looks for missing messages and then compares
         // identities in a second pass.
         inbox_fixture(s, {77, 51});
         s.deliveries.edit(1).workspace_id = 4;
     },
     "Inbox message receipt is missing"},
    {"inbox message of kind control",
     [](auto& s) {
         // A batch may list deliveries of kind Message only. The other kinds have rows of their
         // own further down, so that accepting one of them by mistake makes a row fail.
         inbox_fixture(s, {51});
         s.deliveries.edit(1).kind = DeliveryKind::Control;
     },
     "Inbox message identity mismatch"},
    {"inbox message in two batches",
     [](auto& s) {
         // The second batch shares turn 50, which is allowed, and its message 52 is fine. Message
         // 51 was already claimed by the first batch, so the uniqueness of messages holds across
         // batches and not just inside one.
         inbox_fixture(s, {51});
         s.peer_inboxes.push_back(PeerInboxBatch{10, "s", "d", 50, {52, 51}, false});
     },
     "Inbox message identity mismatch"},
    {"inbox turn without a session",
     [](auto& s) {
         // The delivery's session is optional. A turn without one cannot match the batch's session
         // "s".
         inbox_fixture(s, {});
         s.deliveries.edit(0).session_id.reset();
     },
     "Inbox turn identity mismatch"},
    {"inbox turn without a session, batch session empty",
     [](auto& s) {
         // An absent session is not the same as an empty one. Comparing with an empty string as
         // the fallback for a missing value would make these two equal and let the batch through.
         inbox_fixture(s, {});
         s.deliveries.edit(0).session_id.reset();
         s.peer_inboxes[0].session.clear();
     },
     "Inbox turn identity mismatch"},
    {"inbox turn of another actor",
     [](auto& s) {
         // The turn is aimed at agent 10, so a batch that names actor 11 does not own it. The
         // change is made on the batch this time, to cover the comparison from the other side.
         inbox_fixture(s, {});
         s.peer_inboxes[0].actor = 11;
     },
     "Inbox turn identity mismatch"},
    {"inbox message of kind user_instruction",
     [](auto& s) {
         // Session, target and workspace still match the turn, which leaves the kind as the only
         // difference; the same is true of the assignment and review rows that follow.
         inbox_fixture(s, {51});
         s.deliveries.edit(1).kind = DeliveryKind::UserInstruction;
     },
     "Inbox message identity mismatch"},
    {"inbox message of kind assignment",
     [](auto& s) {
         inbox_fixture(s, {51});
         s.deliveries.edit(1).kind = DeliveryKind::Assignment;
     },
     "Inbox message identity mismatch"},
    {"inbox message of kind review",
     [](auto& s) {
         inbox_fixture(s, {51});
         s.deliveries.edit(1).kind = DeliveryKind::Review;
     },
     "Inbox message identity mismatch"},
    {"inbox message without a session",
     [](auto& s) {
         // Clears the session of the message alone. The turn keeps "s" and passes its own check,
         // so the text has to come from the message.
         inbox_fixture(s, {51});
         s.deliveries.edit(1).session_id.reset();
     },
     "Inbox message identity mismatch"},
    {"inbox message of another session",
     [](auto& s) {
         // A message with a session is refused as well when that session differs from the batch's:
         // "t" against "s".
         inbox_fixture(s, {51});
         s.deliveries.edit(1).session_id = "t";
     },
     "Inbox message identity mismatch"},
    {"4097 handoff receipts",
     [](auto& s) {
         // The receipts carry the first values 0 to 4096 and are therefore distinct. This keeps
         // the row about the capacity and not about duplicates, which have another text.
         for (std::uint64_t i = 0; i < 4097; ++i) s.handoffs.receipts.push_back(HandoffReceipt{i, 1, {}, {}, "", {}});
     },
     "Handoff journal capacity exceeded"},
    {"handoff detail of 65537 bytes",
     [](auto& s) { s.handoffs.receipts = {HandoffReceipt{1, 2, {}, {}, std::string(65537, 'd'), {}}}; },
     "Invalid or duplicate handoff receipt"},
    {"handoff rule text of 4097 bytes",
     [](auto& s) {
         // The rule is embedded in the receipt and has its own, smaller text limit: 4097 bytes are
         // refused here, whereas the row for the receipt's detail needs 65537.
         LinkRule rule;
         rule.text.assign(4097, 'r');
         s.handoffs.receipts = {HandoffReceipt{1, 2, rule, {}, "", {}}};
     },
     "Invalid or duplicate handoff receipt"},
    {"workspace scope 0", [](auto& s) { s.managers[0].scope.value = WorkspaceScope{0}; },
     "Workspace has duplicate or invalid manager roles"},
    {"room scope workspace 0", [](auto& s) { s.managers.push_back(testing::room_manager(11, 0, 2)); },
     "Group has duplicate or invalid manager roles"},
    {"busy agent without work",
     [](auto& s) {
         // The phase is set without any current work, and a busy agent has to say what it is
         // working on. This uses the second agent, so checking the first one only would not be
         // enough.
         s.agents[1].status.phase = AgentPhase::Busy;
         s.agents[1].status.status_revision = 1;
     },
     "Busy agent status requires current_work"},
    {"task workspace 0", [](auto& s) { s.tasks[1].workspace_id = 0; }, "Managed task exceeds field or reference limits"},
    {"description of 65537 bytes", [](auto& s) { s.tasks[0].description.assign(65537, 'd'); },
     "Managed task exceeds field or reference limits"},
    {"criteria of 65537 bytes", [](auto& s) { s.tasks[0].acceptance_criteria.assign(65537, 'a'); },
     "Managed task exceeds field or reference limits"},
    {"criteria beside their reference", [](auto& s) { s.tasks[0].acceptance_criteria_ref = PlanFieldReference{}; },
     "Managed task exceeds field or reference limits"},
    {"blank description without reference", [](auto& s) { s.tasks[0].description = " "; },
     "Managed task exceeds field or reference limits"},
    {"submitted by agent 0",
     [](auto& s) { s.tasks[0].result = TaskResult{"done", {}, false, {AssigneeSubmitted{0, 1}}}; },
     "Managed task result provenance is invalid"},
    {"submitted attempt 0",
     [](auto& s) { s.tasks[0].result = TaskResult{"done", {}, false, {AssigneeSubmitted{10, 0}}}; },
     "Managed task result provenance is invalid"},
    {"harvested attempt beyond the task's",
     [](auto& s) { s.tasks[0].result = TaskResult{"done", {}, false, {SessionHarvested{10, 2, 40}}}; },
     "Managed task result provenance is invalid"},
    {"harvested by agent 0",
     [](auto& s) { s.tasks[0].result = TaskResult{"done", {}, false, {SessionHarvested{0, 1, 40}}}; },
     "Managed task result provenance is invalid"},
    {"cancellation actor of 201 bytes",
     [](auto& s) { s.tasks[0].cancellation = CancellationRecord{std::string(201, 'a'), "why"}; },
     "Managed task lifecycle history exceeds bounded invariants"},
    {"prior cancellation reason of 16385 bytes",
     [](auto& s) { s.tasks[0].prior_cancellations = {CancellationRecord{"User", std::string(16385, 'r')}}; },
     "Managed task lifecycle history exceeds bounded invariants"},
    {"65 amendments",
     [](auto& s) {
         // Revision 2 lets each copy satisfy the bound on new_revision; the size of the history,
         // 65, is what the row is about.
         s.tasks[0].revision = 2;
         s.tasks[0].amendment_history.assign(65, valid_amendment());
     },
     "Managed task lifecycle history exceeds bounded invariants"},
    {"amendment by a blank actor", [](auto& s) { amended(s, [](auto& a) { a.actor = " "; }); },
     "Managed task lifecycle history exceeds bounded invariants"},
    {"amendment reason of 2001 bytes", [](auto& s) { amended(s, [](auto& a) { a.reason.assign(2001, 'r'); }); },
     "Managed task lifecycle history exceeds bounded invariants"},
    {"amendment changing no field", [](auto& s) { amended(s, [](auto& a) { a.description_changed = false; }); },
     "Managed task lifecycle history exceeds bounded invariants"},
    {"amendment from revision 0",
     [](auto& s) {
         // The step from 0 to 1 is still exactly one, and 1 does not exceed the task's revision 2.
         // Only the starting value is wrong, as revisions begin at 1.
         amended(s, [](auto& a) {
             a.prior_revision = 0;
             a.new_revision = 1;
         });
     },
     "Managed task lifecycle history exceeds bounded invariants"},
    {"amendment beyond the task's revision",
     [](auto& s) {
         // The order matters: amended() sets the task to revision 2, so the lower value has to be
         // written afterwards. The unchanged amendment then claims to have produced revision 2 in
         // a task that is at 1.
         amended(s, [](auto&) {});
         s.tasks[0].revision = 1;
     },
     "Managed task lifecycle history exceeds bounded invariants"},
    {"amendment digest of 15 digits",
     [](auto& s) { amended(s, [](auto& a) { a.prior_acceptance_criteria_digest = "cbf29ce48422232"; }); },
     "Managed task lifecycle history exceeds bounded invariants"},
    {"journal attempt 0", [](auto& s) { journaled(s, [](auto& j) { j.attempt = 0; }); },
     "Task step journal exceeds bounded invariants"},
    {"two journals of one attempt",
     [](auto& s) {
         // With the task at attempt 2, two journals would be allowed, one for each attempt. Both
         // name attempt 1 here, so the repetition is refused and not the number.
         s.tasks[0].attempt = 2;
         s.task_step_journals = {valid_journal(1, 1), valid_journal(1, 1)};
     },
     "Task step journal exceeds bounded invariants"},
    {"journal attempt beyond the task's", [](auto& s) { journaled(s, [](auto& j) { j.attempt = 2; }); },
     "Task step journal exceeds bounded invariants"},
    {"journal reported by 0", [](auto& s) { journaled(s, [](auto& j) { j.reported_by = 0; }); },
     "Task step journal exceeds bounded invariants"},
    {"journal of revision 0", [](auto& s) { journaled(s, [](auto& j) { j.declared_task_revision = 0; }); },
     "Task step journal exceeds bounded invariants"},
    {"journal without steps", [](auto& s) { journaled(s, [](auto& j) { j.steps.clear(); }); },
     "Task step journal exceeds bounded invariants"},
    {"blank step label", [](auto& s) { journaled(s, [](auto& j) { j.steps[0].label = "\t"; }); },
     "Task step journal exceeds bounded invariants"},
    {"step label of 121 bytes", [](auto& s) { journaled(s, [](auto& j) { j.steps[0].label.assign(121, 'l'); }); },
     "Task step journal exceeds bounded invariants"},
    {"4097 tombstones", [](auto& s) { s.receipt_tombstones.resize(4097); }, "Receipt or diagnostic capacity exceeded"},
    {"4097 namespaces", [](auto& s) { s.receipt_namespaces.resize(4097); }, "Receipt or diagnostic capacity exceeded"},
    {"empty namespace", [](auto& s) { s.receipt_namespaces = {ReceiptNamespace{"", 10, false, ""}}; },
     "Receipt namespace identity is invalid or duplicated"},
    {"namespace of actor 0", [](auto& s) { s.receipt_namespaces = {ReceiptNamespace{"ns", 0, false, ""}}; },
     "Receipt namespace identity is invalid or duplicated"},
    {"forgotten call cut short", [](auto& s) { s.receipt_namespaces = {ReceiptNamespace{"ns", 10, true, "", "AAAAAAAAabc"}}; },
     "Receipt namespace identity is invalid or duplicated"},
    {"forgotten calls empty", [](auto& s) { s.receipt_namespaces = {ReceiptNamespace{"ns", 10, true, "", ""}}; },
     "Receipt namespace identity is invalid or duplicated"},
    {"delivery workspace 0", [](auto& s) { delivered(s, [](auto& d) { d.workspace_id = 0; }); },
     "Delivery exceeds identity or payload limits"},
    {"delivery target 0", [](auto& s) { delivered(s, [](auto& d) { d.target_agent_id = 0; }); },
     "Delivery exceeds identity or payload limits"},
    {"payload of 65537 bytes", [](auto& s) { delivered(s, [](auto& d) { d.payload.assign(65537, 'p'); }); },
     "Delivery exceeds identity or payload limits"},
    {"empty correlation", [](auto& s) { delivered(s, [](auto& d) { d.correlation_id = ""; }); },
     "Delivery exceeds identity or payload limits"},
    {"sender 0", [](auto& s) { delivered(s, [](auto& d) { d.sender_agent_id = 0; }); },
     "Delivery exceeds identity or payload limits"},
    {"reply across workspaces", [](auto& s) { replied(s, [](auto&, auto& r) { r.workspace_id = 4; }); },
     "Message reply correlation is inconsistent"},
    {"reply in another chain",
     [](auto& s) {
         // Both messages have a valid correlation ID, but a reply has to stay in the chain of the
         // message it answers, and "a" differs from "b". The next row covers an original that has
         // none.
         replied(s, [](auto& o, auto& r) {
             o.correlation_id = "a";
             r.correlation_id = "b";
         });
     },
     "Message reply correlation is inconsistent"},
    {"reply with a chain to a message without one",
     [](auto& s) { replied(s, [](auto&, auto& r) { r.correlation_id = "a"; }); },
     "Message reply correlation is inconsistent"},
    {"assignment replying to a message",
     [](auto& s) { replied(s, [](auto&, auto& r) { r.kind = DeliveryKind::Assignment; }); },
     "Message reply correlation is inconsistent"},
    {"wake reason of 2001 bytes",
     [](auto& s) {
         // The reason for a blocked wake has a much smaller limit than the event's summary: 2001
         // bytes are already refused.
         s.pending_events.resize(1);
         s.pending_events[0].wake_blocked_reason = std::string(2001, 'w');
     },
     "Manager trigger event exceeds bounded fields"},
    {"cycle reached through a dependency",
     [](auto& s) {
         // A third task has to be added before index 2 can be used. The cycle runs 1 to 2 to 3 and
         // back to 1, so looking only at a task's direct dependencies would not find it.
         s.tasks.push_back(testing::valid_task(3));
         s.tasks[0].dependencies = {2};
         s.tasks[1].dependencies = {3};
         s.tasks[2].dependencies = {1};
     },
     "Managed task dependency cycle detected"},
};

// Guards the premise of the tables: if the base state were refused, the rows would report that
// fault and not their own. The second half shows that a state without records is valid as soon as
// the version is 2 and next_id is 1, since 0 is not accepted for either.
TEST(StateValidation, BaseAndEmptyStatesAreValid) {
    EXPECT_EQ(verdict(base_state()), "ok");
    ManagerSnapshot empty;
    empty.version = 2;
    empty.next_id = 1;
    EXPECT_EQ(verdict(empty), "ok");
}

// Builds a new state for each row, so that damage from one mutation cannot reach the next.
// EXPECT_EQ lets the loop go on after a mismatch, and one run therefore lists each row that fails.
TEST(StateValidation, EachRuleGivesItsText) {
    for (const RuleCase& c : kRules) {
        ManagerSnapshot s = base_state();
        c.mutate(s);
        EXPECT_EQ(verdict(s), c.text) << c.name;
    }
}

// A refusal from a neighbouring check must come out word for word, without a prefix or another
// wrapper. The snapshot is valid in the three calls, so the text can only stem from the neighbour.
TEST(StateValidation, NeighbourTextsPassUnchanged) {
    FakeNeighbours ledger;
    ledger.ledger_refusal = "Remote command ledger capacity exceeded";
    EXPECT_EQ(verdict(base_state(), ledger), "Remote command ledger capacity exceeded");
    FakeNeighbours index;
    index.plans_index_refusal = "Unsupported or oversized plans index";
    EXPECT_EQ(verdict(base_state(), index), "Unsupported or oversized plans index");
    FakeNeighbours links;
    links.plan_links_refusal = "Task plan links must be unique by plan name and role";
    EXPECT_EQ(verdict(base_state(), links), "Task plan links must be unique by plan name and role");
}

// Each pair breaks two rules; the earlier rule in the fixed order is reported.
TEST(StateValidation, FirstBrokenRuleInOrderWins) {
    // Unlike RuleCase, the mutation also receives the neighbours, because some positions in the
    // order belong to checks that the fake answers.
    struct OrderCase {
        const char* name;
        std::function<void(ManagerSnapshot&, FakeNeighbours&)> mutate;
        const char* text;
    };
    // The pairs link up into the whole sequence: inboxes, ledger, handoffs, version, record
    // limits, IDs with the launch prompt among them, manager roles, agent status, plans index,
    // tasks, journals, receipts, deliveries, events, open deliveries and finally the dependency
    // graph. Moving a check in the validator changes which text is seen for a doubly broken state,
    // and the pair at that position fails.
    const std::vector<OrderCase> cases = {
        {"inbox before ledger",
         [](auto& s, auto& n) {
             s.peer_inboxes = {PeerInboxBatch{10, "s", "c", 77, {}, false}};
             n.ledger_refusal = "Invalid remote command ledger";
         },
         "Inbox turn receipt is missing"},
        {"ledger before handoffs",
         [](auto& s, auto& n) {
             // The 4097 default receipts exceed the handoff capacity, yet the neighbour's refusal
             // is reported, which places the ledger check ahead of the handoff journal.
             n.ledger_refusal = "Invalid remote command ledger";
             s.handoffs.receipts.resize(4097);
         },
         "Invalid remote command ledger"},
        {"handoffs before version",
         [](auto& s, auto&) {
             // Two equal receipts and version 0. The journal's contents, not just its size, are
             // examined before the version is looked at.
             s.handoffs.receipts = {HandoffReceipt{1, 2, {}, {}, "", {}}, HandoffReceipt{1, 2, {}, {}, "", {}}};
             s.version = 0;
         },
         "Invalid or duplicate handoff receipt"},
        {"version before everything after it",
         [](auto& s, auto&) {
             // Besides the version, this breaks the record limit with 1001 tasks, the ID rule
             // through the added default tasks, and the graph through a dependency on 0. The
             // unsupported version still hides them all.
             s.version = 3;
             s.tasks.resize(1001);
             s.tasks[0].dependencies = {0};
         },
         "Unsupported manager snapshot version or ID counter"},
        {"record limits before ids",
         [](auto& s, auto&) {
             // Too many templates and a repeated agent ID: the sizes of the lists are compared
             // before their elements are walked.
             s.templates.resize(257);
             s.agents[1].id = 9;
         },
         "Manager snapshot exceeds record limits"},
        {"task ids before launch prompt",
         [](auto& s, auto&) {
             // This pair and the next one fix the place of the prompt check inside the ID checks:
             // a repeated task ID is reported before the prompt.
             s.tasks[1].id = 1;
             s.launches.resize(1);
             s.launches[0].id = 4;
             s.launches[0].initial_prompt = std::string(65537, 'p');
         },
         "Manager snapshot has invalid or duplicate task IDs"},
        {"launch prompt before delivery ids",
         [](auto& s, auto&) {
             // The prompt is in turn reported before the delivery ID of 0. The ID checks are thus
             // not one uninterrupted block, and gathering them into one would change this result.
             s.launches.resize(1);
             s.launches[0].id = 4;
             s.launches[0].initial_prompt = std::string(65537, 'p');
             s.deliveries = {testing::queued_delivery(0)};
         },
         "Launch prompt exceeds the text limit"},
        {"delivery ids before template ids",
         [](auto& s, auto&) {
             // Delivery 50 appears twice, and the added template is a default one, whose ID is
             // refused as the template row of the rule table shows. Deliveries come first.
             s.deliveries = {testing::queued_delivery(50), testing::queued_delivery(50)};
             s.templates.resize(1);
         },
         "Manager snapshot has invalid or duplicate delivery IDs"},
        {"template ids before roles",
         [](auto& s, auto&) {
             // Turning off require_review breaks the policy rule, whose text is the one for policy
             // bounds. It is used here as a short way to break something among the manager checks.
             s.templates.resize(1);
             s.managers[0].policy.require_review = false;
         },
         "Manager snapshot has invalid or duplicate template IDs"},
        {"agent role before group role",
         [](auto& s, auto&) {
             // One manager breaks two rules by itself: agent 9 already has a role, and both parts
             // of its room scope are 0. The agent's role is judged before the scope.
             s.managers.push_back(testing::room_manager(9, 0, 0));
         },
         "An agent may hold at most one manager role"},
        {"policy before duplicate role",
         [](auto& s, auto&) {
             // The first manager has a bad policy and the second repeats its agent. The policy
             // text wins, so an implementation that collects duplicate agents before looking at
             // policies would fail here.
             s.managers[0].policy.require_review = false;
             s.managers.push_back(testing::room_manager(9));
         },
         "Manager policy exceeds instructions, concurrency, turn, retry, schedule, or template limits"},
        {"roles before agent status",
         [](auto& s, auto&) {
             // The new manager takes the default workspace, which the base manager already runs,
             // while the first agent is busy without work. Roles are settled before agent
             // statuses.
             s.managers.push_back(testing::workspace_manager(11));
             s.agents[0].status.phase = AgentPhase::Busy;
             s.agents[0].status.status_revision = 1;
         },
         "Workspace has duplicate or invalid manager roles"},
        {"agent status before plans index",
         [](auto& s, auto& n) {
             // The phase alone is enough to break the status rule. The neighbour's refusal of the
             // plans index has to wait until the agents have been checked.
             s.agents[0].status.phase = AgentPhase::Busy;
             n.plans_index_refusal = "Unsupported or oversized plans index";
         },
         "Busy agent status requires current_work"},
        {"plans index before tasks",
         [](auto& s, auto& n) {
             // The empty title would be refused by the first look at the tasks, so seeing the
             // index text proves that the index comes before that walk.
             n.plans_index_refusal = "Unsupported or oversized plans index";
             s.tasks[0].title = "";
         },
         "Unsupported or oversized plans index"},
        {"task links before task fields",
         [](auto& s, auto& n) {
             // The links are judged by the neighbour and the title by the snapshot's own rules.
             // For one task, the links come first.
             n.plan_links_refusal = "A task may link at most 8 plans";
             s.tasks[0].title = "";
         },
         "A task may link at most 8 plans"},
        {"fields before provenance in one task",
         [](auto& s, auto&) {
             // A provenance with agent 0 and attempt 0 is invalid in both values, but the empty
             // title of the same task is found earlier.
             s.tasks[0].title = "";
             s.tasks[0].result = TaskResult{"x", {}, false, {AssigneeSubmitted{0, 0}}};
         },
         "Managed task exceeds field or reference limits"},
        {"earlier task's provenance before later task's fields",
         [](auto& s, auto&) {
             // The counterpart to the pair above: with the faults in different tasks, the first
             // task's provenance beats the second task's title. The checks therefore run task by
             // task, and not as one rule over the whole list followed by the next rule.
             s.tasks[0].result = TaskResult{"x", {}, false, {AssigneeSubmitted{0, 0}}};
             s.tasks[1].title = "";
         },
         "Managed task result provenance is invalid"},
        {"provenance before history in one task",
         [](auto& s, auto&) {
             // The cancellation is blank in both fields and would break the history rule. It
             // completes the order inside a task: links, fields, provenance, history.
             s.tasks[0].result = TaskResult{"x", {}, false, {AssigneeSubmitted{0, 0}}};
             s.tasks[0].cancellation = CancellationRecord{"", ""};
         },
         "Managed task result provenance is invalid"},
        {"tasks before journal capacity",
         [](auto& s, auto&) {
             // The fault lies in the last task, so the walk over the tasks has to finish before
             // the number of journals is compared.
             s.tasks[1].cancellation = CancellationRecord{"", "why"};
             s.task_step_journals.assign(5, valid_journal(1, 1));
         },
         "Managed task lifecycle history exceeds bounded invariants"},
        {"journal capacity before journal contents",
         [](auto& s, auto&) { s.task_step_journals.assign(5, valid_journal(42, 1)); },
         "Task step journal capacity exceeded"},
        {"missing task before the journal's bounds",
         [](auto& s, auto&) {
             // This journal has no task, attempt 0 and no steps. The missing task must come first
             // in any case, because the attempt can be judged only against the task it refers to.
             auto j = valid_journal(42, 0);
             j.steps.clear();
             s.task_step_journals = {j};
         },
         "Task step journal refers to a missing task"},
        {"tasks before journals",
         [](auto& s, auto&) {
             // The same order as with the capacity, but for the contents of a journal: a bad
             // history in the last task is reported before a journal of an unknown task.
             s.tasks[1].cancellation = CancellationRecord{"", "why"};
             s.task_step_journals = {valid_journal(42, 1)};
         },
         "Managed task lifecycle history exceeds bounded invariants"},
        {"journals before receipts",
         [](auto& s, auto&) {
             // The journal of the missing task 42 comes before the 257 receipts, so the journals
             // are finished before even the sizes of the receipt lists are compared.
             s.task_step_journals = {valid_journal(42, 1)};
             s.receipts.resize(257);
         },
         "Task step journal refers to a missing task"},
        {"receipt capacity before namespaces",
         [](auto& s, auto&) {
             // One diagnostic list that is too long and one namespace without name or actor. The
             // capacities of this group are compared before its elements.
             s.payload_diagnostics.resize(257);
             s.receipt_namespaces = {ReceiptNamespace{"", 0, false, ""}};
         },
         "Receipt or diagnostic capacity exceeded"},
        {"namespaces before receipt owners",
         [](auto& s, auto&) {
             // The receipt belongs to no declared namespace, but the declaration with the empty
             // name is refused first. Owners can be looked up only once the declarations have been
             // accepted.
             s.receipt_namespaces = {ReceiptNamespace{"", 10, false, ""}};
             s.receipts = {ToolReceipt{"a", "call", 11}};
         },
         "Receipt namespace identity is invalid or duplicated"},
        {"earlier delivery's reply before later delivery's bounds",
         [](auto& s, auto&) {
             // The second argument 0 gives delivery 51 an invalid workspace. Delivery 50 with its
             // missing reply target is reported first, so bounds and replies are checked in a
             // single walk, delivery by delivery. Two separate walks would give the bounds text
             // here.
             s.deliveries = {testing::queued_delivery(50), testing::queued_delivery(51, 0)};
             s.deliveries.edit(0).kind = DeliveryKind::Message;
             s.deliveries.edit(0).reply_to_delivery_id = 999;
         },
         "Message reply refers to a missing Delivery"},
        {"receipts before deliveries",
         [](auto& s, auto&) {
             // The tombstone has no declared namespace, and the delivery has workspace 0. The
             // receipt group is done before deliveries are examined.
             s.receipt_tombstones = {ReceiptTombstone{"a", "call", 10}};
             s.deliveries = {testing::queued_delivery(50, 0)};
         },
         "Receipt refers to an unknown durable namespace"},
        {"deliveries before events",
         [](auto& s, auto&) {
             // The third argument 0 gives the delivery an invalid target, and the event exceeds
             // its occurrence limit. Deliveries come first.
             s.deliveries = {testing::queued_delivery(50, 1, 0)};
             s.pending_events.resize(1);
             s.pending_events[0].occurrence_count = 2000000;
         },
         "Delivery exceeds identity or payload limits"},
        {"events before open deliveries",
         [](auto& s, auto&) {
             // The 257 queued deliveries are each valid, so the walk over them raises nothing.
             // Their number per workspace is counted only after the events, whose fault is
             // therefore seen first.
             s.pending_events.resize(1);
             s.pending_events[0].occurrence_count = 2000000;
             for (std::uint64_t i = 1; i <= 257; ++i) s.deliveries.push_back(testing::queued_delivery(i));
         },
         "Manager trigger event exceeds bounded fields"},
        {"open deliveries before the dependency graph",
         [](auto& s, auto&) {
             // Task 1 depends on itself, but the graph is walked last, after the count of open
             // deliveries.
             for (std::uint64_t i = 1; i <= 257; ++i) s.deliveries.push_back(testing::queued_delivery(i));
             s.tasks[0].dependencies = {1};
         },
         "Workspace delivery queue exceeds 256 pending records"},
    };
    // State and neighbours are both created anew for each pair, so a refusal set by one pair does
    // not stay active for the next.
    for (const OrderCase& c : cases) {
        ManagerSnapshot s = base_state();
        FakeNeighbours n;
        c.mutate(s, n);
        EXPECT_EQ(verdict(s, n), c.text) << c.name;
    }
}

TEST(StateValidation, LimitsAcceptTheirBoundary) {
    // These rows need no text, since the expected verdict is "ok" for each of them. They guard
    // against limits that are off by one in the strict direction.
    struct BoundaryCase {
        const char* name;
        std::function<void(ManagerSnapshot&)> mutate;
    };
    const std::vector<BoundaryCase> cases = {
        {"1000 tasks", [](auto& s) { for (std::uint64_t i = 3; i <= 1000; ++i) s.tasks.push_back(testing::valid_task(i)); }},
        {"65 agents, 64 live",
         [](auto& s) {
             // The 63 added agents and the two of the base make 65, and the last one is then made
             // inactive. The limit of 64 applies to live agents, not to the records kept.
             for (std::uint64_t i = 100; i < 163; ++i) s.agents.push_back(testing::live_agent(i));
             s.agents.back().active = false;
         }},
        {"revised agents count by phase",
         [](auto& s) {
             // The last agent is still marked active, but its status has been revised and its
             // phase is SessionLost. From the first revision on, the phase decides whether it
             // counts as live, which again leaves 64.
             for (std::uint64_t i = 100; i < 163; ++i) s.agents.push_back(testing::live_agent(i));
             s.agents.back().status.status_revision = 1;
             s.agents.back().status.phase = AgentPhase::SessionLost;
         }},
        {"launch prompt of 65536 bytes",
         [](auto& s) {
             // Exactly 65536 bytes, the largest prompt accepted; the rule table adds one byte to
             // it.
             s.launches.resize(1);
             s.launches[0].id = 4;
             s.launches[0].initial_prompt = std::string(65536, 'p');
         }},
        {"launch without a prompt",
         [](auto& s) {
             // The prompt is left untouched here: a launch may do without one, and its absence is
             // no fault.
             s.launches.resize(1);
             s.launches[0].id = 4;
         }},
        {"two journals of one task",
         [](auto& s) {
             // One journal for each of the two attempts. The attempt has to be raised first, or
             // the second journal would lie beyond the task's counter.
             s.tasks[0].attempt = 2;
             s.task_step_journals = {valid_journal(1, 1), valid_journal(1, 2)};
         }},
        {"amendment at the saturated revision",
         [](auto& s) {
             // A revision at the maximum of its type cannot grow, so an amendment there keeps the
             // same number before and after. Demanding new_revision == prior_revision + 1 without
             // this exception would refuse the state, as the sum wraps to 0.
             auto a = valid_amendment();
             a.prior_revision = a.new_revision = UINT64_MAX;
             s.tasks[0].revision = UINT64_MAX;
             s.tasks[0].amendment_history = {a};
         }},
        {"legacy result with zero ids", [](auto& s) { s.tasks[0].result = TaskResult{"done", {}, false, {}}; }},
        {"correlation of 128 ASCII characters",
         [](auto& s) {
             // The upper end of the allowed length, made of plain ASCII. The lower end, a single
             // character, is covered by the last test.
             s.deliveries = {testing::queued_delivery(50)};
             s.deliveries.edit(0).correlation_id = std::string(128, 'c');
         }},
        {"message replying to a message of the same chain",
         [](auto& s) {
             // Both messages carry the chain "chain", so the loop edits them alike and only the
             // second one then receives the reply link. This is the valid form that the replied()
             // rows depart from.
             s.deliveries = {testing::queued_delivery(50), testing::queued_delivery(51)};
             for (std::size_t i = 0; i < s.deliveries.size(); ++i) {
                 Delivery& d = s.deliveries.edit(i);
                 d.kind = DeliveryKind::Message;
                 d.correlation_id = "chain";
             }
             s.deliveries.edit(1).reply_to_delivery_id = 50;
         }},
        {"256 open deliveries and settled ones",
         [](auto& s) {
             // Of the 260 deliveries, the first four become Uncertain and no longer count as open:
             // 260 - 4 = 256, which is just allowed.
             for (std::uint64_t i = 1; i <= 260; ++i) s.deliveries.push_back(testing::queued_delivery(i));
             for (std::uint64_t i = 0; i < 4; ++i) s.deliveries.edit(i).state = DeliveryState::Uncertain;
         }},
        {"257 open deliveries of a workspace without agents",
         [](auto& s) { for (std::uint64_t i = 1; i <= 257; ++i) s.deliveries.push_back(testing::queued_delivery(i, 5)); }},
        {"a room manager and a workspace manager",
         [](auto& s) { s.managers.push_back(testing::room_manager(10)); }},
        {"diamond dependencies",
         [](auto& s) {
             // Task 3 is reached twice, directly from 1 and through 2, without any cycle, so a
             // walk must not take a finished task for one on its current path. Its parent is task
             // 1, which would close a loop if parent links were treated as dependencies.
             s.tasks.push_back(testing::valid_task(3));
             s.tasks[0].dependencies = {2, 3};
             s.tasks[1].dependencies = {3};
             s.tasks[2].parent_task_id = 1;
         }},
        {"2000 outcomes, events and audit records",
         [](auto& s) {
             // Default records are enough here, which also shows that outcomes, events and audit
             // records with default values are accepted.
             s.outcomes.resize(2000);
             s.pending_events.resize(2000);
             s.audit.resize(2000);
         }},
        {"256 receipts and diagnostics, 4096 tombstones and namespaces",
         [](auto& s) {
             // Resized namespaces are empty and equal, which the identity rule refuses, so the
             // loop gives each its own name from "ns0" to "ns4095".
             s.receipt_namespaces.resize(4096);
             for (std::size_t i = 0; i < s.receipt_namespaces.size(); ++i)
                 s.receipt_namespaces.edit(i) = ReceiptNamespace{"ns" + std::to_string(i), 10, false, ""};
             // Receipts and tombstones refer to declared pairs of name and actor. The copies are
             // identical, so repeated receipts are not refused as such; only the owner and the
             // number matter.
             s.receipts.assign(256, ToolReceipt{"ns0", "call", 10});
             s.receipt_tombstones.assign(4096, ReceiptTombstone{"ns1", "call", 10});
             s.payload_diagnostics.resize(256);
         }},
        {"one actor's namespaces without session digests", [](auto& s) {
             // An empty session digest is not compared, so two of them do not collide the way two
             // "d" values do. Name "a" appears for actors 10 and 11, which is allowed because the
             // actor is part of the identity.
             s.receipt_namespaces = {ReceiptNamespace{"a", 10, false, ""}, ReceiptNamespace{"b", 10, false, ""},
                                     ReceiptNamespace{"a", 11, false, ""}};
         }},
        {"amendment of the criteria only",
         [](auto& s) {
             // One changed field is enough, whichever it is. The two criteria digests remain equal
             // although the criteria are flagged as changed, so the validator does not compare the
             // digests with the flags.
             amended(s, [](auto& a) {
                 a.description_changed = false;
                 a.acceptance_criteria_changed = true;
             });
         }},
        {"64 cancellations", [](auto& s) {
             // The prior list holds 63 and the active cancellation is number 64, the largest total
             // accepted.
             s.tasks[0].prior_cancellations.assign(63, CancellationRecord{"User", "Not needed"});
             s.tasks[0].cancellation = CancellationRecord{"User", "Not needed"};
         }},
        {"journal of 16 steps and a 120-byte label",
         [](auto& s) {
             // The long label is put into the last step, so both limits are reached at once and
             // the end of the list is known to be accepted as well.
             journaled(s, [](auto& j) {
                 j.steps.resize(16, j.steps[0]);
                 j.steps[15].label.assign(120, 'l');
             });
         }},
        {"task described only by references",
         [](auto& s) {
             // A field is given either as text or as a reference. With both references set, the
             // texts must be emptied, or the rule against a description beside its reference would
             // apply.
             s.tasks[0].description_ref = PlanFieldReference{};
             s.tasks[0].acceptance_criteria_ref = PlanFieldReference{};
             s.tasks[0].description.clear();
             s.tasks[0].acceptance_criteria.clear();
         }},
        {"inbox batch with matching messages", [](auto& s) { inbox_fixture(s, {51, 52}); }},
        {"inbox batch without messages", [](auto& s) { inbox_fixture(s, {}); }},
        {"two inbox batches of distinct messages",
         [](auto& s) {
             // The batches share the turn but not a message, the exact opposite of the row that
             // lists 51 twice. The last value differs between them, and either one is accepted.
             inbox_fixture(s, {51});
             s.peer_inboxes.push_back(PeerInboxBatch{10, "s", "d", 50, {52}, true});
         }},
        {"unchecked sections",
         [](auto& s) {
             // These parts of the state are deliberately not judged: groups with zero and repeated
             // IDs pass, as does an audit sequence at the maximum, a value that is refused for
             // next_id. A new rule for any of them would make this row fail.
             s.groups = {GroupRecord{0, 0, ""}, GroupRecord{0, 0, ""}};
             s.quarantined = {QuarantinedReference{"task", 0, ""}};
             s.next_audit_sequence = UINT64_MAX;
         }},
    };
    // Failures name the row and show the text that was returned, which points straight to the rule
    // that is too strict.
    for (const BoundaryCase& c : cases) {
        ManagerSnapshot s = base_state();
        c.mutate(s);
        EXPECT_EQ(verdict(s), "ok") << c.name;
    }
}

TEST(StateValidation, DependencyWalkReportsTheFirstTaskOnACycle) {
    // Task 1 reaches the cycle 2 <-> 3 but is not on it; task 2 is walked next.
    std::vector<ManagedTask> tasks = {testing::valid_task(1), testing::valid_task(2), testing::valid_task(3)};
    // The walk from task 1 must end at the loop between 2 and 3 instead of following it forever,
    // even though the loop never returns to task 1.
    tasks[0].dependencies = {2};
    tasks[1].dependencies = {3};
    tasks[2].dependencies = {2};
    EXPECT_EQ(check_task_dependency_graph(tasks).error(), "Managed task dependency cycle detected");
    // The loop is opened first, so that the unknown ID 42 is the only fault left. Task 2 stands
    // before it in the list and is valid, which means the walk has to go on past a good dependency
    // to find the bad one.
    tasks[2].dependencies = {};
    tasks[0].dependencies = {2, 42};
    EXPECT_EQ(check_task_dependency_graph(tasks).error(), "Managed task references a missing dependency");
}

// Calls the two helpers directly, without a snapshot around them, to pin down details that the
// tables reach only through whole states.
TEST(StateValidation, RecordIdsAndCorrelationIds) {
    // IDs need not be sorted, only nonzero and distinct. The second argument is the word placed in
    // the error text, which lets one helper serve the different record lists.
    EXPECT_TRUE(check_unique_record_ids({3, 1, 2}, "task").ok());
    EXPECT_EQ(check_unique_record_ids({7, 7}, "task").error(), "Manager snapshot has invalid or duplicate task IDs");
    EXPECT_EQ(check_unique_record_ids({0}, "template").error(),
              "Manager snapshot has invalid or duplicate template IDs");
    // An empty correlation ID is out of bounds: a delivery without a chain leaves the field unset
    // instead of storing an empty string.
    EXPECT_TRUE(correlation_id_out_of_bounds(""));
    EXPECT_FALSE(correlation_id_out_of_bounds("a"));
    // 0x80 is the lowest byte outside ASCII. Where char is signed its value is negative, so a
    // check that only asks whether a char is greater than 127 would miss it.
    EXPECT_TRUE(correlation_id_out_of_bounds("\x80"));
}

}  // namespace
}  // namespace vantoril::manager
