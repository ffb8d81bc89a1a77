// The gated commits of the tool handlers: a closed gate changes nothing, the
// outcome queue keeps its bound, and a restore never races a running save.
#include <gtest/gtest.h>

#include <functional>

#include "handler_fixture.h"
#include "tools/handlers/tool_commits.h"

namespace vantoril::tools::handlers {
namespace {

using testing::HandlerFixture;

// Builds a filler outcome whose ids carry its number. The order in the queue can then be read from
// the ids, which is how the bound test learns how many were dropped from the front.
manager::CommandOutcome old_outcome(std::size_t n) {
    return manager::CommandOutcome{9, "d" + std::to_string(n), "c" + std::to_string(n), "[]", true, "{}"};
}

// Runs each commit twice on one fixture: once while a save is running, when it must be refused and
// leave the state untouched, and once after the save is cleared, when it must go through. A new
// gated commit belongs in this list.
TEST(ToolCommits, EveryGatedCommitWaitsForTheSaveInFlight) {
    using Commit = std::function<Result<void>(HandlerFixture&)>;
    struct Case {
        std::string name;
        Commit commit;
    };
    const Case cases[] = {
        {"agent control",
         [](HandlerFixture& f) {
             return commit_agent_control_receipt(*f.rt, 9, f.namespaces[9], f.call("quarryden_agent", "{}"), "{}");
         }},
        {"collaboration",
         [](HandlerFixture& f) {
             return commit_collaboration_receipt(*f.rt, 9, f.namespaces[9], f.call("quarryden_collaboration", "{}"),
                                                 "{}");
         }},
        {"failed tool receipt",
         [](HandlerFixture& f) {
             return record_failed_tool_receipt(*f.rt, 9, f.namespaces[9], "call-1", "[]",
                                               manager::ReceiptClass::Failed, "\"no\"");
         }},
        {"applied tool receipt",
         [](HandlerFixture& f) {
             return commit_applied_tool_receipt(*f.rt, 9, f.namespaces[9], "call-1", "[]", "{}");
         }},
        {"task field receipt",
         [](HandlerFixture& f) { return commit_task_field_receipt(*f.rt, 9, f.namespaces[9], "call-1", "[]", "{}"); }},
        {"agent move",
         [](HandlerFixture& f) { return commit_agent_move(*f.rt, 10, 3, 9, f.namespaces[9], "call-1", "[]", "{}"); }},
        {"inbox hand-over",
         [](HandlerFixture& f) -> Result<void> {
             // The macro passes an error on to the caller. On success the value is dropped, so
             // this commit fits the same result type as the others.
             VANTORIL_TRY(hand_inbox_to_active_turn(*f.rt, 10, "session-10", "call-1"));
             return {};
         }},
        {"inbox settle",
         [](HandlerFixture& f) { return settle_tool_inbox_batch(*f.rt, 10, "session-10", "call-1", true); }},
    };
    for (const Case& c : cases) {
        HandlerFixture f;
        f.rt->state.outcomes = {old_outcome(1)};
        // State and saved copy start out equal, leaving the save in flight as the reason for the
        // refusal.
        f.rt->durable_state = f.rt->state;
        // Any value here means that a save is running and closes the gate. A commit let through
        // now would change the state beneath that save.
        f.rt->save_in_flight = 1;
        const manager::ManagerSnapshot before = f.rt->state;
        auto done = c.commit(f);
        ASSERT_FALSE(done.ok()) << c.name;
        EXPECT_EQ(done.error(), "Wait for saving, or resolve the manager storage error") << c.name;
        EXPECT_EQ(f.rt->state, before) << c.name;
        // Checked apart from the snapshot because the flag lives beside the state. A refused
        // commit that set it would cause a save with nothing new in it.
        EXPECT_FALSE(f.rt->dirty) << c.name;

        // The same commit with the gate open is admitted and waits for a save.
        f.rt->save_in_flight.reset();
        auto admitted = c.commit(f);
        EXPECT_TRUE(admitted.ok()) << c.name << ": " << admitted.error();
        EXPECT_TRUE(f.rt->dirty) << c.name;
    }
}

// A control receipt keeps the queue to 256 outcomes, a collaboration receipt to 2000. Both add the
// new outcome and drop from the front. At 300 queued, a control commit makes 301 and removes 45,
// while a collaboration commit removes none.
TEST(ToolCommits, OutcomesKeepTheirBoundOldestFirst) {
    struct Case {
        std::string name;
        bool control;
        std::size_t queued;
        std::size_t left;
    };
    const Case cases[] = {
        {"control at 256", true, 256, 256},
        {"control at 300", true, 300, 256},
        {"control at 10", true, 10, 11},
        {"collaboration at 300", false, 300, 301},
        {"collaboration at 2000", false, 2000, 2000},
    };
    for (const Case& c : cases) {
        HandlerFixture f;
        for (std::size_t n = 0; n < c.queued; ++n) f.rt->state.outcomes.push_back(old_outcome(n));
        // The long queue is treated as already saved, so the commit under test is the one pending
        // change.
        f.rt->durable_state = f.rt->state;
        const HandlerCall call = f.call("quarryden_agent", "{}", "call-new");
        auto done = c.control ? commit_agent_control_receipt(*f.rt, 9, f.namespaces[9], call, "{\"ok\":true}")
                              : commit_collaboration_receipt(*f.rt, 9, f.namespaces[9], call, "{\"ok\":true}");
        ASSERT_TRUE(done.ok()) << c.name << ": " << done.error();
        const auto& outcomes = f.rt->state.outcomes;
        ASSERT_EQ(outcomes.size(), c.left) << c.name;
        EXPECT_EQ(outcomes.back(), (manager::CommandOutcome{9, "native:" + f.namespaces[9] + ":call-new", "call-new",
                                                            call.canonical_request, true, "{\"ok\":true}"}))
            << c.name;
        // One outcome is added, so the number dropped is queued + 1 - left, and ids count from 0.
        // For control at 300 that is 300 + 1 - 256 = 45, so "c45" is now the oldest. For control
        // at 10 it is 0, and "c0" is still there.
        EXPECT_EQ(outcomes.front().command_id, "c" + std::to_string(c.queued + 1 - c.left)) << c.name;
        EXPECT_TRUE(f.has_receipt(9, "call-new")) << c.name;
    }
}

// A call that held an intent receipt ends with one receipt carrying its
// outcome; a call without one gains a new receipt.
TEST(ToolCommits, ReceiptsOfOutsideChangesSettleTheIntentInPlace) {
    using manager::ReceiptClass;
    struct Case {
        std::string name;
        // Whether a receipt for the call is stored before the commit. It decides if the commit
        // replaces one or adds one.
        bool intent;
        std::function<Result<void>(HandlerFixture&)> commit;
        ReceiptClass expected;
        std::string body;
    };
    const Case cases[] = {
        {"applied over an intent", true,
         [](HandlerFixture& f) {
             return commit_applied_tool_receipt(*f.rt, 9, f.namespaces[9], "call-1", "[\"x\"]", "{\"ok\":true}");
         },
         ReceiptClass::Applied, "{\"ok\":true}"},
        {"failed over an intent", true,
         [](HandlerFixture& f) {
             return record_failed_tool_receipt(*f.rt, 9, f.namespaces[9], "call-1", "[\"x\"]", ReceiptClass::Failed,
                                               "\"No such plan\"");
         },
         ReceiptClass::Failed, "\"No such plan\""},
        {"uncertain without an intent", false,
         [](HandlerFixture& f) {
             return record_failed_tool_receipt(*f.rt, 9, f.namespaces[9], "call-1", "[\"x\"]",
                                               ReceiptClass::Uncertain, "\"uncertain, lost\"");
         },
         ReceiptClass::Uncertain, "\"uncertain, lost\""},
    };
    for (const Case& c : cases) {
        HandlerFixture f;
        // Written straight into the state, so it stands for the intent a handler saves before it
        // acts outside the manager. It is Uncertain until the outcome is known, and its body must
        // be gone afterwards.
        if (c.intent)
            manager::record_tool_receipt(f.rt->state, 9, f.namespaces[9], "call-1", "[\"x\"]",
                                         ReceiptClass::Uncertain, "\"intent\"");
        const std::size_t before = f.rt->state.receipts.size();
        ASSERT_TRUE(c.commit(f).ok()) << c.name;
        // A count that grew over an intent would mean two receipts for one call, and a repeat of
        // the call could then be answered from the wrong one.
        EXPECT_EQ(f.rt->state.receipts.size(), c.intent ? before : before + 1) << c.name;
        const auto found = manager::find_tool_receipt(f.rt->state, 9, f.namespaces[9], "call-1");
        // The lookup can give something other than a receipt, so the pointer is null in that case
        // and is checked before use.
        const auto* receipt = std::get_if<manager::ToolReceipt>(&found.found);
        ASSERT_NE(receipt, nullptr) << c.name;
        EXPECT_EQ(receipt->class_, c.expected) << c.name;
        EXPECT_EQ(receipt->body, c.body) << c.name;
        // The byte count must be renewed with the body. For {"ok":true} it is 11, not the length
        // of the intent it replaced.
        EXPECT_EQ(receipt->total_bytes, c.body.size()) << c.name;
        EXPECT_TRUE(f.rt->dirty) << c.name;
    }
}

// The agent is looked up before anything is written, so an unknown id leaves neither a room change
// nor a receipt. Since no receipt was kept, the same call id can be used again for agent 10 and
// succeeds.
TEST(ToolCommits, AMoveOfAVanishedAgentKeepsNoReceipt) {
    HandlerFixture f;
    const manager::ManagerSnapshot before = f.rt->state;
    auto gone = commit_agent_move(*f.rt, 77, 3, 9, f.namespaces[9], "call-1", "[]", "{}");
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), "Agent disappeared after move");
    EXPECT_EQ(f.rt->state, before);
    EXPECT_FALSE(f.has_receipt(9, "call-1"));
    ASSERT_TRUE(commit_agent_move(*f.rt, 10, 3, 9, f.namespaces[9], "call-1", "[]", "{}").ok());
    EXPECT_EQ(manager::find_agent(f.rt->state, 10)->group_id, 3u);
    EXPECT_TRUE(f.has_receipt(9, "call-1"));
}

// A restore puts back the state from before a call, provided that no save is running. While one
// is, the change may already be on its way to storage, and undoing it in memory would leave the
// two in disagreement.
TEST(ToolCommits, ARestoreLeavesARunningSaveAlone) {
    for (const bool saving : {false, true}) {
        HandlerFixture f;
        const manager::ManagerSnapshot copy = f.rt->state;
        ASSERT_TRUE(commit_agent_move(*f.rt, 10, 3, 9, f.namespaces[9], "call-1", "[]", "{}").ok());
        const manager::ManagerSnapshot changed = f.rt->state;
        const std::uint64_t generation = f.rt->generation;
        // Set after the commit, because a save already in flight would have closed the gate to the
        // move itself.
        if (saving) f.rt->save_in_flight = 1;
        restore_pre_call_state(*f.rt, copy);
        if (saving) {
            EXPECT_EQ(f.rt->state, changed) << "the change stays and is saved";
            EXPECT_TRUE(f.rt->dirty);
            EXPECT_EQ(f.rt->generation, generation);
        } else {
            EXPECT_EQ(f.rt->state, copy);
            // The saved copy is put back together with the state. With the two equal again there
            // is nothing to write, which is why the dirty flag is cleared as well.
            EXPECT_EQ(f.rt->durable_state, copy);
            EXPECT_FALSE(f.rt->dirty);
            // The generation moves forward even though the content goes back, so the restored
            // state is not mistaken for the one before it.
            EXPECT_EQ(f.rt->generation, generation + 1);
        }
    }
}

}  // namespace
}  // namespace vantoril::tools::handlers
