// The task board's orphan field-move plan rows: which orphans a workspace
// lists, what a row says, when "Re-link" is offered, and where a click goes.
#include "features/tasks/orphan_plan_rows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "features/tasks/remote_task_board.h"
#include "features/tasks/task_board_model.h"

namespace vantoril::window {
namespace {

using manager::FieldMoveOrphan;

// Every orphan built here carries the same plan revision text, which the viewer's board test
// expects to find unchanged in the queued action.
FieldMoveOrphan orphan(std::uint64_t workspace, std::string name, std::uint64_t task, std::uint64_t revision,
                       manager::TaskField field = manager::TaskField::Description) {
    FieldMoveOrphan o;
    o.workspace_id = workspace;
    o.name = std::move(name);
    o.task_id = task;
    o.task_revision = revision;
    o.field = field;
    o.plan_revision = "00112233aabbccdd";
    return o;
}

manager::ManagedTask task(std::uint64_t id, std::uint64_t workspace, std::uint64_t revision) {
    manager::ManagedTask t;
    t.id = id;
    t.workspace_id = workspace;
    t.revision = revision;
    return t;
}

TEST(OrphanPlanRows, AWorkspaceListsItsOwnOrphansInListOrder) {
    // Task 42 appears under workspace 20 as well, so a filter that went by task id instead of
    // workspace id would return four rows for workspace 10.
    const std::vector<FieldMoveOrphan> orphans{orphan(10, "release", 42, 7), orphan(20, "elsewhere", 42, 7),
                                               orphan(10, "release-criteria", 42, 7),
                                               orphan(10, "notes", 5, 1)};
    // The result holds pointers into `orphans`, so that vector must outlive the rows and must not
    // grow while they are in use.
    const auto listed = workspace_orphan_plans(orphans, 10);
    ASSERT_EQ(listed.size(), 3u);
    // Two orphans of the same task are two rows.
    EXPECT_EQ(listed[0]->name, "release");
    EXPECT_EQ(listed[1]->name, "release-criteria");
    EXPECT_EQ(listed[2]->name, "notes");
    EXPECT_TRUE(workspace_orphan_plans(orphans, 30).empty());
}

TEST(OrphanPlanRows, TheLabelNamesThePlanTheTaskAndTheField) {
    EXPECT_EQ(orphan_plan_label(orphan(10, "release", 42, 7)),
              "Orphan field-move plan release for task 42 (Description)");
    // 18446744073709551615 is the largest unsigned 64-bit value; a label that went through a
    // signed type would print -1 here.
    EXPECT_EQ(orphan_plan_label(orphan(10, "checks", 18446744073709551615u, 7, manager::TaskField::AcceptanceCriteria)),
              "Orphan field-move plan checks for task 18446744073709551615 (AcceptanceCriteria)");
}

TEST(OrphanPlanRows, RelinkIsOfferedOnlyWhileTheTaskIsAtTheMovesRevision) {
    const std::vector<manager::ManagedTask> tasks{task(5, 10, 3), task(42, 10, 7)};
    // The index maps a task id to its position in `tasks`, here 5 to 0 and 42 to 1, and is valid
    // for this list alone.
    const RecordIndex index = index_tasks(tasks);
    struct Case {
        FieldMoveOrphan o;
        bool offered;
        const char* what;
    };
    // The revisions must be equal. Against task 42 at revision 7, both 6 and 8 are turned down, so
    // neither an older nor a newer number passes.
    const Case cases[] = {
        {orphan(10, "release", 42, 7), true, "the task is where the move began"},
        {orphan(10, "release", 42, 6), false, "the task's revision moved on"},
        {orphan(10, "release", 42, 8), false, "a revision the task never had"},
        {orphan(10, "release", 99, 7), false, "the task was deleted"},
    };
    for (const Case& c : cases) EXPECT_EQ(orphan_plan_relinkable(c.o, tasks, index), c.offered) << c.what;
    // An index that no longer matches the list offers nothing.
    RecordIndex stale{{42, 9}};
    // The index sends task 42 to position 9 of a two-element list, so the position has to be
    // checked against the list size before the task is read.
    EXPECT_FALSE(orphan_plan_relinkable(orphan(10, "release", 42, 7), tasks, stale));
}

// Stands in for the host: it copies the arguments of each recovery request and then succeeds or
// fails as `refusal` says. The other two overrides succeed without recording anything.
class RecordingHost : public ManagerViewHost {
public:
    Result<void> archive_completed(std::uint64_t) override { return {}; }
    Result<std::string> submit_manager_command(manager::ManagerCommand) override { return std::string(); }
    Result<void> recover_field_plan(const std::string& directory, std::uint64_t workspace_id,
                                    const FieldMoveOrphan& o, bool relink) override {
        // The call is recorded before the refusal is looked at, so a refused request still counts
        // in `calls`.
        calls.push_back({directory, workspace_id, o, relink});
        if (refusal) return fail(*refusal);
        return {};
    }
    struct Call {
        std::string directory;
        std::uint64_t workspace_id;
        FieldMoveOrphan orphan;
        bool relink;
    };
    std::vector<Call> calls;
    // While this holds a text, every recovery fails with it; empty means success.
    std::optional<std::string> refusal;
};

TEST(OrphanPlanRows, AClickAsksTheHostWithTheWorkspaceFolderAndItsRefusalBecomesTheStatus) {
    storage::Workspace w;
    w.id = storage::WorkspaceId{10};
    w.directory = "/projects/harbour";
    RecordingHost host;
    std::optional<std::string> status;
    const FieldMoveOrphan o = orphan(10, "release", 42, 7);
    recover_orphan_plan(host, w, o, true, status);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].directory, "/projects/harbour");
    EXPECT_EQ(host.calls[0].workspace_id, 10u);
    EXPECT_EQ(host.calls[0].orphan, o);
    EXPECT_TRUE(host.calls[0].relink);
    EXPECT_FALSE(status) << "success carries no message";

    host.refusal = "Orphan plan changed; rescan before re-linking";
    // A message is already in place, so the check below proves that the refusal replaces it rather
    // than filling an empty status.
    status = "an older message";
    recover_orphan_plan(host, w, o, false, status);
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_FALSE(host.calls[1].relink);
    EXPECT_EQ(status, "Orphan plan changed; rescan before re-linking");
}

TEST(OrphanPlanRows, AViewersBoardSendsTheRecoveryToTheHostByNameAndRevision) {
    std::vector<workspace_net::Action> actions;
    RemoteTaskBoardSink allowed(actions, true);
    const FieldMoveOrphan o = orphan(10, "release", 42, 7);
    ASSERT_TRUE(allowed.recover_field_plan("/ignored", 10, o, true));
    ASSERT_EQ(actions.size(), 1u);
    // get_if gives null when the action holds another alternative, hence the assertion before
    // `sent` is read. The folder and the workspace id passed in have no place in the action.
    const auto* sent = std::get_if<workspace_net::Action::RecoverFieldPlan>(&actions[0].value);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->name, "release");
    EXPECT_EQ(sent->plan_revision, "00112233aabbccdd");
    EXPECT_TRUE(sent->relink);

    // This sink shares the queue of the first one, so a count still at 1 afterwards shows that the
    // refused request added nothing.
    RemoteTaskBoardSink refused(actions, false);
    const Result<void> done = refused.recover_field_plan("/ignored", 10, o, false);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Host is offline or administration is disabled");
    EXPECT_EQ(actions.size(), 1u);
}

}  // namespace
}  // namespace vantoril::window
