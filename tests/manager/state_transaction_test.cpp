// Manager commands as transactions: bounds checked before the state is read, a
// refusal or an invalid result leaves the written state byte-identical, ids and
// counters saturate, candidates and loaded states pass validation first.
// Table rows give only the members they are about.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/digests.h"
#include "manager/manager_audit.h"
#include "manager/manager_state.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;
using testing::FakeNeighbours;
using testing::ScriptedOperations;

// Most tests script the rule and ignore the command, so they need one that passes the bounds. A
// non-blank reason is enough for that.
ManagerCommand help(std::string reason) { return ManagerCommand{RequestHelpCommand{1, std::move(reason)}}; }

ScriptedOperations applies(std::string message) {
    ScriptedOperations ops;
    // The message is captured by value because the rule outlives this function's parameter.
    ops.rule = [message](ManagerSnapshot&, ManagerActor, ManagerCommand&&) -> Result<AppliedCommand> {
        return AppliedCommand{message};
    };
    return ops;
}

// Turns the result into one string, so accepted and refused rows share a single comparison.
std::string bounds(const ManagerCommand& command, const FakeNeighbours& n = {}) {
    auto r = check_manager_command_bounds(command, n);
    return r ? "ok" : r.error();
}

// Most limits are tested at the last accepted value and the first refused one. Rows with two
// faults show which check comes first.
TEST(StateTransaction, BoundsOfEachVariantInOrder) {
    const std::string field = "Manager command contains an empty or oversized field";
    const std::string s200(200, 'x'), s201(201, 'x');
    auto create = [](std::string title, std::size_t dependencies) {
        CreateTaskCommand c{title, "desc", "criteria", 2};
        // The same id is repeated on purpose: 128 equal entries pass, so at this stage the entries
        // are counted and not checked for duplicates.
        c.dependencies.assign(dependencies, 1);
        return ManagerCommand{c};
    };
    auto message = [](std::string text, std::string chain, std::uint8_t hops) {
        return ManagerCommand{SendMessageCommand{10, {}, text, chain, hops, {}}};
    };
    // Default-built evidence entries have blank text and still pass, so evidence is limited by
    // count and size, unlike the summary, which is a required field.
    auto submit = [](std::vector<EvidenceReference> evidence) {
        return ManagerCommand{SubmitResultCommand{1, 1, 1, "summary", std::move(evidence)}};
    };
    // An absent field means no change asked for, while a present but blank one is refused. Hence
    // the optionals instead of empty strings.
    auto amend = [](std::string reason, std::optional<std::string> d, std::optional<std::string> a) {
        return ManagerCommand{AmendTaskCommand{1, 1, d, a, reason, 0}};
    };
    auto link = [](std::string revision, std::uint64_t metadata) {
        PlanLinkCommand c;
        c.name = "plan";
        c.expected_content_revision = revision;
        c.expected_metadata_revision = metadata;
        return ManagerCommand{c};
    };
    // Starts from a command that passes, and f then spoils one member, so a refusal can come from
    // that member alone.
    auto status = [](std::function<void(PlanStatusCommand&)> f) {
        PlanStatusCommand c;
        c.name = "plan";
        c.expected_content_revision = "0123456789abcdef";
        c.expected_metadata_revision = 1;
        f(c);
        return ManagerCommand{c};
    };
    struct Case {
        const char* name;
        ManagerCommand command;
        std::string text;
    };
    // Sizes are in bytes, and white space includes U+3000, not just ASCII blanks. A blank title
    // with 129 dependencies reports the field text, and so does a blank message with hop count 9:
    // text fields are checked before counts.
    const std::vector<Case> cases = {
        {"title of 200 bytes", create(s200, 0), "ok"},
        {"title of 201 bytes", create(s201, 0), field},
        {"white-space title", create(" \t\u3000", 0), field},
        {"white-space title with 129 dependencies", create("  ", 129), field},
        {"128 dependencies", create("t", 128), "ok"},
        {"129 dependencies", create("t", 129), "Task contains more than 128 dependencies"},
        {"blank description", ManagerCommand{CreateTaskCommand{"t", "\n", "c", 2}}, field},
        {"assign", ManagerCommand{AssignTaskCommand{}}, "ok"},
        {"launch name of 101 bytes", ManagerCommand{LaunchWorkerCommand{1, 2, std::string(101, 'n'), {}}}, field},
        {"launch name of 100 bytes", ManagerCommand{LaunchWorkerCommand{1, 2, std::string(100, 'n'), {}}}, "ok"},
        {"hop count 8", message("hi", "chain", 8), "ok"},
        {"hop count 9", message("hi", "chain", 9), "Peer message exceeded the maximum hop count of 8"},
        {"blank text before hop count", message(" ", "chain", 9), field},
        {"chain of 129 bytes", message("hi", std::string(129, 'c'), 0), field},
        {"message of 16385 bytes", message(std::string(16385, 'm'), "c", 0), field},
        {"128 evidence entries", submit(std::vector<EvidenceReference>(128)), "ok"},
        {"129 evidence entries", submit(std::vector<EvidenceReference>(129)), "Result evidence exceeds bounded limits"},
        {"evidence label of 257 bytes", submit({EvidenceReference{std::string(257, 'l'), ""}}),
         "Result evidence exceeds bounded limits"},
        {"evidence reference of 4097 bytes", submit({EvidenceReference{"", std::string(4097, 'r')}}),
         "Result evidence exceeds bounded limits"},
        {"blank review rationale", ManagerCommand{ReviewResultCommand{1, 1, true, ""}}, field},
        {"help reason of 16384 bytes", help(std::string(16384, 'h')), "ok"},
        {"help reason of 16385 bytes", help(std::string(16385, 'h')), field},
        {"blank cancel reason", ManagerCommand{CancelTaskCommand{1, 1, " ", 0}}, field},
        {"amendment without fields", amend("why", {}, {}), "Task amendment must request at least one field change"},
        {"amendment reason of 2001 bytes", amend(std::string(2001, 'r'), {}, {}), field},
        {"blank amended description", amend("why", std::string(" "), {}), field},
        {"blank amended criteria", amend("why", {}, std::string("")), field},
        {"amended criteria only", amend("why", {}, std::string("new")), "ok"},
        {"blank lifecycle reason", ManagerCommand{TaskLifecycleCommand{TaskLifecycleAction::Reopen, 1, 1, "", 0}}, field},
        {"plan link revisions", link("0123456789abcdef", 1), "ok"},
        {"plan link short content revision", link("0123", 1), "Plan link command requires content and metadata revisions"},
        {"plan link metadata 0", link("0123456789abcdef", 0), "Plan link command requires content and metadata revisions"},
        {"plan status", status([](auto&) {}), "ok"},
        {"plan status note of 4001 bytes", status([](auto& c) { c.note.assign(4001, 'n'); }),
         "Plan status command exceeds field or revision bounds"},
        {"plan status 1001 waivers", status([](auto& c) { c.waivers.resize(1001); }),
         "Plan status command exceeds field or revision bounds"},
        {"plan status reason of 2001 bytes", status([](auto& c) { c.reason.assign(2001, 'r'); }),
         "Plan status command exceeds field or revision bounds"},
    };
    for (const Case& c : cases) EXPECT_EQ(bounds(c.command), c.text) << c.name;

    FakeNeighbours names;
    names.plan_name_refusal = "con is a reserved device name on Windows";
    // The revisions in this command are invalid as well, yet the name's refusal is returned, so
    // the name is checked first. The next check shows the same for a status command with too many
    // waivers.
    EXPECT_EQ(bounds(link("short", 0), names), "con is a reserved device name on Windows");
    EXPECT_EQ(bounds(status([](auto& c) { c.waivers.resize(1001); }), names),
              "con is a reserved device name on Windows");
}

TEST(StateTransaction, BoundsRefuseBeforeTheOperationRuns) {
    ManagerSnapshot state = base_state();
    auto ops = applies("never");
    FakeNeighbours n;
    // The empty actor stands for the user. The reason is three spaces, which the bounds treat as
    // empty.
    auto r = apply_manager_command_transaction(state, {}, help("   "), ops, n);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Manager command contains an empty or oversized field");
    // The count stays at zero, so the refusal came before the rule could see any state.
    EXPECT_EQ(ops.calls, 0);
}

TEST(StateTransaction, AppliedResultCarriesActorAndKeepsChanges) {
    ManagerSnapshot state = base_state();
    ScriptedOperations ops;
    ops.rule = [](ManagerSnapshot& s, ManagerActor actor, ManagerCommand&&) -> Result<AppliedCommand> {
        // The rule writes the audit record itself. The size of 1 checked below shows that the
        // transaction adds none of its own.
        append_audit_record(s, actor_audit_text(actor), "request_help", "task=1");
        AppliedCommand done{"Help requested"};
        done.follow_up = CommandFollowUp{AttentionFollowUp{9, "help"}};
        done.effect = CommandEffect{NeedsAttentionEffect{9, "help"}};
        return done;
    };
    FakeNeighbours n;
    auto r = apply_manager_command_transaction(state, 10, help("stuck"), ops, n);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->message, "Help requested");
    // The rule left the actor unset, so the transaction must have filled it in from its own
    // argument.
    EXPECT_EQ(r->actor, ManagerActor{10});
    EXPECT_EQ(r->kind, CommandOutcomeKind::Applied);
    // An ASSERT, because the next line dereferences follow_up.
    ASSERT_TRUE(r->follow_up);
    EXPECT_EQ(std::get<AttentionFollowUp>(r->follow_up->value).manager_id, 9u);
    ASSERT_EQ(state.audit.size(), 1u);
    EXPECT_EQ(state.audit[0].actor, "Agent(AgentId(10))");
    EXPECT_EQ(state.next_audit_sequence, 2u);
}

// Every refusal path restores every section: compare the written state and the plans.
TEST(StateTransaction, RefusalLeavesTheStateByteIdentical) {
    struct Case {
        const char* name;
        std::function<Result<AppliedCommand>(ManagerSnapshot&)> operation;
        std::string text;
    };
    // The first row is refused by the operation itself. The other two operations report success,
    // and their result then fails validation, so both ways of refusing are covered.
    const std::vector<Case> cases = {
        {"operation refuses after changing several sections",
         [](ManagerSnapshot& s) -> Result<AppliedCommand> {
             // Tasks, audit, ids, deliveries, plans and events all change before the refusal, so a
             // rollback that missed one of them would show up.
             s.tasks[0].state = ManagedTaskState::Cancelled;
             s.tasks[0].prior_cancellations.push_back(CancellationRecord{"User", "x"});
             append_audit_record(s, "User", "resume_cancelled_task", "task=1");
             allocate_id(s);
             s.deliveries.push_back(testing::queued_delivery(allocate_id(s)));
             s.plans.plans.push_back(PlanMetadata{1, "plan"});
             s.pending_events.push_back(PendingManagerEvent{allocate_id(s), 9, "help"});
             return fail("Manager event queue capacity reached");
         },
         "Manager event queue capacity reached"},
        {"result breaks an invariant",
         [](ManagerSnapshot& s) -> Result<AppliedCommand> {
             append_audit_record(s, "User", "create_task", "task=3");
             s.tasks.push_back(testing::valid_task(allocate_id(s)));
             // A task that depends on itself is the shortest possible cycle. The task is otherwise
             // valid, so the cycle is what gets reported.
             s.tasks.back().dependencies = {s.tasks.back().id};
             return AppliedCommand{"Task created"};
         },
         "Managed task dependency cycle detected"},
        {"257th launch intent",
         [](ManagerSnapshot& s) -> Result<AppliedCommand> {
             while (s.launches.size() < 257) {
                 // Each intent gets its own id, 100 to 356, so that missing or repeated ids cannot
                 // be the cause of the refusal.
                 s.launches.emplace_back();
                 s.launches.back().id = allocate_id(s);
             }
             return AppliedCommand{"Worker launch queued"};
         },
         "Manager snapshot exceeds record limits"},
    };
    for (const Case& c : cases) {
        ManagerSnapshot state = base_state();
        // Sequence 0 lies below the counter, which base_state sets to 1. With a record already
        // there, the comparison also covers existing history.
        state.audit = {AuditRecord{0, "User", "create_task", "task=1"}};
        // Taken before the transaction runs; the written text is compared afterwards, so a change
        // in any written field fails the test.
        const std::string before = write_manager_snapshot(state);
        const PlanIndex plans_before = state.plans;
        ScriptedOperations ops;
        ops.rule = [&](ManagerSnapshot& s, ManagerActor, ManagerCommand&&) { return c.operation(s); };
        FakeNeighbours n;
        auto r = apply_manager_command_transaction(state, 9, help("stuck"), ops, n);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.text) << c.name;
        EXPECT_EQ(write_manager_snapshot(state), before) << c.name;
        EXPECT_EQ(state.plans, plans_before) << c.name;
    }
}

// Every section and counter an operation may touch is restored when the
// result fails validation at its very last step.
TEST(StateTransaction, RefusalRestoresEverySectionAndCounter) {
    ManagerSnapshot state = base_state();
    // Gives the rule something to lose: it clears this outcome and appends another, so the count
    // stays 1 and a check of the size alone would miss the change.
    state.outcomes = {CommandOutcome{9, "decision-1", "c1", "{}", true, "done"}};
    const std::string before = write_manager_snapshot(state);
    ScriptedOperations ops;
    ops.rule = [](ManagerSnapshot& s, ManagerActor, ManagerCommand&&) -> Result<AppliedCommand> {
        // Toggled, not set to true, so the value changes whatever the default is.
        s.capacity_defaults_applied = !s.capacity_defaults_applied;
        s.daily_defaults_applied = !s.daily_defaults_applied;
        s.groups.push_back(GroupRecord{2, 1, "Room"});
        s.managers[0].state = ManagerRunState::Running;
        s.managers[0].role_revision = 7;
        s.managers[0].turns_today = 3;
        s.agents[1].status.queued_count = 1;
        s.agents[1].busy = true;
        s.tasks[0].revision = 9;
        s.tasks[0].attempt = 4;
        s.outcomes.clear();
        append_command_outcome(s, CommandOutcome{9, "decision-2", "c1", "{}", false, "refused"});
        s.peer_hops["chain"] = 3;
        s.quarantined.push_back(QuarantinedReference{"task", 5, "gone"});
        s.receipt_namespaces.push_back(ReceiptNamespace{"ns", 10, false, ""});
        s.payload_diagnostics.emplace_back();
        s.handoffs.receipts.push_back(HandoffReceipt{1, 1, {}, {}, "", {}});
        append_audit_record(s, "User", "create_task", "task=3");
        allocate_id(s);
        // The last change breaks an invariant: a template without an id.
        s.templates.emplace_back();
        return AppliedCommand{"Done"};
    };
    FakeNeighbours n;
    auto r = apply_manager_command_transaction(state, 9, help("stuck"), ops, n);
    ASSERT_FALSE(r);
    // The text names the templates, so none of the earlier changes was the cause; they were valid
    // and still had to be undone.
    EXPECT_EQ(r.error(), "Manager snapshot has invalid or duplicate template IDs");
    EXPECT_EQ(write_manager_snapshot(state), before);
}

// The operation never sees the live state: it works on the transaction's copy,
// and the live state is untouched until a valid result replaces it.
TEST(StateTransaction, OperationRunsOnTheTransactionsCopy) {
    ManagerSnapshot state = base_state();
    const std::string before = write_manager_snapshot(state);
    bool live_untouched_during_operation = false;
    const ManagerSnapshot* seen = nullptr;
    ScriptedOperations ops;
    ops.rule = [&](ManagerSnapshot& s, ManagerActor, ManagerCommand&&) -> Result<AppliedCommand> {
        // Kept just to compare addresses later. It must not be dereferenced after the transaction,
        // when the copy may be gone.
        seen = &s;
        append_audit_record(s, "User", "request_help", "task=1");
        s.tasks[0].state = ManagedTaskState::Blocked;
        // Evaluated inside the rule, after its changes to s. Equality here means that those
        // changes went to a different object.
        live_untouched_during_operation = write_manager_snapshot(state) == before;
        return AppliedCommand{"Help requested"};
    };
    FakeNeighbours n;
    ASSERT_TRUE(apply_manager_command_transaction(state, {}, help("stuck"), ops, n));
    EXPECT_NE(seen, &state);
    EXPECT_TRUE(live_untouched_during_operation);
    // After success the change made on the copy is visible in the live state.
    EXPECT_EQ(state.tasks[0].state, ManagedTaskState::Blocked);
    ASSERT_EQ(state.audit.size(), 1u);

    // An operation that fails by throwing after its changes leaves nothing behind.
    const std::string applied = write_manager_snapshot(state);
    // Replaces the rule in the same ops object; the state now includes the first command, so the
    // baseline is applied and not before.
    ops.rule = [](ManagerSnapshot& s, ManagerActor, ManagerCommand&&) -> Result<AppliedCommand> {
        append_audit_record(s, "User", "cancel_task", "task=1");
        s.tasks.clear();
        throw std::runtime_error("out of memory");
    };
    // The exception reaches the caller and is not turned into an error result. The cast to void
    // discards the unused return value.
    EXPECT_THROW((void)apply_manager_command_transaction(state, {}, help("stuck"), ops, n), std::runtime_error);
    EXPECT_EQ(write_manager_snapshot(state), applied);
}

// The audit sequence stops at its maximum; a change that would hand out a
// sequence number at or past the end is refused like an exhausted id counter.
TEST(StateTransaction, ExhaustedAuditSequenceRefusesTheAuditingCommand) {
    struct Case {
        const char* name;
        std::uint64_t next_audit_sequence;
        bool writes_audit;
        std::string text;
    };
    const std::string counter = "Unsupported manager snapshot version or ID counter";
    // From UINT64_MAX - 2 a record moves the counter to UINT64_MAX - 1, which is accepted. One
    // step later the counter would reach the maximum and the command is refused. The last row
    // shows that an exhausted counter does not block a command that writes no audit record.
    const std::vector<Case> cases = {
        {"last sequence before the maximum", UINT64_MAX - 2, true, "ok"},
        {"sequence that would exhaust the counter", UINT64_MAX - 1, true, counter},
        {"exhausted counter", UINT64_MAX, true, counter},
        {"exhausted counter, no audit record", UINT64_MAX, false, "ok"},
    };
    for (const Case& c : cases) {
        ManagerSnapshot state = base_state();
        state.next_audit_sequence = c.next_audit_sequence;
        // One below the counter, so the existing history agrees with it in every row, for example
        // UINT64_MAX - 1 when the counter is at its maximum.
        state.audit = {AuditRecord{c.next_audit_sequence - 1, "User", "create_task", "task=1"}};
        const std::string before = write_manager_snapshot(state);
        ScriptedOperations ops;
        ops.rule = [&](ManagerSnapshot& s, ManagerActor, ManagerCommand&&) -> Result<AppliedCommand> {
            if (c.writes_audit) append_audit_record(s, "User", "request_help", "task=1");
            // Changes something besides the audit, so a refused row also proves that the task was
            // restored, and the row without an audit record still has a change to apply.
            s.tasks[0].state = ManagedTaskState::Blocked;
            return AppliedCommand{"Help requested"};
        };
        FakeNeighbours n;
        auto r = apply_manager_command_transaction(state, {}, help("stuck"), ops, n);
        EXPECT_EQ(r ? std::string("ok") : r.error(), c.text) << c.name;
        if (!r) {
            EXPECT_EQ(write_manager_snapshot(state), before) << c.name;
        }

        // The same rows again through the candidate path, where the caller edits a copy and offers
        // it whole. Both paths must give the same answer.
        ManagerSnapshot live = base_state();
        live.next_audit_sequence = c.next_audit_sequence;
        ManagerSnapshot candidate = live;
        if (c.writes_audit) append_audit_record(candidate, "User", "set_manager", "manager=9");
        auto committed = commit_manager_state_candidate(live, candidate, n);
        EXPECT_EQ(committed ? std::string("ok") : committed.error(), c.text) << c.name << " (candidate)";
    }
}

// Outcomes of decisions are kept for replay: the ring holds 2000, never fewer.
TEST(StateTransaction, OutcomeRingKeepsTheNewest2000) {
    ManagerSnapshot s = base_state();
    // One more than the ring holds, so exactly the oldest entry, decision-1, has to go.
    for (int i = 1; i <= 2001; ++i)
        append_command_outcome(s, CommandOutcome{9, "decision-" + std::to_string(i), "c1", "{}", true, "ok"});
    ASSERT_EQ(s.outcomes.size(), 2000u);
    EXPECT_EQ(s.outcomes.front().decision_id, "decision-2");
    EXPECT_EQ(s.outcomes.back().decision_id, "decision-2001");
    FakeNeighbours n;
    // A full ring still passes validation, so the trimming limit and the validation limit agree.
    EXPECT_TRUE(validate_manager_snapshot(s, n));
}

TEST(StateTransaction, ExhaustedIdCounterRefusesTheAllocatingCommand) {
    ManagerSnapshot state = base_state();
    // The next allocation hands out UINT64_MAX - 1 and moves the counter to the maximum.
    // Validation refuses that counter, so the new task is not kept.
    state.next_id = UINT64_MAX - 1;
    const std::string before = write_manager_snapshot(state);
    ScriptedOperations ops;
    ops.rule = [](ManagerSnapshot& s, ManagerActor, ManagerCommand&&) -> Result<AppliedCommand> {
        s.tasks.push_back(testing::valid_task(allocate_id(s)));
        return AppliedCommand{"Task created"};
    };
    FakeNeighbours n;
    auto r = apply_manager_command_transaction(state, {}, help("x"), ops, n);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Unsupported manager snapshot version or ID counter");
    EXPECT_EQ(write_manager_snapshot(state), before);
    EXPECT_EQ(state.next_id, UINT64_MAX - 1);
}

TEST(StateTransaction, MessageRefusedNotSentIsAnAppliedOutcome) {
    ManagerSnapshot state = base_state();
    ScriptedOperations ops;
    ops.rule = [](ManagerSnapshot& s, ManagerActor, ManagerCommand&&) -> Result<AppliedCommand> {
        // This change must survive: the message is refused, but the command counts as applied and
        // its result is committed.
        s.managers[0].state = ManagerRunState::NeedsAttention;
        AppliedCommand refused{"Peer message refused: correlation chain c reached this room's cap of 8 hops."};
        // The kind is what tells this outcome from a delivered message, since both come back as a
        // successful result.
        refused.kind = CommandOutcomeKind::MessageRefusedNotSent;
        refused.follow_up = CommandFollowUp{AttentionFollowUp{9, "hello"}};
        return refused;
    };
    FakeNeighbours n;
    // Hop count 8 is still within the bounds, so the command reaches the rule and the refusal is
    // the rule's own.
    auto r = apply_manager_command_transaction(state, 10, ManagerCommand{SendMessageCommand{11, {}, "hello", "c", 8, {}}},
                                               ops, n);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, CommandOutcomeKind::MessageRefusedNotSent);
    EXPECT_EQ(state.managers[0].state, ManagerRunState::NeedsAttention);
}

TEST(StateTransaction, CandidateCommitAndLoadedStateCheck) {
    FakeNeighbours n;
    ManagerSnapshot state = base_state();
    const std::string before = write_manager_snapshot(state);
    ManagerSnapshot bad = state;
    // base_state uses version 2; the copy differs from the live state in nothing else, so the
    // version is the reason for the refusal.
    bad.version = 3;
    auto refused = commit_manager_state_candidate(state, bad, n);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Unsupported manager snapshot version or ID counter");
    EXPECT_EQ(write_manager_snapshot(state), before);

    ManagerSnapshot good = state;
    good.groups.push_back(GroupRecord{2, 1, "Room"});
    ASSERT_TRUE(commit_manager_state_candidate(state, good, n));
    // A valid candidate replaces the live state as a whole.
    EXPECT_EQ(state, good);

    // On success the result holds the state itself, equal to what was passed in.
    auto loaded = check_loaded_manager_state(good, n);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, good);
    EXPECT_EQ(check_loaded_manager_state(bad, n).error(), "Unsupported manager snapshot version or ID counter");
}

TEST(StateTransaction, ActorManagerScope) {
    // Agent 11 has two roles, room 2 first and room 3 second. Their order in the vector matters
    // for the rows below.
    std::vector<ManagerRecord> managers = {testing::room_manager(11, 1, 2), testing::workspace_manager(9, 1),
                                           testing::room_manager(11, 1, 3)};
    struct Case {
        ManagerActor actor;
        std::uint64_t workspace, group;
        bool passes;
    };
    // The user passes even in workspace 7, which no manager covers. Agent 9 manages the whole
    // workspace 1, so group 5 is allowed there but not in workspace 2. Agent 12 has no role and is
    // refused.
    const std::vector<Case> cases = {
        {{}, 7, 7, true},   {9, 1, 5, true},   {9, 2, 5, false}, {11, 1, 2, true},
        {11, 1, 3, false},  // only the first role of the agent counts
        {12, 1, 2, false},
    };
    for (const Case& c : cases) {
        auto r = check_actor_manager_scope(managers, c.actor, c.workspace, c.group);
        // The user has no id and is printed as 0 in a failure message.
        EXPECT_EQ(r.ok(), c.passes) << c.actor.value_or(0) << " " << c.workspace << "/" << c.group;
        if (!r) {
            EXPECT_EQ(r.error(), "Actor cannot operate outside its manager scope");
        }
    }
}

TEST(StateTransaction, IdsAndAuditSequencesSaturate) {
    ManagerSnapshot s;
    EXPECT_EQ(allocate_id(s), 1u);
    EXPECT_EQ(s.next_id, 2u);
    s.next_id = UINT64_MAX;
    // At the maximum the counter stays put and would hand out the same id again. allocate_id
    // itself reports no error; a transaction catches the exhausted counter when it validates the
    // result.
    EXPECT_EQ(allocate_id(s), UINT64_MAX);
    EXPECT_EQ(s.next_id, UINT64_MAX);

    append_audit_record(s, "User", "a", "d");
    EXPECT_EQ(s.audit.back().sequence, 1u);
    EXPECT_EQ(s.next_audit_sequence, 2u);
    // With the record above this makes 2001, sequences 1 to 2001. The log keeps 2000, so sequence
    // 1 is dropped and the front becomes 2.
    for (int i = 0; i < 2000; ++i) append_audit_record(s, "User", "a", std::to_string(i));
    ASSERT_EQ(s.audit.size(), 2000u);
    EXPECT_EQ(s.audit.front().sequence, 2u);
    EXPECT_EQ(s.audit.back().sequence, 2001u);
    s.next_audit_sequence = UINT64_MAX;
    append_audit_record(s, "User", "a", "d");
    // The second append shows that the sequence neither wraps to 0 nor moves on: the number is
    // repeated.
    append_audit_record(s, "User", "a", "d");
    EXPECT_EQ(s.audit.back().sequence, UINT64_MAX);
    EXPECT_EQ(s.next_audit_sequence, UINT64_MAX);

    EXPECT_EQ(actor_audit_text({}), "User");
    EXPECT_EQ(actor_audit_text(7), "Agent(AgentId(7))");
    // Pins the 64-bit FNV-1a digest as 16 lower-case hex digits, the same length that plan links
    // require of a content revision.
    EXPECT_EQ(base::fnv1a_hex_digest("abc"), "e71fa2190541574b");
}

}  // namespace
}  // namespace vantoril::manager
