#pragma once
// Task creation: the checks, the new task record and its composition gate.
#include <cstdint>
#include <optional>
#include <string>

#include "manager/command_records.h"
#include "manager/manager_state.h"
#include "base/result.h"

namespace vantoril::manager {

inline constexpr std::size_t kTaskCapacity = 1000;
inline constexpr std::size_t kCompositionLimit = 65536;

// "refused, no effect: assignment_composition gate limit=65536 actual={length}; ..."
Failure composition_gate_refusal(std::size_t length);

// The CreateTask rule, run inside the command transaction.
Result<AppliedCommand> create_task(ManagerSnapshot& state, ManagerActor actor, const CreateTaskCommand& command);

// The task's reviewer, else a room manager other than the target, else a
// workspace manager other than the target.
std::optional<std::uint64_t> default_reviewer(const ManagerSnapshot& state, const ManagedTask& task,
                                              std::uint64_t target);

// The AssignTask rule: delegation to a manager, or a queued assignment delivery.
Result<AppliedCommand> assign_task(ManagerSnapshot& state, ManagerActor actor, const AssignTaskCommand& command);

// "Starting", "Ready", ... "SessionLost".
const char* agent_phase_name(AgentPhase phase);

// The LaunchWorker rule: reserves a worker launch as a queued launch intent.
Result<AppliedCommand> launch_worker(ManagerSnapshot& state, ManagerActor actor, const LaunchWorkerCommand& command);

}  // namespace vantoril::manager
