#include <gtest/gtest.h>

#include "core/manager_filters.h"

namespace vantoril::window {
namespace {

using manager::AgentPhase;
using manager::AgentRecord;
using manager::ManagerRecord;
using manager::ManagerSnapshot;

AgentRecord agent(std::uint64_t id, std::uint64_t workspace, std::uint64_t room, AgentPhase phase,
                  bool active = true, std::optional<std::string> session = "s", std::string name = "Worker") {
    AgentRecord a;
    a.id = id;
    a.workspace_id = workspace;
    a.group_id = room;
    a.display_name = std::move(name);
    a.active = active;
    a.session_id = std::move(session);
    a.status.phase = phase;
    return a;
}

ManagerRecord workspace_manager(std::uint64_t agent_id, std::uint64_t workspace, std::uint64_t revision = 1) {
    ManagerRecord m;
    m.agent_id = agent_id;
    m.scope.value = manager::WorkspaceScope{workspace};
    m.role_revision = revision;
    return m;
}

ManagerRecord room_manager(std::uint64_t agent_id, std::uint64_t workspace, std::uint64_t room) {
    ManagerRecord m;
    m.agent_id = agent_id;
    m.scope.value = manager::GroupScope{workspace, room};
    m.role_revision = 2;
    return m;
}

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

TEST(ManagerFilters, AvailabilityFollowsThePhase) {
    const std::pair<AgentPhase, bool> rows[] = {
        {AgentPhase::Starting, true}, {AgentPhase::Ready, true},   {AgentPhase::Queued, true},
        {AgentPhase::Busy, true},     {AgentPhase::Paused, true},  {AgentPhase::Stopped, false},
        {AgentPhase::SessionLost, false},
    };
    for (auto [phase, want] : rows) {
        EXPECT_EQ(agent_record_available(agent(1, 1, 1, phase, true)), want);
        EXPECT_EQ(agent_record_available(agent(1, 1, 1, phase, false)), want);
    }
}

TEST(ManagerFilters, ManagersCoveringARoom) {
    ManagerSnapshot s;
    s.agents = {agent(1, 7, 10, AgentPhase::Ready, true, "s1"), agent(2, 7, 10, AgentPhase::Ready, false, "s2"),
                agent(3, 7, 10, AgentPhase::Ready, true, std::nullopt), agent(4, 8, 10, AgentPhase::Ready),
                agent(5, 7, 11, AgentPhase::Stopped, false, std::nullopt)};
    s.managers = {workspace_manager(1, 7),  // active with a session
                  workspace_manager(2, 7),  // inactive
                  workspace_manager(3, 7),  // no session
                  workspace_manager(4, 7),  // its agent lives in another workspace
                  room_manager(5, 7, 10),   // the room's own, whatever its agent's state
                  room_manager(1, 7, 11)};  // another room
    auto covering = collect_managers_covering_room(s, 7, 10);
    ASSERT_EQ(covering.size(), 2u);
    EXPECT_EQ(covering[0], &s.managers[0]);
    EXPECT_EQ(covering[1], &s.managers[4]);
    EXPECT_TRUE(collect_managers_covering_room(s, 9, 10).empty());
}

TEST(ManagerFilters, WorkspaceRolesAndRecords) {
    ManagerSnapshot s;
    s.agents = {agent(1, 7, 10, AgentPhase::Ready), agent(2, 8, 10, AgentPhase::Ready),
                agent(3, 7, 11, AgentPhase::Busy)};
    s.managers = {workspace_manager(1, 7, 4), room_manager(3, 7, 11), workspace_manager(2, 8, 9)};
    s.groups = {{10, 7, "Build"}, {11, 8, "Review"}, {12, 7, "Research"}};
    storage::Workspace w;
    w.id = 7;
    EXPECT_EQ(collect_workspace_manager_agent_ids(s, w), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(collect_manager_role_revisions_in_workspace(s, w),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 4}, {3, 2}}));
    auto records = clone_agent_records_for_workspace(s, w);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].id, 3u);
    auto rooms = collect_workspace_rooms(s, 7);
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(rooms[1]->display_name, "Research");
    EXPECT_EQ(collect_rooms_of_scope(s, s.managers[1].scope).size(), 2u);
    EXPECT_EQ(collect_rooms_of_scope(s, s.managers[2].scope).size(), 1u);
}

TEST(ManagerFilters, EntriesThroughTheAgentsOfAWorkspace) {
    ManagerSnapshot s;
    s.agents = {agent(1, 7, 10, AgentPhase::Ready), agent(2, 8, 10, AgentPhase::Ready)};
    s.receipts.resize(3);
    s.receipts[0].actor_id = 2;
    s.receipts[1].actor_id = 1;
    s.receipts[2].actor_id = 99;
    s.receipt_namespaces.resize(2);
    s.receipt_namespaces[0].actor_id = 1;
    s.receipt_namespaces[1].actor_id = 2;
    s.pending_events.resize(2);
    s.pending_events[0].manager_id = 1;
    s.pending_events[1].manager_id = 1;
    s.pending_events[1].control_delivery_id = 40;
    EXPECT_EQ(collect_agent_tool_receipts(s, 7), (std::vector<const manager::ToolReceipt*>{&s.receipts[1]}));
    EXPECT_EQ(collect_agent_receipt_namespaces(s, 8),
              (std::vector<const manager::ReceiptNamespace*>{&s.receipt_namespaces[1]}));
    EXPECT_EQ(collect_agent_events(s, 7).size(), 2u);
    EXPECT_TRUE(collect_agent_events(s, 8).empty());
    EXPECT_EQ(collect_events_of_control_delivery(s, 40),
              (std::vector<const manager::PendingManagerEvent*>{&s.pending_events[1]}));
    EXPECT_TRUE(collect_events_of_control_delivery(s, 41).empty());
}

TEST(ManagerFilters, IdentitiesAndNames) {
    ManagerSnapshot s;
    s.agents = {agent(1, 7, 10, AgentPhase::Ready, true, "s", "Ada"), agent(2, 7, 11, AgentPhase::Paused, true, "s", "Ada"),
                agent(3, 7, 10, AgentPhase::Stopped, true, "s", "Ada"), agent(4, 8, 10, AgentPhase::Ready, true, "s", "Ada"),
                agent(5, 7, 10, AgentPhase::Ready, true, "s", "ada")};
    s.templates.resize(3);
    s.templates[0].id = 30;
    s.templates[1].id = 31;
    s.templates[2].id = 32;
    const std::uint64_t wanted[] = {32, 30, 5};
    auto templates = collect_templates_with_ids(s, wanted);
    ASSERT_EQ(templates.size(), 2u);
    EXPECT_EQ(templates[0]->id, 30u);  // stored order, not list order
    EXPECT_EQ(collect_agents_with_ids(s, wanted).size(), 1u);

    EXPECT_EQ(find_live_agent_ids_by_name(s, 7, "Ada", std::nullopt), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(find_live_agent_ids_by_name(s, 7, "Ada", 11), (std::vector<std::uint64_t>{2}));
    EXPECT_TRUE(find_live_agent_ids_by_name(s, 7, "ADA", std::nullopt).empty());

    const std::uint64_t peers[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(collect_listed_peer_agent_ids(s, 1, 7, peers), (std::vector<std::uint64_t>{2, 5}));
}

TEST(ManagerFilters, RecentOutcomesNewestFirst) {
    ManagerSnapshot s;
    for (std::uint64_t i = 0; i < 25; ++i) {
        manager::CommandOutcome o;
        o.manager_id = i % 5 == 4 ? 2 : 1;  // 20 of manager 1
        o.command_id = std::to_string(i);
        s.outcomes.push_back(o);
    }
    auto recent = collect_recent_outcomes_of_manager(s, 1, 16);
    ASSERT_EQ(recent.size(), 16u);
    EXPECT_EQ(recent.front()->command_id, "23");
    EXPECT_EQ(recent.back()->command_id, "5");
    EXPECT_TRUE(collect_recent_outcomes_of_manager(s, 1, 0).empty());
    EXPECT_EQ(collect_recent_outcomes_of_manager(s, 2, 16).size(), 5u);
}

TEST(ManagerFilters, OpenDependentsNeverIncludeTheTaskItself) {
    using S = ManagedTaskState;
    std::vector<manager::ManagedTask> tasks = {
        task(1, 7, S::Running, {2}),  // 1 and 2 depend on each other
        task(2, 7, S::Todo, {1}),     task(3, 7, S::Queued, {2}),  task(4, 7, S::Done, {1}),
        task(5, 8, S::Todo, {1}),     task(6, 7, S::Failed, {3}),  task(7, 7, S::Blocked, {6}),
        task(8, 7, S::Todo, {}),
    };
    auto dependents = collect_dependent_task_ids(tasks, 1);
    EXPECT_EQ(dependents, (std::set<std::uint64_t>{1, 2, 3, 4, 5, 6, 7}));
    std::vector<std::uint64_t> open;
    for (const auto* t : collect_open_tasks_in_set(tasks, 7, dependents, 1)) open.push_back(t->id);
    EXPECT_EQ(open, (std::vector<std::uint64_t>{2, 3, 7}));
}

TEST(ManagerFilters, BoardColumns) {
    using S = ManagedTaskState;
    const std::pair<S, BoardColumn> rows[] = {
        {S::Running, BoardColumn::ActiveWork},          {S::Cancelling, BoardColumn::ActiveWork},
        {S::Uncertain, BoardColumn::ActiveWork},        {S::Queued, BoardColumn::StartedNotDone},
        {S::AwaitingReview, BoardColumn::StartedNotDone}, {S::ChangesRequested, BoardColumn::StartedNotDone},
        {S::Todo, BoardColumn::EverythingElse},         {S::Done, BoardColumn::EverythingElse},
        {S::Blocked, BoardColumn::EverythingElse},      {S::Failed, BoardColumn::EverythingElse},
        {S::Cancelled, BoardColumn::EverythingElse},
    };
    for (auto [state, column] : rows) EXPECT_EQ(task_board_column(state), column);
    EXPECT_EQ(board_column_title(BoardColumn::StartedNotDone), "Started, not done");

    std::vector<manager::ManagedTask> tasks = {task(1, 7, S::Running), task(2, 7, S::Todo), task(3, 7, S::Queued),
                                               task(4, 7, S::Uncertain)};
    const std::size_t positions[] = {3, 1, 0};
    EXPECT_EQ(collect_task_indices_in_column(positions, tasks, BoardColumn::ActiveWork),
              (std::vector<std::size_t>{3, 0}));
    EXPECT_TRUE(collect_task_indices_in_column(positions, tasks, BoardColumn::StartedNotDone).empty());
}

TEST(ManagerFilters, TaskSummariesAndRooms) {
    using S = ManagedTaskState;
    std::vector<manager::ManagedTask> tasks = {task(1, 7, S::AwaitingReview), task(2, 8, S::Done),
                                               task(3, 7, S::Done), task(4, 7, S::Done)};
    tasks[0].result = manager::TaskResult{};
    tasks[0].result->provenance.value = manager::AssigneeSubmitted{5, 1};
    tasks[2].result = manager::TaskResult{};
    tasks[2].result->provenance.value = manager::SessionHarvested{5, 1, 9};
    tasks[2].last_review = manager::ReviewRecord{0, true, "", 1};
    tasks[3].last_review = manager::ReviewRecord{0, false, "", 1};
    tasks[0].revision = 6;
    auto summaries = summarize_workspace_tasks(tasks, 7);
    ASSERT_EQ(summaries.size(), 3u);
    EXPECT_EQ(summaries[0], (TaskSummary{"Task 1", 1, 6, S::AwaitingReview, true, false}));
    EXPECT_EQ(summaries[1], (TaskSummary{"Task 3", 3, 0, S::Done, false, true}));
    EXPECT_EQ(summaries[2], (TaskSummary{"Task 4", 4, 0, S::Done, false, false}));

    std::vector<storage::Workspace> workspaces(2);
    workspaces[0].id = 7;
    workspaces[0].groups = {"Build", "Review", "Extra"};
    workspaces[0].group_ids = {10, 11};
    workspaces[1].id = 8;
    workspaces[1].groups = {"Solo"};
    workspaces[1].group_ids = {20, 21};
    EXPECT_EQ(list_all_workspace_rooms(workspaces),
              (std::vector<WorkspaceRoom>{{"Build", 10, 7}, {"Review", 11, 7}, {"Solo", 20, 8}}));
}

manager::PlanLink link(std::string name, manager::PlanLinkRequirement requirement, manager::PlanLinkRole role) {
    manager::PlanLink l;
    l.name = std::move(name);
    l.requirement = requirement;
    l.role = role;
    l.pinned_content_revision = "abc";
    l.pinned_metadata_revision = 3;
    l.linked_at = 100;
    return l;
}

TEST(ManagerFilters, PlanLinksAndWaivers) {
    using S = ManagedTaskState;
    using Req = manager::PlanLinkRequirement;
    using Role = manager::PlanLinkRole;
    std::vector<manager::ManagedTask> tasks = {task(1, 7, S::Running), task(2, 7, S::Done), task(3, 8, S::Todo)};
    tasks[0].plan_links = {link("alpha", Req::Required, Role::Deliverable), link("beta", Req::Required, Role::Evidence),
                           link("alpha", Req::Supporting, Role::Evidence)};
    tasks[1].plan_links = {link("alpha", Req::Required, Role::ImplementationSpec)};
    tasks[2].plan_links = {link("alpha", Req::Required, Role::Evidence)};

    auto rows = collect_plan_link_rows(tasks, 7, "alpha");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (PlanLinkRow{"Task 1", 1, S::Running, "alpha", "abc", 3, 100, Req::Required, Role::Deliverable}));
    EXPECT_EQ(rows[2].task_id, 2u);

    auto waivers = build_plan_completion_waivers(tasks, "alpha", "  \tout of scope \n");
    ASSERT_EQ(waivers.size(), 2u);  // not the done task, not the supporting link
    EXPECT_EQ(waivers[0].task_id, 1u);
    EXPECT_EQ(waivers[0].role, Role::Deliverable);
    EXPECT_EQ(waivers[0].reason, "out of scope");
    EXPECT_EQ(waivers[0].actor, "");
    EXPECT_EQ(waivers[0].recorded_at, 0u);
    EXPECT_EQ(waivers[1].task_id, 3u);  // any workspace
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
        EXPECT_EQ(is_request_help_for_known_task(state, 10, event), c.kept) << c.action << " / " << c.detail;
    }
}

}  // namespace
}  // namespace vantoril::window
