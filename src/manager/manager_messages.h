#pragma once
// Messages between agents along capped causal chains, and help requests that
// reach the manager responsible for a task's room.
#include "manager/command_records.h"
#include "manager/manager_state.h"
#include "base/result.h"

namespace vantoril::manager {

// The sender is an agent that covers the target's room or holds the target
// workspace's manager role.
bool sender_covers_target_room(const ManagerSnapshot& state, ManagerActor sender, const AgentRecord& target);

Result<AppliedCommand> send_message(ManagerSnapshot& state, ManagerActor actor, const SendMessageCommand& command);
Result<AppliedCommand> request_help(ManagerSnapshot& state, ManagerActor actor, const RequestHelpCommand& command);

}  // namespace vantoril::manager
