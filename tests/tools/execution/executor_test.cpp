/*
 * Checks how a tool call is gated, executed, recorded and repeated, using a manager runtime that
 * each fixture starts from a known snapshot. A call goes through execute_quarryden_tool_call,
 * which answers it from an earlier receipt, refuses it, or passes it to a handler. Failures are
 * then handed to record_tool_call_outcome, and commit_tool_receipt yields the reply a bridge
 * caller would see. Plan changes must have a saved intent before they act, so those tests
 * alternate calls with settle. The remaining tests cover the request readers, a restart after a
 * kill, routing by table rows, and workspace inspection.
 */
#include <gtest/gtest.h>

#include <set>

#include <csignal>
#include <future>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "base/digests.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_persistence.h"
#include "manager/manager_receipts.h"
#include "manager/runtime/runtime_support.h"
#include "manager/tool_request_records.h"
#include "support/json_text.h"
#include "tools/execution/manager_tools.h"
#include "tools/execution/tool_executor.h"
#include "tools/execution/tool_receipts.h"
#include "tools/execution/workspace_inspection.h"
#include "tools/handlers/tool_run.h"
#include "../handlers/handler_fixture.h"

namespace vantoril::tools {
namespace {

using manager::ManagerRunState;
using manager::ManagerSnapshot;

// Valid only against the fixture's state: group 2 is the room it adds. Tests that need another
// request under the same call ID replace the first "Paint" with "Scrub", which leaves the JSON
// valid and changes the title alone.
constexpr const char* kCreateTask =
    R"({"command":{"op":"create_task","title":"Paint the hull","description":"Two coats","acceptance_criteria":"Dry",)"
    R"("group_id":2,"reviewer_id":null,"parent_task_id":null,"expected_parent_revision":null,"dependencies":[]}})";

// Workspace 1 with room 2; agent 9 a running workspace manager with session
// "s9" and namespace "ns9"; agent 10 a worker with session "s10".
struct ExecutorFixture : manager::runtime::testing::RuntimeFixture {
    // The identity under which calls are made. Tests change it between calls to act as another
    // agent or another session, while the runtime keeps its state.
    CallerDesk desk;
    ToolHandlers handlers;
    ExecutorFixture() {
        // The snapshot is completed before start takes it. Tests that need another situation
        // afterwards edit rt->state directly.
        ManagerSnapshot s = manager::testing::base_state();
        s.groups.push_back(manager::GroupRecord{2, 1, "Docks"});
        s.managers[0].state = ManagerRunState::Running;
        // A namespace is found by the digest of the session identity: the desk holds plain "s9",
        // and this entry holds fnv1a_hex_digest("s9"). An identity without a matching entry is
        // refused as still initializing.
        s.receipt_namespaces.push_back({"ns9", 9, false, base::fnv1a_hex_digest("s9")});
        s.receipt_namespaces.push_back({"ns10", 10, false, base::fnv1a_hex_digest("s10")});
        start(s);
        desk.agent_id = 9;
        desk.workspace_id = 1;
        desk.session_identity = "s9";
        // Only "codex" counts as installed, so a launch that names another provider is refused
        // before anything starts.
        handlers.provider_located = [](std::string_view provider) { return provider == "codex"; };
    }
    // Runs one call and, if it fails, records the failure too, so even a refused call may leave a
    // receipt. The call ID defaults to "r1": a second call without its own ID is therefore a
    // repeat of the first, not a new request.
    Result<json::Value> call(std::string tool, std::string_view arguments, std::string call_id = "r1") {
        ToolCall c{call_id, std::move(tool), json::Value(call_id), vantoril::test::parse_json(arguments)};
        auto result = execute_quarryden_tool_call(*rt, desk, c, handlers);
        if (!result) record_tool_call_outcome(*rt, desk, c, result.failure());
        return result;
    }
    // Agent and session change together, because the namespace "ns10" belongs to agent 10 and is
    // found through "s10".
    void as_worker() {
        desk.agent_id = 10;
        desk.session_identity = "s10";
    }
    // A plan change runs once its intent is saved: the call again after each save.
    Result<json::Value> until_saved(const ToolCall& c, const ToolTable& tools = builtin_tool_table()) {
        // Only the busy failure with the intent-saving text is tried again; any other answer is
        // returned at once. With saves running from 0 to 3, the call is made at most four times
        // with three settles between. Unlike call, this does not record a failure.
        for (int saves = 0;; ++saves) {
            auto result = execute_quarryden_tool_call(*rt, desk, c, handlers, tools);
            if (result || result.code() != FailureCode::busy || result.error() != kPlanIntentSaving || saves == 3)
                return result;
            // Lets the pending save finish; without it the next attempt would get the same busy
            // answer.
            settle();
        }
    }
};

TEST(ToolExecution, GatesComeFirst) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table can't capture anything and get the
        // fixture as their argument.
        void (*change)(ExecutorFixture&);
        const char* failure;
    } cases[] = {
        {"stopped", [](ExecutorFixture& f) { f.desk.stopped = true; }, "Agent session is stopped"},
        {"no identity", [](ExecutorFixture& f) { f.desk.session_identity.reset(); }, "Agent session is not ready"},
        {"no namespace", [](ExecutorFixture& f) { f.desk.session_identity = "other"; },
         "Durable receipt namespace is initializing; retry after manager state is saved"},
    };
    for (const auto& c : cases) {
        // The arguments are those of a task even for quarryden_result, which does not take them.
        // That both tools give the same refusal shows the gate comes before the arguments are
        // looked at.
        for (const char* tool : {"quarryden_task", "quarryden_result"}) {
            ExecutorFixture f;
            c.change(f);
            auto result = f.call(tool, kCreateTask);
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), c.failure) << c.name << " " << tool;
            // The base state starts with two tasks, so 2 means that nothing was created.
            EXPECT_EQ(f.rt->state.tasks.size(), 2u) << c.name;
        }
    }
}

TEST(ToolExecution, TaskCallRunsOnceAndRepeatsFromItsReceipt) {
    ExecutorFixture f;
    auto first = f.call("quarryden_task", kCreateTask);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->find("status")->as_string(), "applied");
    const std::size_t tasks = f.rt->state.tasks.size();
    // Two tasks from the base state and the new one.
    EXPECT_EQ(tasks, 3u);
    EXPECT_EQ(f.rt->state.tasks.back().title, "Paint the hull");
    ASSERT_EQ(f.rt->state.receipts.size(), 1u);
    // The ID is made of "native", the receipt namespace and the call ID, joined by colons. Receipt
    // IDs have the same form, so the outcome can be matched to its receipt.
    EXPECT_EQ(f.rt->state.outcomes.back().decision_id, "native:ns9:r1");

    // The same call ID with the arguments reordered: the first answer, no second task.
    auto again = f.call("quarryden_task", json::write_compact(vantoril::test::parse_json(kCreateTask)));
    ASSERT_TRUE(again);
    EXPECT_EQ(json::write_compact(*again), json::write_compact(*first));
    EXPECT_EQ(f.rt->state.tasks.size(), tasks);

    // The same call ID with another title is refused before execution.
    std::string other = kCreateTask;
    other.replace(other.find("Paint"), 5, "Scrub");
    auto conflict = f.call("quarryden_task", other);
    EXPECT_EQ(conflict.error(), std::string(kConflictingReplayRefusal));
    EXPECT_EQ(f.rt->state.tasks.size(), tasks);

    // The answer a bridge caller gets once the state is committed.
    const ToolCall c{"r1", "quarryden_task", json::Value("r1"), vantoril::test::parse_json(kCreateTask)};
    AppToolReply reply =
        commit_tool_receipt(f.rt->state, "", 9, "s9", "r1", tool_call_digest(c), true, *first);
    EXPECT_EQ(reply.outcome_class, "applied");
    EXPECT_EQ(reply.receipt_id, "native:ns9:r1");
}

// The agent's provider session changed (its CLI began a new one after a
// restart) and it sends a call again: what an earlier session of the same
// agent committed answers it; what had no effect there runs in the new one.
TEST(ToolExecution, ARepeatInALaterSessionIsAnsweredFromTheEarlierSessionsReceipt) {
    struct Case {
        const char* name;
        void (*earlier)(ExecutorFixture&);  // what the first session left for call r1
        // Goes with receipt_id: when true, one task is added and the answer is committed under
        // "ns9-new"; when false, no task is added and the ID of the first session's receipt comes
        // back.
        bool runs_again;
        const char* receipt_id;  // of the committed answer in the new session
    } cases[] = {
        {"applied", [](ExecutorFixture& f) { ASSERT_TRUE(f.call("quarryden_task", kCreateTask)); }, false,
         "native:ns9:r1"},
        {"applied, then evicted to a tombstone",
         [](ExecutorFixture& f) {
             ASSERT_TRUE(f.call("quarryden_task", kCreateTask));
             // Enough newer receipts from the same agent to push out the full receipt of r1. What
             // remains must still keep the call from running a second time.
             for (int i = 0; i < 256; ++i)
                 manager::record_tool_receipt(f.rt->state, 9, "ns9", "filler-" + std::to_string(i), "[]",
                                              manager::ReceiptClass::Applied, "{}");
         },
         false, "native:ns9:r1"},
        {"uncertain",
         [](ExecutorFixture& f) {
             // Nothing was executed here; only the outcome is recorded. Since an uncertain call
             // may have had its effect, the repeat must not run it again.
             record_tool_call_outcome(
                 *f.rt, f.desk,
                 ToolCall{"r1", "quarryden_task", json::Value("r1"), vantoril::test::parse_json(kCreateTask)},
                 fail(FailureCode::uncertain, "Quarryden closed; outcome unknown"));
         },
         false, "native:ns9:r1"},
        {"failed: nothing happened",
         [](ExecutorFixture& f) {
             // The pause makes the first call fail without effect, and call records that failure.
             // Running has to be restored, or the repeat in the new session would be refused for
             // the same reason.
             f.rt->state.managers[0].state = ManagerRunState::Paused;
             ASSERT_FALSE(f.call("quarryden_task", kCreateTask));
             f.rt->state.managers[0].state = ManagerRunState::Running;
         },
         true, "native:ns9-new:r1"},
        {"another request under the same ID",
         [](ExecutorFixture& f) {
             // The call ID matches but the request does not, so the old receipt is no answer to
             // the later call. Within one session the same mismatch is refused as a conflict;
             // across sessions the new call runs.
             std::string other = kCreateTask;
             other.replace(other.find("Paint"), 5, "Scrub");
             ASSERT_TRUE(f.call("quarryden_task", other));
         },
         true, "native:ns9-new:r1"},
        {"another agent's call",
         [](ExecutorFixture& f) {
             // Same call ID and same request text, but recorded for agent 10. An earlier receipt
             // answers only the agent that made the call, so agent 9 still gets its own task.
             manager::record_tool_receipt(f.rt->state, 10, "ns10", "r1",
                                          canonical_request_text(ToolCall{"r1", "quarryden_task", json::Value("r1"),
                                                                          vantoril::test::parse_json(kCreateTask)}),
                                          manager::ReceiptClass::Applied, R"({"status":"applied"})");
         },
         true, "native:ns9-new:r1"},
    };
    for (const auto& c : cases) {
        ExecutorFixture f;
        c.earlier(f);
        // A failed ASSERT inside a lambda returns from that lambda only, so the test has to look
        // for it here before it goes on with a half-prepared state.
        if (::testing::Test::HasFatalFailure()) return;
        const std::size_t tasks = f.rt->state.tasks.size();
        // Added after the earlier call so that call was recorded under "ns9". Both namespaces
        // belong to agent 9, which is what ties the two sessions together.
        f.rt->state.receipt_namespaces.push_back({"ns9-new", 9, false, base::fnv1a_hex_digest("s9-new")});
        f.desk.session_identity = "s9-new";
        // The result is not asserted to be a success, as the evicted and uncertain cases need not
        // give one. The checks are the number of tasks, the receipt ID and that the class is not
        // "failed".
        auto again = f.call("quarryden_task", kCreateTask);
        EXPECT_EQ(f.rt->state.tasks.size(), tasks + (c.runs_again ? 1 : 0)) << c.name;
        const ToolCall call{"r1", "quarryden_task", json::Value("r1"), vantoril::test::parse_json(kCreateTask)};
        AppToolReply reply = commit_tool_receipt(f.rt->state, "", 9, "s9-new", "r1", tool_call_digest(call), true,
                                                 again);
        EXPECT_EQ(reply.receipt_id, c.receipt_id) << c.name;
        EXPECT_NE(reply.outcome_class, "failed") << c.name;
    }
}

// After a restart the desk knows its session, and then its namespace, only
// later: meanwhile a call the agent committed is answered from its receipt
// and any other is refused without effect.
TEST(ToolExecution, BeforeItsSessionIsKnownACommittedCallIsAnsweredFromItsReceipt) {
    ExecutorFixture f;
    auto first = f.call("quarryden_task", kCreateTask);
    ASSERT_TRUE(first) << first.error();
    const std::size_t tasks = f.rt->state.tasks.size();
    // Two stages of a restart: first no session identity at all, then an identity for which no
    // namespace has been opened. Each has its own refusal text.
    struct Case {
        std::optional<std::string> session;
        const char* refusal;
    } cases[] = {{std::nullopt, "Agent session is not ready"},
                 {"s9-unopened", "Durable receipt namespace is initializing; retry after manager state is saved"}};
    for (const auto& c : cases) {
        f.desk.session_identity = c.session;
        // The call ID is again r1, so the committed receipt answers it although the desk's session
        // no longer leads to "ns9".
        auto again = f.call("quarryden_task", kCreateTask);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(json::write_compact(*again), json::write_compact(*first));
        const ToolCall call{"r1", "quarryden_task", json::Value("r1"), vantoril::test::parse_json(kCreateTask)};
        AppToolReply reply = commit_tool_receipt(f.rt->state, "", 9, c.session.value_or(""), "r1",
                                                 tool_call_digest(call), true, again);
        EXPECT_EQ(reply.outcome_class, "applied");
        EXPECT_EQ(reply.receipt_id, "native:ns9:r1");

        // The arguments are the same but r2 was never committed, so no receipt matches and the
        // gate decides. The one receipt left afterwards is that of r1.
        auto other = f.call("quarryden_task", kCreateTask, "r2");
        ASSERT_FALSE(other);
        EXPECT_EQ(other.error(), c.refusal);
        EXPECT_EQ(f.rt->state.tasks.size(), tasks);
        EXPECT_EQ(f.rt->state.receipts.size(), 1u) << "a refusal before the session leaves no receipt";
    }
}

// A change to the fixture, the call made after it, and the call's refusal.
struct RefusalCase {
    const char* name;
    // Applied to a new fixture for each case, so that no case sees the changes or receipts of
    // another.
    void (*change)(ExecutorFixture&);
    const char* tool;
    const char* arguments;
    const char* failure;
};

TEST(ToolExecution, AuthorityByRoleState) {
    // The two unknown-tool cases fix an order: an agent without a role gets the role refusal, and
    // only a running manager learns that the tool is unknown. The count of 16 is one above the 15
    // agents that the refusal text allows.
    const RefusalCase cases[] = {
        {"paused", [](ExecutorFixture& f) { f.rt->state.managers[0].state = ManagerRunState::Paused; },
         "quarryden_task", kCreateTask, "Manager is paused; resume it before performing actions"},
        {"needs attention", [](ExecutorFixture& f) { f.rt->state.managers[0].state = ManagerRunState::NeedsAttention; },
         "quarryden_message", R"({"agent":"Agent 10","text":"hi"})",
         "Manager needs attention; a human must resume it from the quarryden before it can act"},
        {"no role", [](ExecutorFixture& f) { f.as_worker(); }, "quarryden_task", kCreateTask,
         "This agent has no manager role; only managers can coordinate managed work. Assigned reviewers may submit "
         "their own review_result; otherwise use quarryden_message or quarryden_report."},
        {"unknown tool, no role", [](ExecutorFixture& f) { f.as_worker(); }, "quarryden_bogus", "{}",
         "This agent has no manager role; only managers can coordinate managed work. Assigned reviewers may submit "
         "their own review_result; otherwise use quarryden_message or quarryden_report."},
        {"unknown tool, running manager", [](ExecutorFixture&) {}, "quarryden_bogus", "{}",
         "Unknown Quarryden manager tool"},
        {"launch of a CLI not located", [](ExecutorFixture&) {}, "quarryden_launch",
         R"({"room":"Docks","task":"Build","provider":"cursor"})",
         "Cursor is not installed; use Providers & installations"},
        {"launch arguments", [](ExecutorFixture&) {}, "quarryden_launch", R"({"room":"Docks","task":"Build","count":16})",
         "Supply a name, existing room, provider model ID (or empty default), 1\u201315 agents and a task up to 16 KiB"},
        {"task with two members", [](ExecutorFixture&) {}, "quarryden_task", R"({"command":{},"x":1})",
         "Supply exactly one command object"},
        {"task under another name", [](ExecutorFixture&) {}, "quarryden_task", R"({"cmd":{}})",
         "Supply exactly one command object"},
        {"message to nobody", [](ExecutorFixture&) {}, "quarryden_message", R"({"agent":"Nobody","text":"hi"})",
         "Recipient must identify one active agent in this workspace"},
        {"blank message", [](ExecutorFixture&) {}, "quarryden_message", R"({"agent":"Agent 10","text":" "})",
         "Supply an agent, message up to 16 KiB, and optional correlation ID up to 128 bytes"},
    };
    for (const auto& c : cases) {
        ExecutorFixture f;
        c.change(f);
        // Counted after the change and before the call, so the comparison shows what the call
        // itself added. This matters most for the launch cases, which must be refused before a
        // launch is queued.
        const std::size_t launches = f.rt->state.launches.size();
        auto result = f.call(c.tool, c.arguments);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.failure) << c.name;
        EXPECT_EQ(f.rt->state.launches.size(), launches) << c.name;
    }
}

// While a save runs, the authority texts still come first; every handler
// is then refused by the gate, and nothing is recorded.
TEST(ToolExecution, AClosedGateRefusesAfterTheAuthority) {
    // Expected once the authority checks have passed. The first three cases expect other texts
    // with the same save running, which shows that those checks come before the gate.
    constexpr const char* kGate = "Wait for saving, or resolve the manager storage error";
    const RefusalCase cases[] = {
        {"no role", [](ExecutorFixture& f) { f.as_worker(); }, "quarryden_task", kCreateTask,
         "This agent has no manager role; only managers can coordinate managed work. Assigned reviewers may submit "
         "their own review_result; otherwise use quarryden_message or quarryden_report."},
        {"paused", [](ExecutorFixture& f) { f.rt->state.managers[0].state = ManagerRunState::Paused; },
         "quarryden_agent", R"({"operation":"list"})", "Manager is paused; resume it before performing actions"},
        {"launch of a CLI not located", [](ExecutorFixture&) {}, "quarryden_launch",
         R"({"room":"Docks","task":"Build","provider":"cursor"})",
         "Cursor is not installed; use Providers & installations"},
        {"manager task", [](ExecutorFixture&) {}, "quarryden_task", kCreateTask, kGate},
        {"agent control", [](ExecutorFixture&) {}, "quarryden_agent", R"({"operation":"list"})", kGate},
        {"peer message", [](ExecutorFixture& f) { f.as_worker(); }, "quarryden_message",
         R"({"agent":"Agent 9","text":"hi"})", kGate},
        {"report", [](ExecutorFixture& f) { f.as_worker(); }, "quarryden_report",
         R"({"operation":"update_step","task_id":1,"step_index":0,"state":"done"})", kGate},
        {"plan write", [](ExecutorFixture&) {}, "quarryden_plan", R"({"operation":"write","name":"a"})", kGate},
    };
    for (const auto& c : cases) {
        ExecutorFixture f;
        bool plan_ran = false;
        // Replaces the plan handler with one that would succeed, so the refusal in the plan case
        // can come only from the gate.
        f.handlers.plan = [&](const ToolCall&) -> Result<json::Value> {
            plan_ran = true;
            return json::Value(true);
        };
        c.change(f);
        // Stands for a save that is still running. No settle follows, so the gate stays closed for
        // the whole call.
        f.rt->save_in_flight = 1;
        // Taken after the change, so any difference comes from the call. Because call also tries
        // to record the failure, the equality covers that step too: the refusal must not leave a
        // receipt.
        const ManagerSnapshot before = f.rt->state;
        auto result = f.call(c.tool, c.arguments);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.failure) << c.name;
        EXPECT_EQ(f.rt->state, before) << c.name;
        EXPECT_FALSE(plan_ran) << c.name;
    }
}

// The class follows the failure's code, whatever its sentence says; the
// sentence is kept as the receipt's body.
TEST(ToolExecution, FailedCallsAreRecordedByClass) {
    // The texts are chosen to mislead: one with the uncertain code speaks of a changed revision,
    // and one without a code contains "uncertain, outcome unknown". A classification by wording
    // would get the latter wrong.
    struct Case {
        Failure failure;
        manager::ReceiptClass expected;
    } cases[] = {
        {fail(FailureCode::uncertain, "uncertain, room moved but placement cleanup could not be saved: disk"),
         manager::ReceiptClass::Uncertain},
        {fail(FailureCode::uncertain, "Quarryden closed; outcome unknown"), manager::ReceiptClass::Uncertain},
        {fail(FailureCode::uncertain, "Task revision changed; the plan file may be an orphan"),
         manager::ReceiptClass::Uncertain},
        {fail("Agent uncertain, outcome unknown already exists"), manager::ReceiptClass::Failed},
        {fail("Task not found in this workspace"), manager::ReceiptClass::Failed},
        {fail(FailureCode::save_failed, "Could not save workspace: disk"), manager::ReceiptClass::Failed},
    };
    for (const auto& c : cases) {
        ExecutorFixture f;
        // Empty arguments are enough, as the call is never executed; it only identifies the
        // receipt to record.
        const ToolCall call{"r9", "quarryden_task", json::Value("r9"), vantoril::test::parse_json("{}")};
        record_tool_call_outcome(*f.rt, f.desk, call, c.failure);
        ASSERT_EQ(f.rt->state.receipts.size(), 1u) << c.failure.text;
        EXPECT_EQ(f.rt->state.receipts[0].class_, c.expected) << c.failure.text;
        std::string body;
        // The body is JSON text, so the sentence is stored as a quoted and escaped string: the
        // failure x would be kept as "x" with its quotes.
        json::append_json_string(body, c.failure.text);
        EXPECT_EQ(*f.rt->state.receipts[0].body, body);
    }
    ExecutorFixture f;
    // Calls that only read leave no receipt when they fail. For the plan tool this depends on the
    // operation, which is why "read" is tried separately. All three use one fixture, so a receipt
    // from any of them would be found at the end.
    for (const char* tool : {"quarryden_inspect", "quarryden_result"})
        record_tool_call_outcome(*f.rt, f.desk, ToolCall{"r9", tool, json::Value(), vantoril::test::parse_json("{}")},
                                 fail("x"));
    record_tool_call_outcome(
        *f.rt, f.desk, ToolCall{"r9", "quarryden_plan", json::Value(), vantoril::test::parse_json(R"({"operation":"read"})")},
        fail("x"));
    EXPECT_TRUE(f.rt->state.receipts.empty());
}

// A plan change whose receipt could not be admitted is uncertain; once the
// store is open again the call's receipt says so, with the sentence shown.
TEST(ToolExecution, UnadmittedPlanReceiptIsRecordedUncertain) {
    ExecutorFixture f;
    f.handlers.plan = [&](const ToolCall&) -> Result<json::Value> {
        // Set from inside the handler, so that the change itself succeeds and the store closes
        // only afterwards, when the receipt is to be admitted. Setting it earlier would have the
        // gate refuse the call before the handler ran.
        f.rt->storage_error = "disk full";
        return vantoril::test::parse_json(R"({"status":"written"})");
    };
    const ToolCall c{"p1", "quarryden_plan", json::Value("p1"),
                     vantoril::test::parse_json(R"({"operation":"write","name":"hull"})")};
    // The first attempt places the intent and the next one, after the save, runs the handler. The
    // uncertain failure that follows is not a busy one, so until_saved returns it without running
    // the change again.
    auto result = f.until_saved(c);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "uncertain, effect may exist: plan mutation completed but its durable receipt was not admitted: Wait "
              "for saving, or resolve the manager storage error");
    EXPECT_EQ(result.code(), FailureCode::uncertain);
    // The intent saved before the change stays: a restart finds the call uncertain.
    f.rt->storage_error.clear();
    // The store has to be open for this. The count of one receipt shows that the outcome did not
    // add a second beside the intent's.
    record_tool_call_outcome(*f.rt, f.desk, c, result.failure());
    ASSERT_EQ(f.rt->state.receipts.size(), 1u);
    EXPECT_EQ(f.rt->state.receipts[0].class_, manager::ReceiptClass::Uncertain);
    // No settle comes after the recording, yet the receipts in memory equal the saved ones.
    EXPECT_EQ(f.rt->durable_state.receipts, f.rt->state.receipts);
}

// A plan change saves its intent before it acts; once the intent is saved the
// change runs and its receipt settles in place. A change the plan file
// already holds (a run cut before its receipt was saved) is not run again.
TEST(ToolExecution, APlanChangeRunsOnceItsIntentIsSaved) {
    // Runs the same sequence twice: once where the change has still to be made, and once where the
    // plan file is said to hold it already.
    for (bool landed : {false, true}) {
        ExecutorFixture f;
        f.as_worker();
        int runs = 0;
        f.handlers.plan = [&](const ToolCall&) -> Result<json::Value> {
            ++runs;
            return vantoril::test::parse_json(R"({"status":"created"})");
        };
        // No value means the change was not found and must be run. A value becomes the answer in
        // place of a run; the extra "found" member lets the test tell the two apart.
        f.handlers.plan_landed = [&](const ToolCall&) -> std::optional<json::Value> {
            if (!landed) return std::nullopt;
            return vantoril::test::parse_json(R"({"status":"created","found":true})");
        };
        const ToolCall c{"p1", "quarryden_plan", json::Value("p1"),
                         vantoril::test::parse_json(R"({"operation":"write","title":"Hull"})")};
        // The first call only places the intent: it answers busy and the handler has not run.
        // Running it here would leave a cut between effect and save without a trace.
        auto first = execute_quarryden_tool_call(*f.rt, f.desk, c, f.handlers);
        ASSERT_FALSE(first);
        EXPECT_EQ(first.code(), FailureCode::busy);
        EXPECT_EQ(runs, 0);
        // Not yet saved: it still waits.
        EXPECT_EQ(execute_quarryden_tool_call(*f.rt, f.desk, c, f.handlers).code(), FailureCode::busy);
        f.settle();
        auto done = execute_quarryden_tool_call(*f.rt, f.desk, c, f.handlers);
        ASSERT_TRUE(done) << done.error();
        // The change is made exactly once unless it had already landed, and then not at all.
        EXPECT_EQ(runs, landed ? 0 : 1);
        EXPECT_EQ(done->find("found") != nullptr, landed);
        // Still one receipt: the intent has become the applied receipt instead of getting a second
        // one beside it.
        ASSERT_EQ(f.rt->state.receipts.size(), 1u);
        EXPECT_EQ(f.rt->state.receipts[0].class_, manager::ReceiptClass::Applied);
        // Sent again: the receipt's answer.
        auto again = execute_quarryden_tool_call(*f.rt, f.desk, c, f.handlers);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *done);
        EXPECT_EQ(runs, landed ? 0 : 1);
    }
}

// A call cut off by a restart that comes back from the caller's new session
// carries on with its intent where that was saved; any other receipt of an
// earlier session is only replayed.
TEST(ToolExecution, AnIntentOfAnEarlierSessionIsCarriedOnInItsNamespace) {
    // The true case leaves an unfinished intent in the old namespace, the false case a finished
    // answer. The desk stays in session "s9" in both.
    for (bool intent : {true, false}) {
        ExecutorFixture f;
        f.rt->state.receipt_namespaces.push_back({"ns9-old", 9, false, base::fnv1a_hex_digest("old session")});
        const ToolCall c{"m1", "quarryden_move_agent", json::Value("m1"),
                         vantoril::test::parse_json(R"({"agent":"Ann","from_room":"Docks","room":"Docks","reason":"x"})")};
        const std::string body =
            intent ? manager::write_tool_intent_body({"room move admitted; its outcome was not recorded",
                                                      vantoril::test::parse_json(R"({"status":"applied"})"),
                                                      json::Value()})
                   : std::string(R"({"status":"applied"})");
        // Written straight into the state under "ns9-old", with the canonical text of the same
        // request, so that the later call is recognized as a repeat and not as a conflict.
        manager::record_tool_receipt(f.rt->state, 9, "ns9-old", "m1", canonical_request_text(c),
                                     intent ? manager::ReceiptClass::Uncertain : manager::ReceiptClass::Applied, body);
        // Makes the record count as saved without a settle. An intent present only in memory would
        // still have to wait for its save.
        f.rt->durable_state = f.rt->state;
        std::vector<std::string> handled;
        handlers::testing::FakeHost host;
        f.handlers.host = &host;
        ToolTable tools = executable_tool_table();
        // Takes the place of the real runner and notes the namespace it was given, so nothing is
        // moved and the test can see on whose behalf the work went on.
        const auto bound = tools.bind("quarryden_move_agent", [&](const handlers::ToolRun& r) {
            handled.push_back(r.caller.receipt_namespace);
            return Result<json::Value>(vantoril::test::parse_json(R"({"status":"applied"})"));
        });
        ASSERT_TRUE(bound.ok()) << bound.error();
        auto answer = execute_quarryden_tool_call(*f.rt, f.desk, c, f.handlers, tools);
        ASSERT_TRUE(answer) << answer.error();
        // The intent is carried on once under "ns9-old", not under the desk's own "ns9", so its
        // receipt can settle where it was placed. The finished receipt is only replayed and the
        // runner is not called.
        EXPECT_EQ(handled, intent ? std::vector<std::string>{"ns9-old"} : std::vector<std::string>{});
    }
}

TEST(ToolExecution, ResultReadsOnlyTheCallersNamespaces) {
    ExecutorFixture f;
    ASSERT_TRUE(f.call("quarryden_task", kCreateTask));
    // Has its own call ID because r1 belongs to the task call that it asks about; the ID to look
    // up is in the arguments.
    auto own = f.call("quarryden_result", R"({"call_id":"r1"})", "read-1");
    ASSERT_TRUE(own) << own.error();
    EXPECT_EQ(own->find("receipt_id")->as_string(), "native:ns9:r1");
    EXPECT_EQ(f.rt->state.receipts.size(), 1u);  // a read leaves no receipt
    EXPECT_EQ(f.call("quarryden_result", R"({"call_id":"r1","namespace":"ns10"})").error(),
              "Receipt namespace does not belong to the calling agent");
    // Agent 9 now owns this namespace as well, but it holds no r1. The refusal changes from "does
    // not belong" to "not found", and a receipt from "ns9" is not returned in its place.
    f.rt->state.receipt_namespaces.push_back({"ns9-old", 9, false, base::fnv1a_hex_digest("old session")});
    EXPECT_EQ(f.call("quarryden_result", R"({"call_id":"r1","namespace":"ns9-old"})").error(),
              "Receipt not found in the calling namespace");
}

TEST(ToolExecution, ReviewerMaySubmitItsOwnReview) {
    ExecutorFixture f;
    // Agent 10 has no manager role, so any authority found below comes from being the task's
    // reviewer.
    f.as_worker();
    f.rt->state.tasks[0].reviewer_id = 10;
    // Somebody other than the reviewer did the work, which the authority requires.
    f.rt->state.tasks[0].assignee_id = 11;
    const std::string review =
        R"({"command":{"op":"review_result","task_id":1,"expected_task_revision":1,"accept":true,"rationale":"ok"}})";
    ToolCall c{"r1", "quarryden_task", json::Value("r1"), vantoril::test::parse_json(review)};
    auto authority = find_reviewer_authority(f.rt->state, f.desk, c);
    ASSERT_TRUE(authority);
    EXPECT_EQ(*authority, (manager::ManagerScope{manager::GroupScope{1, 2}}));
    // Reviewer and assignee are now the same agent, and the authority is gone: nobody reviews
    // their own work.
    f.rt->state.tasks[0].assignee_id = 10;
    EXPECT_FALSE(find_reviewer_authority(f.rt->state, f.desk, c));
}

TEST(ToolExecution, MessageResolvesOneActiveRecipient) {
    ExecutorFixture f;
    auto sent = f.call("quarryden_message", R"({"agent":"Agent 10","text":"Start on the hull"})");
    ASSERT_TRUE(sent) << sent.error();
    // The request gave no correlation ID, so the ID of the call's own receipt is used.
    EXPECT_EQ(sent->find("correlation_id")->as_string(), "native:ns9:r1");
    EXPECT_EQ(sent->find("receipt_class")->as_string(), "applied");
    ExecutorFixture twice;
    auto twin = manager::testing::live_agent(11);
    // Two active agents now share the name, and the message is refused instead of going to either
    // of them.
    twin.display_name = "Agent 10";
    twice.rt->state.agents.push_back(twin);
    EXPECT_EQ(twice.call("quarryden_message", R"({"agent":"Agent 10","text":"x"})").error(),
              "Recipient must identify one active agent in this workspace");
    // An inactive agent does not count as a match, so the name is unambiguous again. The call uses
    // r2 so that it is not taken as a repeat of the refused r1.
    twice.rt->state.agents.back().active = false;
    EXPECT_TRUE(twice.call("quarryden_message", R"({"agent":"Agent 10","text":"x"})", "r2"));
}

TEST(ToolRequestRecords, ReadersAndKeyMatchers) {
    struct Case {
        const char* arguments;
        const char* failure;  // empty: read
    } launch_cases[] = {
        {R"({"room":"r","prompt":"p"})", ""},
        {R"({"group":"g","room":"r","task":"t"})", "duplicate field `group`"},
        {R"({"task":"t","prompt":"p","group":"g"})", "duplicate field `task`"},
        {R"({"task":"t"})", "missing field `group`"},
        {R"({"group":"g"})", "missing field `task`"},
        {R"({"group":"g","task":"t","count":-1})", "invalid value: integer `-1`, expected usize"},
        {R"({"group":"g","task":"t","count":2.0})", "invalid type: floating point `2.0`, expected usize"},
        {R"({"group":"g","task":"t","model":null})", "invalid type: null, expected a string"},
    };
    for (const auto& c : launch_cases) {
        auto read = manager::read_launch_request_from_value(vantoril::test::parse_json(c.arguments));
        if (std::string(c.failure).empty()) {
            ASSERT_TRUE(read) << c.arguments << ": " << read.error();
            // Only room "r" and prompt "p" were given. The rest are defaults: provider "codex",
            // name "Worker", an empty model, one agent, no room manager, revision 0 and an empty
            // effort.
            EXPECT_EQ(*read, (manager::LaunchRequest{"codex", "Worker", "r", "", 1, "p", false, 0, ""}));
        } else {
            ASSERT_FALSE(read) << c.arguments;
            EXPECT_EQ(read.error(), c.failure) << c.arguments;
        }
    }
    struct MessageCase {
        const char* arguments;
        const char* failure;
    } message_cases[] = {
        {R"({"agent":"a","text":"t","correlation_id":null})", ""},
        {R"({"agent":"a"})", "missing field `text`"},
        {"{}", "missing field `agent`"},
        {R"({"agent":"a","text":"t","zz":1})",
         "unknown field `zz`, expected one of `agent`, `text`, `correlation_id`, `reply_to_delivery_id`"},
        {R"({"aa":1,"agent":"a","text":"t"})",
         "unknown field `aa`, expected one of `agent`, `text`, `correlation_id`, `reply_to_delivery_id`"},
    };
    for (const auto& c : message_cases) {
        auto read = manager::read_message_request_from_value(vantoril::test::parse_json(c.arguments));
        if (std::string(c.failure).empty()) {
            ASSERT_TRUE(read) << c.arguments;
            EXPECT_FALSE(read->correlation_id);
        } else {
            EXPECT_EQ(read.error(), c.failure) << c.arguments;
        }
    }
    // The value is a field index in which alternative names share a place: provider 0, name 1,
    // group and room 2, model 3, count 4, prompt and task 5. Matching is case-sensitive, so "Room"
    // is unknown.
    EXPECT_EQ(manager::match_launch_request_field("prompt").value(), 5u);
    EXPECT_EQ(manager::match_launch_request_field("room").value(), 2u);
    EXPECT_EQ(manager::match_launch_request_field("Room").error(),
              "unknown field `Room`, expected one of `provider`, `name`, `group`, `room`, `model`, `count`, `prompt`, "
              "`task`, `room_manager`, `expected_manager_revision`, `reasoning_effort`");
    EXPECT_EQ(manager::match_move_agent_field("reason").value(), 3u);
    EXPECT_EQ(manager::match_message_request_field("reply_to_delivery_id").value(), 3u);
    // An array is read by position, one element for each field, so three elements are too few for
    // the four fields.
    auto moved = manager::read_move_agent_request_from_value(vantoril::test::parse_json(R"(["a","b","c"])"));
    EXPECT_EQ(moved.error(), "invalid length 3, expected struct MoveAgent with 4 elements");
}

}  // namespace
}  // namespace vantoril::tools

namespace vantoril::tools {
namespace {

// The program is killed after the call ran and its state was saved, before
// the reply went out; the agent repeats the call with the same request ID to
// the restarted program and gets the stored answer, with no second task.
TEST(ToolExecutionRestart, ARepeatAfterAKillBeforeTheReplyIsAnsweredFromTheReceipt) {
    ExecutorFixture f;
    // Puts the starting state on disk, since both the child and the restarted parent load their
    // runtime from this path.
    ASSERT_TRUE(manager::write_manager_state_file(f.path, f.rt->state, f.services()).ok());
    // Dropped before the fork so that the child does not inherit a running runtime but opens its
    // own from the file.
    f.rt.reset();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child reports trouble by exit code, as a gtest failure recorded in its copy of the
        // process would not reach the parent. It uses _exit so that no destructors or exit
        // handlers inherited from the parent run.
        f.rt = manager::runtime::new_manager_runtime(f.path, f.services(), true);
        if (!f.rt->storage_error.empty()) ::_exit(4);
        if (!f.call("quarryden_task", kCreateTask, "req-1")) ::_exit(5);
        f.settle();
        // Both must be clear before the kill. With a save still pending, the restart could find
        // the file without the task, and the test would be about another case.
        if (f.rt->dirty || f.rt->save_in_flight) ::_exit(6);
        ::kill(::getpid(), SIGKILL);  // before any reply
        ::_exit(7);
    }
    int status = 0;
    // Waits for the child to end before the file is opened again, so two processes don't use it at
    // once.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only death by SIGKILL means that the child got through all its steps. The status printed is
    // the raw one: on Linux, exit code 5 shows as 5 * 256 = 1280.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;

    f.rt = manager::runtime::new_manager_runtime(f.path, f.services(), true);
    ASSERT_TRUE(f.rt->storage_error.empty()) << f.rt->storage_error;
    // The base state's two tasks and the child's one. The parent never made the call itself, so
    // the third can only have come from the file.
    ASSERT_EQ(f.rt->state.tasks.size(), 3u) << "the killed run saved its task";
    // The desk was not touched by the restart, so this has the same session "s9" and the same call
    // ID as the call in the child.
    auto repeated = f.call("quarryden_task", kCreateTask, "req-1");
    ASSERT_TRUE(repeated) << repeated.error();
    EXPECT_EQ(repeated->find("status")->as_string(), "applied");
    EXPECT_EQ(f.rt->state.tasks.size(), 3u) << "no second effect";
    EXPECT_FALSE(f.rt->dirty) << "a replay changes nothing";
    const ToolCall c{"req-1", "quarryden_task", json::Value("req-1"), vantoril::test::parse_json(kCreateTask)};
    AppToolReply reply =
        commit_tool_receipt(f.rt->state, "", 9, "s9", "req-1", tool_call_digest(c), true, *repeated);
    EXPECT_EQ(reply.outcome_class, "applied");
    EXPECT_EQ(reply.receipt_id, "native:ns9:req-1");
}

// A tool a feature adds is routed by its row: here a plan-like tool whose
// "list" only reads and whose "write" leaves a receipt. The built-in table
// does not know it, so there it needs a manager role.
TEST(ToolExecution, RoutesByTheRowsOfTheTableItIsGiven) {
    // A local copy: the row added here does not appear in the table that builtin_tool_table
    // returns later in the test.
    ToolTable table = builtin_tool_table();
    // With ReadOnly::Operations the read_operations list decides for each call, so "list" is a
    // read and "write" a change. The window_plan flag sends both to handlers.plan.
    ASSERT_TRUE(table.add({.name = "feature_notes",
                           .callers = {ToolCaller::Agent},
                           .description = "Notes.",
                           .input_schema = [] { return json::Value(json::Object{}); },
                           .read_only = ReadOnly::Operations,
                           .read_operations = {"list"},
                           .window_plan = true}));
    ExecutorFixture f;
    f.as_worker();
    int plan_calls = 0;
    f.handlers.plan = [&](const ToolCall&) -> Result<json::Value> {
        ++plan_calls;
        return vantoril::test::parse_json(R"({"notes":[]})");
    };
    auto run = [&](const char* arguments, const char* call_id, const ToolTable& tools) {
        const ToolCall c{call_id, "feature_notes", json::Value(call_id), vantoril::test::parse_json(arguments)};
        // Goes through until_saved because the write must have its intent saved before it runs;
        // the list is answered at the first attempt.
        return f.until_saved(c, tools);
    };

    ASSERT_TRUE(run(R"({"operation":"list"})", "n1", table));
    EXPECT_TRUE(f.rt->state.receipts.empty());
    ASSERT_TRUE(run(R"({"operation":"write"})", "n2", table));
    // One run for the list and one for the write. The attempt that only placed the write's intent
    // did not reach the handler.
    EXPECT_EQ(plan_calls, 2);
    ASSERT_EQ(f.rt->state.receipts.size(), 1u);

    // The same call that succeeded with the extended table is refused here, and the count below
    // stays at 2.
    auto unknown = run(R"({"operation":"list"})", "n3", builtin_tool_table());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), std::string(kNoManagerRole));
    EXPECT_EQ(plan_calls, 2);
}

// A Run row's calls go to its runner: a manager's with its authority after
// the role checks, anyone's without; a row without a runner refuses.
TEST(ToolExecution, RunRowsGoToTheirRunnersAfterTheGates) {
    struct Case {
        // Together with worker this decides the gate: Manager refuses agent 10, while Anyone and
        // ManagerOrPeer let it through without a scope.
        ToolAuthority authority;
        bool worker, bound;
        std::string_view error;  // none: the runner answers
        bool scoped;
    };
    const Case cases[] = {
        {ToolAuthority::Manager, false, true, "", true},
        {ToolAuthority::Manager, true, true, kNoManagerRole, false},
        {ToolAuthority::Anyone, true, true, "", false},
        {ToolAuthority::ManagerOrPeer, true, true, "", false},
        {ToolAuthority::Manager, false, false, "refused, no effect: feature_pins cannot be executed by this build yet",
         false},
    };
    for (const Case& c : cases) {
        ExecutorFixture f;
        if (c.worker) f.as_worker();
        ToolTable table = builtin_tool_table();
        ASSERT_TRUE(table.add({.name = "feature_pins",
                               .callers = {ToolCaller::Agent},
                               .authority = c.authority,
                               .description = "Pins.",
                               .input_schema = [] { return json::Value(json::Object{}); }}));
        std::vector<std::string> seen;
        // Left out for the last case, where the row exists and the manager's authority is in
        // order, so the refusal is due to the missing runner alone.
        if (c.bound)
            ASSERT_TRUE(table.bind("feature_pins", [&](const handlers::ToolRun& run) -> Result<json::Value> {
                // One string holds all that the runner was told about the caller. For the manager
                // it reads "ns9 native:ns9:p1 scoped", for the worker "ns10 native:ns10:p1
                // unscoped".
                seen.push_back(run.caller.receipt_namespace + " " + run.call.receipt_id + " " +
                               (run.scope ? "scoped" : "unscoped"));
                return vantoril::test::parse_json(R"({"status":"applied"})");
            }));
        handlers::testing::FakeHost host;
        f.handlers.host = &host;
        const ToolCall call{"p1", "feature_pins", json::Value("p1"), vantoril::test::parse_json("{}")};
        auto answer = execute_quarryden_tool_call(*f.rt, f.desk, call, f.handlers, table);
        const std::string ns = c.worker ? "ns10" : "ns9";
        if (c.error.empty()) {
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_EQ(seen, std::vector<std::string>{ns + " native:" + ns + ":p1 " +
                                                     (c.scoped ? "scoped" : "unscoped")});
        } else {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), c.error);
            // A refusal must come before the runner, not after it has already acted.
            EXPECT_TRUE(seen.empty());
        }
    }
}

// The built-in receipted tools each have their runner, the manager layer's
// rows their handler (the message tool also its peer path), the stored
// results their reader; the plan goes to the window's plan handler, and the
// rest the window routes itself.
TEST(ToolExecution, TheBuiltinRowsAreBoundToTheirHandlers) {
    // The tools that need a bound runner. The loop compares in both directions: a listed tool
    // without one fails, and so does a runner on a tool that isn't listed.
    const std::set<std::string_view> runners = {"quarryden_report",      "quarryden_collaboration",
                                                "quarryden_move_agent",  "quarryden_agent",
                                                "quarryden_task_field",  "quarryden_message"};
    for (const AgentTool& tool : executable_tool_table().tools()) {
        EXPECT_EQ(static_cast<bool>(tool.run), runners.contains(tool.name)) << tool.name;
        // The row's own flag is the reference here, so a new manager tool needs no entry in this
        // test but must have its handler bound.
        EXPECT_EQ(static_cast<bool>(tool.manage), tool.manager_change) << tool.name;
        EXPECT_EQ(static_cast<bool>(tool.check_before_manage), tool.name == "quarryden_launch") << tool.name;
        EXPECT_EQ(static_cast<bool>(tool.read), tool.name == "quarryden_result") << tool.name;
        EXPECT_FALSE(tool.window_route) << tool.name;
    }
}

}  // namespace
}  // namespace vantoril::tools

namespace vantoril::tools {
namespace {

// The worker's one result comes back on its channel; a worker that throws
// leaves the channel closed without a result, and the process goes on.
TEST(WorkspaceInspectionWorker, SendsItsResultOrClosesTheChannel) {
    struct Case {
        const char* name;
        InspectionBody body;
        bool sends;
    };
    const Case cases[] = {
        {"answers", [](const InspectionInputs&) -> Result<json::Value> { return json::Value("done"); }, true},
        {"throws", [](const InspectionInputs&) -> Result<json::Value> { throw std::runtime_error("lost"); }, false},
    };
    for (const auto& c : cases) {
        // The body is handed over to the worker, and the receiver is the only way to its result.
        // Starting must succeed in both cases, as the throw comes later, inside the body.
        auto receiver = spawn_workspace_inspection(InspectionInputs{}, c.body);
        ASSERT_TRUE(receiver.ok()) << c.name;
        if (c.sends) {
            auto result = receiver->get();
            ASSERT_TRUE(result.ok()) << c.name;
            EXPECT_EQ(result->as_string(), "done");
        } else {
            // What arrives is a future_error for the closed channel, not the runtime_error that
            // the body threw. The reason is not passed on to the receiver.
            EXPECT_THROW((void)receiver->get(), std::future_error) << c.name;
        }
    }
}

}  // namespace
}  // namespace vantoril::tools

namespace vantoril::tools {
namespace {

// The workspace object of one workspace beside another: each section keeps
// only this workspace's records (or this manager's queue entries), in order.
TEST(WorkspaceInspectionSections, KeepOnlyTheWorkspacesAndTheManagersRecords) {
    using namespace manager;
    // The inspection is made for manager 10 in workspace 1. Records of workspace 2 and of manager
    // 11 are mixed in to show what is left out.
    InspectionInputs in;
    in.workspace_id = 1;
    in.manager_id = 10;
    in.workspace_name = "North";
    // A reference into the inputs, so the records added below are what the builder sees.
    ManagerSnapshot& s = in.state;
    s.groups = {GroupRecord{100, 1, "Room A"}, GroupRecord{200, 2, "Room B"}};
    for (auto [id, ws] : {std::pair{10u, 1u}, {11u, 1u}, {20u, 2u}}) {
        AgentRecord a;
        a.id = id;
        a.workspace_id = ws;
        s.agents.push_back(a);
    }
    // Delivery 2 targets agent 11 but belongs to the other workspace.
    for (auto [id, ws, target] : {std::tuple{1u, 1u, 11u}, {2u, 2u, 11u}, {3u, 1u, 10u}}) {
        Delivery d;
        d.id = id;
        d.workspace_id = ws;
        d.target_agent_id = target;
        s.deliveries.push_back(d);
    }
    // Agent 21 has no record any more: its receipt and tombstone are not listed.
    for (auto [call, actor] : {std::pair{"c1", 11u}, {"c2", 20u}, {"c3", 21u}, {"c4", 10u}}) {
        // The receipts name only an actor, so the actor's workspace decides. Agents 11 and 10 are
        // in workspace 1, which keeps c1 and c4; agent 20 is in workspace 2, which drops c2.
        ToolReceipt r;
        r.call_id = call;
        r.actor_id = actor;
        s.receipts.push_back(r);
        ReceiptTombstone t;
        t.call_id = call;
        t.actor_id = actor;
        s.receipt_tombstones.push_back(t);
    }
    // Manager 11 is in the same workspace as manager 10, so dropping entry 2 shows that events and
    // outcomes are chosen by manager and not by workspace.
    for (auto [id, manager] : {std::pair{1u, 10u}, {2u, 11u}, {3u, 10u}}) {
        PendingManagerEvent e;
        e.id = id;
        e.manager_id = manager;
        s.pending_events.push_back(e);
        CommandOutcome o;
        o.manager_id = manager;
        o.command_id = std::to_string(id);
        s.outcomes.push_back(o);
    }
    json::Object configuration;
    configuration.set("workspace_configuration_revision", std::uint64_t{7});
    in.configuration = json::Value(std::move(configuration));

    const json::Value object = build_inspect_workspace_object(in, json::Value("plans"));
    // A missing section, or one that isn't an array, comes back empty. The comparison then fails
    // with a readable difference instead of reading through a null pointer.
    auto section = [&](std::string_view key) {
        const json::Value* found = object.find(key);
        return found && found->is_array() ? found->as_array() : json::Array();
    };
    auto numbers = [&](std::string_view key, std::string_view field) {
        std::vector<std::uint64_t> out;
        for (const json::Value& v : section(key)) out.push_back(v.find(field)->as_u64());
        return out;
    };
    auto texts = [&](std::string_view key, std::string_view field) {
        std::vector<std::string> out;
        for (const json::Value& v : section(key)) out.emplace_back(v.find(field)->as_string());
        return out;
    };
    EXPECT_EQ(object.find("workspace")->as_string(), "North");
    EXPECT_EQ(numbers("rooms", "id"), (std::vector<std::uint64_t>{100}));
    EXPECT_EQ(numbers("agents", "id"), (std::vector<std::uint64_t>{10, 11}));
    // Delivery 2 is left out although its target, agent 11, is in this workspace: the delivery's
    // own workspace counts.
    EXPECT_EQ(numbers("deliveries", "id"), (std::vector<std::uint64_t>{1, 3})) << "never another workspace's";
    EXPECT_EQ(texts("receipts", "call_id"), (std::vector<std::string>{"c1", "c4"}));
    EXPECT_EQ(texts("receipt_tombstones", "call_id"), (std::vector<std::string>{"c1", "c4"}));
    EXPECT_EQ(numbers("events", "id"), (std::vector<std::uint64_t>{1, 3})) << "only this manager's, oldest first";
    EXPECT_EQ(texts("outcomes", "command_id"), (std::vector<std::string>{"1", "3"}));
    // Sections without records must be present as empty arrays, so a reader can tell "none" from
    // "not reported".
    for (const char* empty : {"tasks", "task_step_journals", "handoffs", "launches", "templates"}) {
        ASSERT_NE(object.find(empty), nullptr) << empty;
        EXPECT_TRUE(object.find(empty)->is_array() && object.find(empty)->as_array().size() == 0) << empty;
    }
    // The second argument is placed in the object unchanged.
    EXPECT_EQ(object.find("plans")->as_string(), "plans");
    EXPECT_EQ(object.find("workspace_configuration_revision")->as_u64(), 7u);
    ASSERT_NE(object.find("collaboration"), nullptr);
    // The member exists and holds null, though the configuration lacks the key. The check for
    // presence comes first because find returns null for a missing member.
    EXPECT_TRUE(object.find("collaboration")->is_null()) << "absent from the configuration";

    // A configuration that is not an object gives null for both.
    in.configuration = json::Value("not an object");
    const json::Value other = build_inspect_workspace_object(in, json::Value());
    EXPECT_TRUE(other.find("workspace_configuration_revision")->is_null());
    EXPECT_TRUE(other.find("collaboration")->is_null());
}

}  // namespace
}  // namespace vantoril::tools
