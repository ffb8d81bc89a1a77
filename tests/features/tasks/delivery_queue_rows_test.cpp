// The delivery list's row: the agent's name, the repair button of each
// state with the action it executes, and user instructions of events.
#include "features/tasks/delivery_queue_rows.h"

#include <gtest/gtest.h>

namespace vantoril::window {
namespace {

using manager::DeliveryKind;
using manager::DeliveryState;
using Delivery = workspace_net::Action::Delivery;

// Agent 7 sits in workspace 10 and agent 8 in workspace 77, while the tests build their rows for
// workspace 10, so agent 8 is in the snapshot yet foreign to the row. Task 3 has revision 42,
// which the removal of a queued delivery for that task must carry.
manager::ManagerSnapshot state() {
    manager::ManagerSnapshot s;
    s.agents.resize(2);
    s.agents[0].id = 7;
    s.agents[0].workspace_id = 10;
    s.agents[0].display_name = "Ada";
    s.agents[1].id = 8;
    s.agents[1].workspace_id = 77;
    s.agents[1].display_name = "Elsewhere";
    s.tasks.resize(1);
    s.tasks[0].id = 3;
    s.tasks[0].revision = 42;
    return s;
}

// Leaves task_id and last_error alone; a test that needs either sets it on the returned value.
manager::Delivery delivery(DeliveryKind kind, DeliveryState st, std::uint64_t agent = 7) {
    manager::Delivery d;
    d.id = 90;
    d.kind = kind;
    d.state = st;
    d.target_agent_id = agent;
    return d;
}

TEST(DeliveryQueueRow, LabelNamesTheAgentOfThisWorkspaceOnly) {
    const manager::ManagerSnapshot s = state();
    EXPECT_EQ(delivery_queue_row(delivery(DeliveryKind::Review, DeliveryState::Sent), 10, s, "").label,
              "Ada \u00B7 Review \u00B7 Sent");
    // Agent 8 exists but lives in workspace 77, and 404 below is in no list. Both must read the
    // same, so the name "Elsewhere" does not leak into this workspace's row.
    EXPECT_EQ(delivery_queue_row(delivery(DeliveryKind::Message, DeliveryState::Cancelling, 8), 10, s, "").label,
              "Unavailable agent \u00B7 Message \u00B7 Cancelling");
    EXPECT_EQ(delivery_queue_row(delivery(DeliveryKind::Control, DeliveryState::Failed, 404), 10, s, "").label,
              "Unavailable agent \u00B7 Control \u00B7 Failed");
    manager::Delivery failed = delivery(DeliveryKind::Control, DeliveryState::Failed);
    failed.last_error = "Agent session is not running";
    const DeliveryRow row = delivery_queue_row(failed, 10, s, "");
    EXPECT_EQ(row.error, "Agent session is not running");
    EXPECT_FALSE(row.button.has_value()) << "no repair for a failed delivery";
}

TEST(DeliveryQueueRow, RepairsOfQueuedAndUncertainDeliveries) {
    const manager::ManagerSnapshot s = state();
    struct Case {
        const char* name;
        DeliveryKind kind;
        DeliveryState st;
        std::optional<std::uint64_t> task;
        std::string rationale;
        bool enabled;
        // Positional values: delivery id, the state the row was built from, the task's revision, a
        // flag that is true just for the retry, and the rationale as typed.
        Delivery action;
    };
    const Case cases[] = {
        {"uncertain retry", DeliveryKind::Assignment, DeliveryState::Uncertain, 3, "", true,
         {90, DeliveryState::Uncertain, std::nullopt, true, ""}},
        {"assignment without a reason", DeliveryKind::Assignment, DeliveryState::Queued, 3, "  ", false,
         {90, DeliveryState::Queued, 42, false, "  "}},
        {"assignment with a reason as typed", DeliveryKind::Assignment, DeliveryState::Queued, 3, " stale ", true,
         {90, DeliveryState::Queued, 42, false, " stale "}},
        {"message needs no reason", DeliveryKind::Message, DeliveryState::Queued, std::nullopt, "", true,
         {90, DeliveryState::Queued, std::nullopt, false, ""}},
        {"deleted task: no revision", DeliveryKind::Assignment, DeliveryState::Queued, 404, "gone", true,
         {90, DeliveryState::Queued, std::nullopt, false, "gone"}},
    };
    for (const Case& c : cases) {
        manager::Delivery d = delivery(c.kind, c.st);
        d.task_id = c.task;
        const DeliveryRow row = delivery_queue_row(d, 10, s, c.rationale);
        ASSERT_TRUE(row.button.has_value()) << c.name;
        EXPECT_EQ(row.button->label, c.st == DeliveryState::Uncertain ? kExplicitRetry : kRemoveQueued) << c.name;
        EXPECT_EQ(row.button->enabled, c.enabled) << c.name;
        // Hover text must be present exactly when the button is disabled, so the two fields have
        // to change together.
        EXPECT_EQ(row.button->disabled_hover.has_value(), !c.enabled) << c.name;
        // std::get throws if the variant holds another kind of action, so this checks the kind as
        // well as the values. The disabled case is compared too: its action is filled in even
        // though it cannot be pressed.
        EXPECT_EQ(std::get<Delivery>(row.button->action.value), c.action) << c.name;
    }
}

}  // namespace
}  // namespace vantoril::window
