#pragma once
// Running an admitted remote command: its authority and targets checked again,
// then applied to the manager state, queued as a message, or left executing
// for the host to carry out outside the manager state.
#include <cstdint>
#include <string>

#include "base/result.h"
#include "document_sync/remote_command_ledger.h"
#include "document_sync/target_containment.h"
#include "manager/manager_state.h"

namespace vantoril::document_sync {

inline constexpr std::string_view kEditsDisabled = "Host workspace edits are disabled";
inline constexpr std::string_view kAwaitingObservedResult =
    "Host operation awaiting observed result; recovery must not replay it";
inline constexpr std::string_view kMessageQueued = "Message queued on the host; provider completion is separate";

struct ExecutorResult {
    manager::ReceiptState outcome = manager::ReceiptState::Completed;  // executing, queued or completed
    std::string message;
};

// The manager core's rules, for the actions that apply manager commands.
struct ManagerRules {
    const manager::ManagerOperations& operations;
    const manager::ManagerNeighbourChecks& neighbours;
};

// Applies a manager-state action for the admitted workspace; every other
// action succeeds as executing. On failure the state may be partly changed:
// the caller restores its copy.
Result<ExecutorResult> execute_manager_state_action(manager::ManagerSnapshot& state, std::uint64_t workspace,
                                                    const workspace_net::Action& action, std::uint64_t now_s,
                                                    const ManagerRules& rules);

// Runs the accepted command with this identity once; any other receipt is
// returned as it is. `edits_enabled` is the host's administration switch for viewers.
Result<manager::Receipt> execute_ledger_command(manager::ManagerSnapshot& state, const CommandAuthority& authority,
                                                std::string_view id, std::uint64_t now_ms, bool authority_valid,
                                                bool edits_enabled, const WorkspaceTargets& targets,
                                                const ManagerRules& rules);

}  // namespace vantoril::document_sync
