/*
 * Follows a user message from its arrival to the point where it counts as handled.
 * deliver_user_message records it in the manager snapshot, as an event for a manager or a delivery
 * for a worker, and returns a binding string. A receipt keeps that string, and
 * prompt_binding_pending looks it up in the snapshot to tell whether the work is still open. The
 * tests change the snapshot by hand between calls to play the part of the worker or manager.
 * Receipt keys, receipt replies and the edit of a terminal's activity text are covered as well.
 */
#include "document_sync/prompt_bindings.h"

#include <gtest/gtest.h>

#include "document_sync/remote_command_ledger.h"
#include "manager/manager_deliveries.h"

namespace vantoril::document_sync {
namespace {
namespace bindings {

// Agent 10 is a paused manager of workspace 5, agent 11 a worker of it.
manager::ManagerSnapshot manager_and_worker() {
    manager::ManagerSnapshot s;
    for (std::uint64_t id : {10, 11}) {
        manager::AgentRecord a;
        a.id = id;
        a.workspace_id = 5;
        a.group_id = 20;
        a.generation = 1;
        a.active = true;
        s.agents.push_back(a);
    }
    manager::GroupRecord g;
    g.id = 20;
    g.workspace_id = 5;
    s.groups.push_back(g);
    // This record is what sets agent 10 apart as a manager; the two agent records differ in their
    // id alone.
    manager::ManagerRecord m;
    m.agent_id = 10;
    m.scope.value = manager::WorkspaceScope{5};
    m.state = manager::ManagerRunState::Paused;
    s.managers.push_back(m);
    // Above the ids already used (10, 11 and 20), so that newly issued ids cannot collide with
    // them.
    s.next_id = 100;
    return s;
}

// The prefix of the returned binding, "event-" or "delivery-", shows which route the message took.
TEST(PromptBindings, AManagerGetsAnEventAndAWorkerADelivery) {
    manager::ManagerSnapshot s = manager_and_worker();
    auto first = deliver_user_message(s, 10, "plan the release");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first.value().rfind("event-", 0), 0u);
    // Sending an instruction also starts the paused manager.
    EXPECT_EQ(s.managers[0].state, manager::ManagerRunState::Running);
    ASSERT_EQ(s.pending_events.size(), 1u);
    EXPECT_EQ(s.pending_events[0].summary, "User instruction: plan the release");
    // Repeating the same text while its event is still open returns the first binding and adds no
    // second event.
    EXPECT_EQ(deliver_user_message(s, 10, "plan the release").value(), first.value());
    EXPECT_EQ(s.pending_events.size(), 1u);

    // Blank text is accepted for a worker, though a manager refuses it.
    auto worker = deliver_user_message(s, 11, " \n ");
    ASSERT_TRUE(worker.ok()) << worker.error();
    ASSERT_EQ(s.deliveries.size(), 1u);
    EXPECT_EQ(worker.value(), "delivery-" + std::to_string(s.deliveries[0].id));
    EXPECT_EQ(s.deliveries[0].kind, manager::DeliveryKind::UserInstruction);

    EXPECT_EQ(deliver_user_message(s, 12, "x").error(), "Agent not registered yet");
}

// The upper limit is inclusive and counted in bytes: 48 * 1024 = 49152 passes and 49153 fails.
TEST(PromptBindings, BoundsManagerInstructions) {
    const std::string limit = "Manager instructions must contain 1–48 KiB; leave room for the task snapshot";
    struct Case {
        std::string text;
        bool ok;
    };
    // The third text holds an ideographic space and a no-break space, so blankness is not limited
    // to ASCII whitespace.
    const Case cases[] = {{" \n\t", false},
                          {"", false},
                          {"\u3000\u00a0", false},
                          {std::string(49152, 'x'), true},
                          {std::string(49153, 'x'), false}};
    for (const Case& c : cases) {
        manager::ManagerSnapshot s = manager_and_worker();
        auto r = deliver_user_message(s, 10, c.text);
        EXPECT_EQ(r.ok(), c.ok) << c.text.size();
        if (!c.ok) {
            EXPECT_EQ(r.error(), limit);
            // The length check must come before the start, or a refused instruction would leave
            // the manager running.
            EXPECT_EQ(s.managers[0].state, manager::ManagerRunState::Paused);
        }
    }
}

// A manager that cannot start takes no event, and the start's sentence is the answer.
TEST(PromptBindings, AFailedStartIsReturnedUnchanged) {
    manager::ManagerSnapshot s = manager_and_worker();
    // This mode needs an objective task, and the fixture sets none.
    s.managers[0].policy.mode = manager::ManagerMode::UntilComplete;
    auto r = deliver_user_message(s, 10, "finish it");
    EXPECT_EQ(r.ok() ? "ok" : r.error(), "Choose an objective task before starting Until complete");
    EXPECT_EQ(s.managers[0].state, manager::ManagerRunState::Paused);
    EXPECT_TRUE(s.pending_events.empty());
}

TEST(PromptBindings, ABindingIsPendingUntilHandled) {
    manager::ManagerSnapshot s = manager_and_worker();
    manager::Receipt r;
    // A receipt without a binding has nothing to wait for.
    EXPECT_FALSE(prompt_binding_pending(r, s));
    r.prompt_binding = deliver_user_message(s, 11, "hi").value();
    EXPECT_TRUE(prompt_binding_pending(r, s));
    s.deliveries.edit(0).state = manager::DeliveryState::Sent;
    EXPECT_FALSE(prompt_binding_pending(r, s));

    r.prompt_binding = deliver_user_message(s, 10, "go").value();
    EXPECT_TRUE(prompt_binding_pending(r, s));
    // Acknowledging an event closes it as long as no control delivery is attached.
    s.pending_events[0].acknowledged = true;
    EXPECT_FALSE(prompt_binding_pending(r, s));
    // Once a control delivery is attached, its state decides: Dispatching makes the acknowledged
    // event pending again.
    s.pending_events[0].control_delivery_id = s.deliveries[0].id;
    s.deliveries.edit(0).state = manager::DeliveryState::Dispatching;
    EXPECT_TRUE(prompt_binding_pending(r, s));

    // No delivery has this id, and a binding that finds nothing counts as handled instead of
    // waiting forever.
    r.prompt_binding = "delivery-999";
    EXPECT_FALSE(prompt_binding_pending(r, s));
}

TEST(PromptBindings, AReceiptKeyMatchesTheAuthoritysCommandKeyAfterReload) {
    // The quote in the principal needs escaping in JSON, so it shows whether the key stays the
    // same through a write and a read.
    const CommandAuthority a{"al\"ice", "laptop", "rw", "inc-1", 5, 0};
    manager::Receipt r;
    r.principal = a.principal;
    r.device = a.device;
    r.workspace = a.workspace;
    r.remote_workspace = a.remote_workspace;
    // Receipt and command share one id, set before the digest is taken so that the digest is of
    // the finished command.
    r.id = r.command.id = "1-x";
    r.digest = manager::command_digest(r.command);
    r.outcome = manager::ReceiptState::Queued;
    r.detail = "sent";
    // Two routes build the key, one from a stored receipt and one from a live authority. They must
    // agree, or a command sent again would not find its receipt.
    EXPECT_EQ(remote_receipt_key(r), "remote-" + remote_command_key(a, "1-x"));
    manager::ManagerSnapshot s;
    s.remote_commands.push_back(r);
    auto reloaded = manager::read_manager_snapshot(manager::write_manager_snapshot(s));
    ASSERT_TRUE(reloaded.ok()) << reloaded.error();
    EXPECT_EQ(remote_receipt_key(reloaded.value().remote_commands.at(0)), remote_receipt_key(r));
    EXPECT_EQ(receipt_reply(r), (Reply{Reply::CommandReceipt{"1-x", ReceiptState::Queued, "sent"}}));
}

// The edit applies only if the caller's expected text is still the current one.
TEST(PromptBindings, TerminalActivityIsCompareAndSet) {
    struct Case {
        const char* name;
        std::string expected;
        std::string text;
        const char* failure;
    };
    // 120 characters but 240 bytes in UTF-8, so a limit counted in bytes would refuse it.
    std::string wide;
    for (int i = 0; i < 120; ++i) wide += "é";
    // The last case breaks both rules, and the stale text must be reported rather than the length.
    const Case cases[] = {
        {"replace", "building", "testing", nullptr},
        {"clear", "building", "", nullptr},
        {"120 wide characters", "building", wide, nullptr},
        {"121 characters", "building", std::string(121, 'x'), "Terminal activity is limited to 120 characters"},
        {"stale and too long", "old", std::string(121, 'x'), "Terminal activity changed; reload before editing"},
    };
    for (const Case& c : cases) {
        std::string current = "building";
        auto r = set_terminal_activity(current, c.expected, c.text);
        if (c.failure) {
            EXPECT_EQ(r.ok() ? "ok" : r.error(), c.failure) << c.name;
            // A refused edit leaves the text as it was.
            EXPECT_EQ(current, "building") << c.name;
        } else {
            EXPECT_TRUE(r.ok()) << c.name << ": " << r.error();
            EXPECT_EQ(current, c.text) << c.name;
        }
    }
}

}  // namespace bindings
}  // namespace
}  // namespace vantoril::document_sync
