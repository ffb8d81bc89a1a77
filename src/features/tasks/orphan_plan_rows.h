#pragma once
// The task board's rows of orphan field-move plans: plan files that hold a
// task's text but are not linked to the task. Each row offers to link the
// plan to its task again or to remove it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "manager/manager_records.h"
#include "manager/runtime/manager_runtime.h"
#include "storage/workspace.h"
#include "ui/color.h"
#include "features/tasks/manager_view_snapshot.h"

namespace vantoril::window {

class ManagerViewHost;

inline constexpr std::string_view kOrphanRelink = "Re-link";
inline constexpr std::string_view kOrphanRemove = "Remove orphan plan";
inline constexpr std::string_view kOrphanRelinkRefused =
    "Task revision changed; inspect before choosing another recovery.";
inline constexpr ui::Color32 kOrphanLabelColor = ui::Color32::rgb(0xFFFF00);

// The orphans of the workspace, in list order.
std::vector<const manager::FieldMoveOrphan*> workspace_orphan_plans(
    std::span<const manager::FieldMoveOrphan> orphans, std::uint64_t workspace_id);

// "Orphan field-move plan <name> for task <id> (<Field>)".
std::string orphan_plan_label(const manager::FieldMoveOrphan& orphan);

// "Re-link" is offered only while the task exists at the revision the move began from.
bool orphan_plan_relinkable(const manager::FieldMoveOrphan& orphan,
                            std::span<const manager::ManagedTask> tasks, const RecordIndex& index);

// A click on "Re-link" (relink) or "Remove orphan plan": the host's refusal
// becomes the page's status message; the row goes once the host's list drops it.
void recover_orphan_plan(ManagerViewHost& host, const storage::Workspace& workspace,
                         const manager::FieldMoveOrphan& orphan, bool relink,
                         std::optional<std::string>& status);

}  // namespace vantoril::window
