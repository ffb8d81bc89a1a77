// One workspace's share of the manager records, and its export read back.

#include <gtest/gtest.h>

#include "json/record.h"
#include "json/writer.h"
#include "manager/manager_export.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;

// Workspace 1 (room 2) beside workspace 3 (room 4).
ManagerSnapshot two_workspaces() {
    ManagerSnapshot s = base_state();
    s.groups = {GroupRecord{2, 1, "Room"}, GroupRecord{4, 3, "Other"}};
    s.agents.push_back(testing::live_agent(20, 3, 4));
    s.managers.push_back(testing::room_manager(10));
    s.managers.push_back(testing::workspace_manager(20, 3));
    s.tasks.push_back(testing::valid_task(30, 3, 4));
    s.deliveries = {testing::queued_delivery(40), testing::queued_delivery(41, 3, 20)};
    s.templates = {WorkerTemplate{50, 3, 4, "t"}, WorkerTemplate{51, 1, 2, "u"}};
    s.handoffs.receipts = {HandoffReceipt{1, 1}, HandoffReceipt{30, 1}, HandoffReceipt{99, 1}};
    s.task_step_journals = {TaskStepJournal{30, 1, 20, 1}, TaskStepJournal{2, 1, 10, 1}};
    LaunchIntent into_room;
    into_room.id = 60;
    into_room.effect.value = CommandEffect::LaunchWorker{51, 2, "New", std::nullopt};
    LaunchIntent dispatch;
    dispatch.id = 61;
    dispatch.effect.value = CommandEffect::Dispatch{40};
    dispatch.agent_id = 10;
    s.launches = {into_room, dispatch};
    s.receipt_tombstones = {ReceiptTombstone{"n", "c", 20}, ReceiptTombstone{"n", "d", 9}, ReceiptTombstone{"n", "e", 77}};
    s.outcomes = {CommandOutcome{9, "d1"}, CommandOutcome{20, "d2"}, CommandOutcome{77, "d3"}};
    return s;
}

template <class T>
std::vector<std::uint64_t> ids(const std::vector<const T*>& refs, std::uint64_t T::*id) {
    std::vector<std::uint64_t> out;
    for (const T* r : refs) out.push_back(r->*id);
    return out;
}
using V = std::vector<std::uint64_t>;

TEST(WorkspaceExport, SelectionsFollowTheirOwners) {
    const ManagerSnapshot s = two_workspaces();
    EXPECT_EQ(ids(collect_workspace_tasks(s, 1), &ManagedTask::id), (V{1, 2}));
    EXPECT_EQ(ids(collect_workspace_agents(s, 1), &AgentRecord::id), (V{9, 10}));
    EXPECT_EQ(ids(collect_workspace_deliveries(s, 1), &Delivery::id), (V{40}));
    EXPECT_EQ(ids(collect_workspace_templates(s, 1), &WorkerTemplate::id), (V{51}));
    EXPECT_EQ(ids(collect_workspace_managers(s, 1), &ManagerRecord::agent_id), (V{9, 10}));
    EXPECT_EQ(ids(collect_workspace_handoffs(s, 1), &HandoffReceipt::task_id), (V{1}));
    EXPECT_EQ(ids(collect_workspace_handoffs(s, 3), &HandoffReceipt::task_id), (V{30}));
    EXPECT_EQ(ids(collect_workspace_task_step_journals(s, 1), &TaskStepJournal::task_id), (V{2}));
    EXPECT_EQ(ids(collect_workspace_launches(s, 1), &LaunchIntent::id), (V{60}));
    EXPECT_EQ(ids(collect_workspace_receipt_tombstones(s, 1), &ReceiptTombstone::actor_id), (V{9}));
    EXPECT_EQ(ids(collect_workspace_outcomes(s, 3), &CommandOutcome::manager_id), (V{20}));
    EXPECT_EQ(export_workspace_manager_records(s, 8), WorkspaceManagerExport{});
    EXPECT_EQ(json::write_to_text(export_workspace_manager_records(s, 8), json::TextForm::Compact),
              R"({"tasks":[],"agents":[],"deliveries":[],"templates":[],"roles":[],"handoffs":[],"steps":[],)"
              R"("launches":[],"outcomes":[]})");
}

TEST(WorkspaceExport, ReadsBack) {
    const WorkspaceManagerExport exported = export_workspace_manager_records(two_workspaces(), 1);
    ASSERT_EQ(exported.roles.size(), 2u);
    const std::string text = json::write_to_text(exported, json::TextForm::Pretty);
    auto read = json::read_from_text<WorkspaceManagerExport>(text);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), exported);
}

}  // namespace
}  // namespace vantoril::manager
