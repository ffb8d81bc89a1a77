#pragma once
// The rest of a task's life: a submitted result, its review, an amended brief,
// a cancellation and the reopening of a done task.
#include "manager/command_records.h"
#include "manager/manager_state.h"
#include "manager/manager_validation.h"
#include "base/result.h"

namespace vantoril::manager {

inline constexpr std::size_t kTaskHistoryLimit = 64;

ManagedTask* find_task(ManagerSnapshot& state, std::uint64_t task_id);
const ManagedTask* find_task(const ManagerSnapshot& state, std::uint64_t task_id);

Result<AppliedCommand> submit_result(ManagerSnapshot& state, ManagerActor actor, const SubmitResultCommand& command);
Result<AppliedCommand> review_result(ManagerSnapshot& state, ManagerActor actor, const ReviewResultCommand& command);
Result<AppliedCommand> cancel_task(ManagerSnapshot& state, ManagerActor actor, const CancelTaskCommand& command);
Result<AppliedCommand> amend_task(ManagerSnapshot& state, ManagerActor actor, const AmendTaskCommand& command);
// Reopening invalidates the completion of every plan the task requires.
Result<AppliedCommand> reopen_task(ManagerSnapshot& state, ManagerActor actor, const TaskLifecycleCommand& command,
                                   const ManagerNeighbourChecks& plans);

}  // namespace vantoril::manager
