// One workspace's share of the manager records.
#include <gtest/gtest.h>

#include "manager/manager_export.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::live_agent;
using testing::room_manager;
using testing::valid_task;
using testing::workspace_manager;

template <class Record>
std::vector<std::uint64_t> ids(const std::vector<const Record*>& records, std::uint64_t Record::*id) {
    std::vector<std::uint64_t> out;
    for (const Record* r : records) out.push_back(r->*id);
    return out;
}

TEST(ManagerExport, RecordsBelongByTheirOwnWorkspaceOrThroughTheRecordTheyName) {
    ManagerSnapshot s;
    s.agents = {live_agent(9, 1), live_agent(10, 2), live_agent(11, 1)};
    s.groups = {GroupRecord{2, 1, "Build"}, GroupRecord{3, 2, "Other"}};
    s.managers = {room_manager(11, 1, 2), workspace_manager(10, 2), workspace_manager(9, 1)};
    s.tasks = {valid_task(1), valid_task(2)};
    s.tasks[1].workspace_id = 2;
    for (std::uint64_t task : {2, 1, 77}) {
        HandoffReceipt h;
        h.task_id = task;
        s.handoffs.receipts.push_back(h);
        TaskStepJournal j;
        j.task_id = task;
        s.task_step_journals.push_back(j);
    }
    auto launch = [&](std::uint64_t id, CommandEffect effect) {
        LaunchIntent l;
        l.id = id;
        l.effect = std::move(effect);
        l.agent_id = 9;
        s.launches.push_back(l);
    };
    launch(1, {DispatchEffect{9}});
    launch(2, {LaunchWorkerEffect{7, 2, "W", std::nullopt}});
    launch(3, {LaunchWorkerEffect{7, 3, "W", std::nullopt}});
    launch(4, {NeedsAttentionEffect{9, "m"}});
    for (std::uint64_t actor : {11, 10, 42, 9}) {
        ReceiptTombstone t;
        t.actor_id = actor;
        s.receipt_tombstones.push_back(t);
        CommandOutcome c;
        c.manager_id = actor;
        s.outcomes.push_back(c);
    }

    // A room role is selected with the workspace role, in list order.
    EXPECT_EQ(ids(collect_workspace_managers(s, 1), &ManagerRecord::agent_id), (std::vector<std::uint64_t>{11, 9}));
    EXPECT_EQ(ids(collect_workspace_agents(s, 1), &AgentRecord::id), (std::vector<std::uint64_t>{9, 11}));
    EXPECT_EQ(ids(collect_workspace_tasks(s, 2), &ManagedTask::id), (std::vector<std::uint64_t>{2}));
    // Through their task; a removed task's records belong nowhere.
    EXPECT_EQ(ids(collect_workspace_handoffs(s, 1), &HandoffReceipt::task_id), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(ids(collect_workspace_task_step_journals(s, 2), &TaskStepJournal::task_id),
              (std::vector<std::uint64_t>{2}));
    // Worker launches into a room of the workspace only, whoever they started.
    EXPECT_EQ(ids(collect_workspace_launches(s, 1), &LaunchIntent::id), (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(ids(collect_workspace_launches(s, 2), &LaunchIntent::id), (std::vector<std::uint64_t>{3}));
    // Through their agent, oldest first; a removed agent's belong nowhere.
    EXPECT_EQ(ids(collect_workspace_receipt_tombstones(s, 1), &ReceiptTombstone::actor_id),
              (std::vector<std::uint64_t>{11, 9}));
    EXPECT_EQ(ids(collect_workspace_outcomes(s, 2), &CommandOutcome::manager_id), (std::vector<std::uint64_t>{10}));

    // A workspace without records gives empty selections.
    EXPECT_TRUE(collect_workspace_tasks(s, 8).empty());
    EXPECT_TRUE(collect_workspace_agents(s, 8).empty());
    EXPECT_TRUE(collect_workspace_deliveries(s, 8).empty());
    EXPECT_TRUE(collect_workspace_templates(s, 8).empty());
    EXPECT_TRUE(collect_workspace_managers(s, 8).empty());
    EXPECT_TRUE(collect_workspace_launches(s, 8).empty());
    EXPECT_TRUE(collect_workspace_handoffs(s, 8).empty());
    EXPECT_TRUE(collect_workspace_task_step_journals(s, 8).empty());
    EXPECT_TRUE(collect_workspace_receipt_tombstones(s, 8).empty());
    EXPECT_TRUE(collect_workspace_outcomes(s, 8).empty());
}

TEST(ManagerExport, RoomsReceiptsEventsTemplatesAndRecentOutcomes) {
    ManagerSnapshot s;
    s.agents = {live_agent(9, 1), live_agent(10, 2), live_agent(11, 1)};
    s.groups = {GroupRecord{2, 1, "Build"}, GroupRecord{3, 2, "Other"}, GroupRecord{4, 1, "Test"}};
    for (std::uint64_t actor : {11, 10, 42, 9}) {
        ToolReceipt r;
        r.actor_id = actor;
        s.receipts.push_back(r);
        s.receipt_namespaces.push_back({"ns" + std::to_string(actor), actor, false, ""});
        PendingManagerEvent e;
        e.id = actor + 100;
        e.manager_id = actor;
        s.pending_events.push_back(e);
    }
    for (std::uint64_t id : {5, 6, 7}) {
        WorkerTemplate t;
        t.id = id;
        s.templates.push_back(t);
    }

    EXPECT_EQ(ids(collect_workspace_rooms(s, 1), &GroupRecord::id), (std::vector<std::uint64_t>{2, 4}));
    // Plans by their workspace, in stored order.
    for (auto [workspace, name] : {std::pair{1u, "b"}, {2u, "c"}, {1u, "a"}}) {
        PlanMetadata plan;
        plan.workspace_id = workspace;
        plan.name = name;
        s.plans.plans.push_back(plan);
    }
    std::vector<std::string> plan_names;
    for (const PlanMetadata* plan : collect_workspace_plans(s.plans, 1)) plan_names.push_back(plan->name);
    EXPECT_EQ(plan_names, (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(collect_workspace_plans(s.plans, 8).empty());
    // A room scope's groups are those of its whole workspace.
    ManagerScope room_scope;
    room_scope.value = GroupScope{2, 3};
    EXPECT_EQ(ids(collect_entries_with_owner_key(s, room_scope), &GroupRecord::id), (std::vector<std::uint64_t>{3}));
    // Through the agents of the workspace, in stored order; an unknown actor belongs nowhere.
    EXPECT_EQ(ids(collect_agent_tool_receipts(s, 1), &ToolReceipt::actor_id), (std::vector<std::uint64_t>{11, 9}));
    EXPECT_EQ(ids(collect_agent_receipt_namespaces(s, 1), &ReceiptNamespace::actor_id),
              (std::vector<std::uint64_t>{11, 9}));
    EXPECT_EQ(ids(collect_agent_events(s, 2), &PendingManagerEvent::id), (std::vector<std::uint64_t>{110}));
    EXPECT_TRUE(collect_agent_tool_receipts(s, 8).empty());
    // Listed templates in stored order, whatever the list's order; unknown ids add nothing.
    const std::vector<std::uint64_t> listed{7, 99, 5};
    EXPECT_EQ(ids(collect_entries_with_listed_keys(s, listed), &WorkerTemplate::id), (std::vector<std::uint64_t>{5, 7}));
    EXPECT_TRUE(collect_entries_with_listed_keys(s, {}).empty());

    // Newest first, at most the limit: 20 of the manager's give the newest 16.
    for (std::uint64_t i = 0; i < 20; ++i) {
        CommandOutcome mine;
        mine.manager_id = 9;
        mine.command_id = std::to_string(i);
        s.outcomes.push_back(mine);
        CommandOutcome other;
        other.manager_id = 10;
        s.outcomes.push_back(other);
    }
    const auto recent = collect_recent_entries_of_owner(s, 9, 16);
    ASSERT_EQ(recent.size(), 16u);
    EXPECT_EQ(recent.front()->command_id, "19");
    EXPECT_EQ(recent.back()->command_id, "4");
    EXPECT_TRUE(collect_recent_entries_of_owner(s, 9, 0).empty());
    EXPECT_TRUE(collect_recent_entries_of_owner(s, 42, 16).empty());
}

// Listed agents in record order, whatever the list's order or the record's
// workspace and state; unknown and repeated ids add nothing.
TEST(ManagerExport, AgentsWithListedKeys) {
    ManagerSnapshot s;
    s.agents = {live_agent(9, 1), live_agent(10, 2), live_agent(11, 1), live_agent(12, 1)};
    s.agents[2].active = false;
    using Ids = std::vector<std::uint64_t>;
    const struct {
        const char* name;
        Ids listed;
        Ids want;
    } cases[] = {
        {"empty list", {}, {}},
        {"list order is not kept", {12, 9}, {9, 12}},
        {"another workspace and an inactive record count", {11, 10}, {10, 11}},
        {"unknown ids add nothing", {99, 0, 12}, {12}},
        {"a repeated id gives one record", {9, 9, 9}, {9}},
        {"all listed", {12, 11, 10, 9}, {9, 10, 11, 12}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(collect_agents_with_keys(s, c.listed), &AgentRecord::id), c.want) << c.name;
    // References into the state, not copies.
    EXPECT_EQ(collect_agents_with_keys(s, Ids{11}), (std::vector<const AgentRecord*>{&s.agents[2]}));
    EXPECT_TRUE(collect_agents_with_keys(ManagerSnapshot{}, Ids{9}).empty());
}

// A workspace manager covers a room only while its agent is active with a
// session; a room manager covers its own room whatever its agent's state.
TEST(ManagerExport, ManagersCoveringARoom) {
    ManagerSnapshot s;
    s.agents = {live_agent(9, 1), live_agent(10, 1), live_agent(11, 1), live_agent(12, 1)};
    for (AgentRecord& a : s.agents) a.session_id = "session";
    s.agents[1].session_id.reset();
    s.agents[2].active = false;
    s.agents[3].active = false;
    s.managers = {workspace_manager(9, 1), workspace_manager(10, 1), workspace_manager(11, 1),
                  room_manager(12, 1, 2), room_manager(9, 1, 3), workspace_manager(9, 2)};
    std::vector<std::uint64_t> covering;
    for (const ManagerRecord* m : collect_managers_covering_room(s, 1, 2)) covering.push_back(m->agent_id);
    EXPECT_EQ(covering, (std::vector<std::uint64_t>{9, 12}));
    // Agent 9 lives in workspace 1: its role in workspace 2 covers nothing there.
    EXPECT_TRUE(collect_managers_covering_room(s, 2, 5).empty());
}

TEST(ManagerExport, RoleRevisionsAndWorkspaceManagerAgents) {
    ManagerSnapshot s;
    s.managers = {workspace_manager(9, 1), room_manager(11, 1, 2), workspace_manager(10, 2), workspace_manager(12, 1)};
    s.managers[0].role_revision = 3;
    s.managers[1].role_revision = 5;
    using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_EQ(collect_manager_role_revisions_in_workspace(s, 1), (Pairs{{9, 3}, {11, 5}, {12, 0}}));
    // A room manager is no workspace manager.
    EXPECT_EQ(collect_workspace_manager_agent_ids(s, 1), (std::vector<std::uint64_t>{9, 12}));
    EXPECT_TRUE(collect_workspace_manager_agent_ids(s, 3).empty());
}

}  // namespace
}  // namespace vantoril::manager
