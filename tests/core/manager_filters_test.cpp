/*
 * Checks the filters that turn a manager snapshot, or the stored workspaces, into the short lists
 * a window shows. Each filter reads its input and returns a new value, so the tests build small
 * inputs by hand and compare whole results. Much of the weight lies on text that must match
 * exactly, such as an instruction's prefix or the task number in a help request, and on entries
 * that have to be left out.
 */
#include <gtest/gtest.h>

#include "core/manager_filters.h"

namespace vantoril::window {
namespace {

using manager::AgentPhase;
using manager::AgentRecord;
using manager::ManagerRecord;
using manager::ManagerSnapshot;

// The title is derived from the id, so an expected summary shows which task it came from. Fields
// without a parameter keep their defaults; the summaries below rely on a revision of 0 where the
// test sets none.
manager::ManagedTask task(std::uint64_t id, std::uint64_t workspace, ManagedTaskState state,
                          std::vector<std::uint64_t> dependencies = {}) {
    manager::ManagedTask t;
    t.id = id;
    t.workspace_id = workspace;
    t.state = state;
    t.title = "Task " + std::to_string(id);
    t.dependencies = std::move(dependencies);
    return t;
}

// The prefix includes the blank after the colon and is compared with case, from the first
// character. What follows is taken unchanged: a second blank belongs to the text, and an empty
// text is still an item, unlike a missing prefix.
TEST(ManagerFilters, UserInstructionItemNeedsTheWholePrefix) {
    const struct {
        std::string summary;
        std::optional<UserInstructionItem> item;
    } cases[] = {
        {"User instruction: ship it", UserInstructionItem{"event-5", "ship it"}},
        {"User instruction: ", UserInstructionItem{"event-5", ""}},
        {"User instruction:  two blanks", UserInstructionItem{"event-5", " two blanks"}},
        {"User instruction:", std::nullopt},
        {"user instruction: ship", std::nullopt},
        {" User instruction: ship", std::nullopt},
        {"Worker report", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        manager::PendingManagerEvent e;
        e.id = 5;
        e.summary = c.summary;
        // The item's key is "event-" followed by the event's id, here 5.
        EXPECT_EQ(user_instruction_item(e), c.item) << c.summary;
    }
}

// The carried events of one control delivery, oldest first across the queue;
// an event of another delivery, of none, or without an instruction is skipped.
TEST(ManagerFilters, EventsOfAControlDelivery) {
    ManagerSnapshot s;
    // An event counts as acknowledged here exactly when a control delivery carries it, so both
    // fields are set from the one argument.
    auto event = [&](std::uint64_t id, std::optional<std::uint64_t> control, std::string summary) {
        manager::PendingManagerEvent e;
        e.id = id;
        e.manager_id = 9;
        e.acknowledged = control.has_value();
        e.control_delivery_id = control;
        e.summary = std::move(summary);
        s.pending_events.push_back(e);
    };
    event(1, 40, "User instruction: first");
    event(2, 41, "User instruction: other delivery");
    event(3, std::nullopt, "User instruction: not carried yet");
    event(4, 40, "Task 7 changed state");
    event(5, 40, "User instruction: ");
    // Zero is a delivery id like the others. It must not be confused with event 3, which has no
    // delivery at all, so the filter has to compare the optional and not a value that falls back
    // to 0.
    event(6, 0, "User instruction: delivery zero");
    event(7, 40, "User instruction: last");
    using Items = std::vector<UserInstructionItem>;
    const struct {
        std::uint64_t delivery;
        Items want;
    } cases[] = {
        {40, {{"event-1", "first"}, {"event-5", ""}, {"event-7", "last"}}},
        {41, {{"event-2", "other delivery"}}},
        {0, {{"event-6", "delivery zero"}}},
        {42, {}},
    };
    // Delivery 40 carries events 1, 4, 5 and 7. Event 4 lacks the prefix and drops out, while
    // event 5 stays with an empty text.
    for (const auto& c : cases) EXPECT_EQ(collect_events_of_control_delivery(s, c.delivery), c.want) << c.delivery;
    EXPECT_TRUE(collect_events_of_control_delivery(ManagerSnapshot{}, 40).empty());
}

TEST(ManagerFilters, TaskSummaries) {
    using S = ManagedTaskState;
    std::vector<manager::ManagedTask> tasks = {task(1, 7, S::AwaitingReview), task(2, 8, S::Done),
                                               task(3, 7, S::Done), task(4, 7, S::Done)};
    // A result alone does not count as submitted: task 1's came from its assignee and sets the
    // flag, task 3's was harvested from a session and does not. The accepted flag follows the
    // verdict in the last review, so task 3 has it and task 4, reviewed with false, does not,
    // although both are Done.
    tasks[0].result = manager::TaskResult{};
    tasks[0].result->provenance.value = manager::AssigneeSubmitted{5, 1};
    tasks[2].result = manager::TaskResult{};
    tasks[2].result->provenance.value = manager::SessionHarvested{5, 1, 9};
    tasks[2].last_review = manager::ReviewRecord{std::nullopt, true, "", 1};
    tasks[3].last_review = manager::ReviewRecord{std::nullopt, false, "", 1};
    tasks[0].revision = 6;
    // Task 2 belongs to workspace 8 and is left out; the others keep the order of the task list.
    auto summaries = summarize_workspace_tasks(tasks, 7);
    ASSERT_EQ(summaries.size(), 3u);
    EXPECT_EQ(summaries[0], (TaskSummary{"Task 1", 1, 6, S::AwaitingReview, true, false}));
    EXPECT_EQ(summaries[1], (TaskSummary{"Task 3", 3, 0, S::Done, false, true}));
    EXPECT_EQ(summaries[2], (TaskSummary{"Task 4", 4, 0, S::Done, false, false}));
}

TEST(ManagerFilters, RequestHelpEventsThatNameATaskOfTheWorkspace) {
    ManagerSnapshot state;
    manager::ManagedTask twelve;
    twelve.id = 12;
    twelve.workspace_id = 10;
    manager::ManagedTask elsewhere;
    elsewhere.id = 13;
    elsewhere.workspace_id = 20;
    state.tasks = {twelve, elsewhere};
    struct Case {
        std::string action, detail;
        bool kept;
    };
    // The detail must start with "Task ", then a number that ends at a colon or at the end of the
    // text. The number must also fit 64 bits: 99999999999999999999 is above the maximum of
    // 18446744073709551615, and it has to be refused, not wrapped to some other id.
    const Case cases[] = {
        {"request_help", "Task 12: the crane is stuck", true},
        {"request_help", "Task 12", true},
        {"request_help", "Task +12: a plus sign before the number", true},
        {"request_help", "Task 13: a task of another workspace", false},
        {"request_help", "Task 14: no such task", false},
        {"request_help", "Task 12a: a letter after the number", false},
        {"request_help", "Task : an empty number", false},
        {"request_help", "Task -12: a negative number", false},
        {"request_help", "Task 12 : a space before the colon", false},
        {"request_help", "Task 99999999999999999999: beyond 64 bits", false},
        {"request_help", "Task ", false},
        {"request_help", "Task", false},
        {"request_help", "task 12: lower case", false},
        {"request_help ", "Task 12", false},
        {"send_message", "Task 12: another kind", false},
    };
    for (const Case& c : cases) {
        manager::AuditRecord event;
        event.action = c.action;
        event.detail = c.detail;
        // Three conditions must hold together: the action matches exactly, the detail yields a
        // number, and that number is a task of workspace 10. Task 13 exists but lies in workspace
        // 20, so it fails the last one.
        EXPECT_EQ(is_request_help_for_known_task(state, 10, event), c.kept) << c.action << " / " << c.detail;
    }
}

// Rooms in the order of the ids, only as many as both lists hold.
TEST(ManagerFilters, EveryRoomOfEveryWorkspace) {
    // Names and ids are parallel lists that may differ in length. Workspace 4 has two names and
    // one id, so only "Only" with id 5 comes out; workspace 6 has an id and no name, so it adds
    // nothing. Reading up to the longer list would run past the end of the shorter.
    std::vector<storage::Workspace> workspaces(3);
    workspaces[0].id = storage::WorkspaceId{1};
    workspaces[0].groups = {"North", "South"};
    workspaces[0].group_ids = {storage::GroupId{2}, storage::GroupId{3}};
    workspaces[1].id = storage::WorkspaceId{4};
    workspaces[1].groups = {"Only", "Nameless id missing"};
    workspaces[1].group_ids = {storage::GroupId{5}};
    workspaces[2].id = storage::WorkspaceId{6};
    workspaces[2].group_ids = {storage::GroupId{7}};
    EXPECT_EQ(list_all_workspace_rooms(workspaces),
              (std::vector<WorkspaceRoom>{{"North", 2, 1}, {"South", 3, 1}, {"Only", 5, 4}}));
    EXPECT_TRUE(list_all_workspace_rooms({}).empty());
}

}  // namespace
}  // namespace vantoril::window
