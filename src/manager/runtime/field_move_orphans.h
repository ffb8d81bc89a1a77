#pragma once
// Journal plans of task field moves that no task references: found at
// start-up, then re-linked to their task or removed by the user.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "manager/manager_state.h"
#include "manager/runtime/manager_runtime.h"

namespace vantoril::manager::runtime {

// Removes, in place and keeping the order of the rest, every entry of this
// workspace and plan name.
void remove_matching_field_move_orphans(std::vector<FieldMoveOrphan>& orphans, std::uint64_t workspace_id,
                                        std::string_view name);
// The orphans of one workspace, in their stored order.
std::vector<FieldMoveOrphan> collect_workspace_field_move_orphans(const std::vector<FieldMoveOrphan>& orphans,
                                                                  std::uint64_t workspace_id);
// Replaces the runtime's list with the orphans of these (workspace id, folder) pairs.
void scan_field_move_orphans(ManagerRuntime& runtime,
                             const std::vector<std::pair<std::uint64_t, std::filesystem::path>>& workspaces);
// The task board's request: re-link a copy of the orphan as the user, or remove it.
Result<void> recover_field_move_orphan(ManagerRuntime& runtime, const std::filesystem::path& workspace,
                                       std::uint64_t workspace_id, const FieldMoveOrphan& orphan, bool relink);
Result<void> relink_field_move_orphan(ManagerRuntime& runtime, const std::filesystem::path& workspace,
                                      ManagerActor actor, const FieldMoveOrphan& orphan);
Result<void> commit_orphan_relink(ManagerRuntime& runtime, const PlanFieldReference& reference, std::uint64_t task_id,
                                  std::uint64_t expected_task_revision, TaskField field, ManagerActor actor);
Result<void> remove_field_move_orphan(ManagerRuntime& runtime, const std::filesystem::path& workspace,
                                      std::uint64_t workspace_id, const FieldMoveOrphan& orphan);

}  // namespace vantoril::manager::runtime
