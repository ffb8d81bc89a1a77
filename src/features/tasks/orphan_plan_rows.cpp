/*
 * Selects a workspace's orphan records, words their labels, decides whether re-linking can be
 * offered, and forwards the chosen recovery to a host. A host that does not override
 * recover_field_plan answers with the failure defined here, and its text reaches the status
 * message.
 */
#include "features/tasks/orphan_plan_rows.h"

#include <fmt/format.h>

#include "features/tasks/task_board_model.h"
#include "json/record.h"

namespace vantoril::window {

using manager::FieldMoveOrphan;

Result<void> ManagerViewHost::recover_field_plan(const std::string&, std::uint64_t, const FieldMoveOrphan&, bool) {
    return fail("Plan recovery is not available here");
}

// The pointers aim into the caller's storage, so they go stale once that list changes or is
// destroyed.
std::vector<const FieldMoveOrphan*> workspace_orphan_plans(std::span<const FieldMoveOrphan> orphans,
                                                           std::uint64_t workspace_id) {
    std::vector<const FieldMoveOrphan*> out;
    for (const FieldMoveOrphan& o : orphans)
        if (o.workspace_id == workspace_id) out.push_back(&o);
    return out;
}

std::string orphan_plan_label(const FieldMoveOrphan& orphan) {
    return fmt::format("Orphan field-move plan {} for task {} ({})", orphan.name, orphan.task_id,
                       json::display_name(orphan.field));
}

bool orphan_plan_relinkable(const FieldMoveOrphan& orphan, std::span<const manager::ManagedTask> tasks,
                            const RecordIndex& index) {
    const auto at = index.find(orphan.task_id);
    // A position from an index built for another task list may be out of range or name a different
    // task, hence the bounds check here and the id comparison below.
    if (at == index.end() || at->second >= tasks.size()) return false;
    const manager::ManagedTask& task = tasks[at->second];
    return task.id == orphan.task_id && task.revision == orphan.task_revision;
}

void recover_orphan_plan(ManagerViewHost& host, const storage::Workspace& workspace, const FieldMoveOrphan& orphan,
                         bool relink, std::optional<std::string>& status) {
    // A copy: the host's list, which the row was drawn from, may change.
    const FieldMoveOrphan chosen = orphan;
    // Success leaves status as it was, including an earlier message.
    if (auto done = host.recover_field_plan(workspace.directory, workspace.id.value(), chosen, relink); !done)
        status = done.error();
}

}  // namespace vantoril::window
