#pragma once
// A task's description or acceptance criteria moved into a plan file (the task
// keeps a reference and an excerpt), and put back into the task.
#include <cstdint>
#include <string_view>

#include "manager/manager_state.h"
#include "manager/manager_validation.h"
#include "manager/plan_records.h"
#include "base/result.h"

namespace vantoril::manager {

inline constexpr std::size_t kTaskFieldLimit = 65536;

// Records a move the runtime already wrote to the plan file; all or nothing.
Result<void> apply_task_field_move_to_plan(ManagerSnapshot& state, ManagerActor actor, std::uint64_t task_id,
                                           std::uint64_t expected_revision, TaskField field,
                                           const PlanFieldReference& reference,
                                           const ManagerNeighbourChecks& neighbours);

Result<void> apply_task_field_reinline(ManagerSnapshot& state, ManagerActor actor, std::uint64_t task_id,
                                       std::uint64_t expected_revision, TaskField field, std::string_view text);

}  // namespace vantoril::manager
