#pragma once
// Plan links on tasks and the lifecycle of plans, applied to the plans index the
// state carries so that a task and its plan change together.
#include "manager/command_records.h"
#include "manager/manager_state.h"
#include "manager/manager_validation.h"
#include "base/result.h"

namespace vantoril::manager {

// "user", or "agent 7".
std::string plan_actor_label(ManagerActor actor);

const PlanMetadata* find_plan_index_entry(const PlanIndex& index, std::uint64_t workspace_id, std::string_view name);

Result<AppliedCommand> change_plan_link(ManagerSnapshot& state, ManagerActor actor, const PlanLinkCommand& command,
                                        const ManagerNeighbourChecks& plans);
Result<AppliedCommand> change_plan_status(ManagerSnapshot& state, ManagerActor actor,
                                          const PlanStatusCommand& command, const ManagerNeighbourChecks& plans);

}  // namespace vantoril::manager
