#pragma once
// Whether every identifier a remote action names lies in the admitted
// workspace (and, for agents, still at the generation the viewer saw).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "document_sync/remote_messages.h"
#include "json/value.h"
#include "manager/manager_records.h"

namespace vantoril::document_sync {

inline constexpr std::string_view kTargetOutside = "Target is outside the admitted workspace or changed generation";

// What lies outside the manager state: the host's terminals, application
// connections and plugins, each asked for the admitted workspace. A missing
// answer refuses the target. Beyond the input bounds of these actions, their
// target must exist in the admitted workspace: a terminal, connection or
// plugin of another workspace is out of reach at admission already.
struct WorkspaceTargets {
    std::function<bool(std::uint64_t workspace, std::uint64_t terminal)> has_terminal;
    std::function<bool(std::uint64_t workspace, std::string_view connection)> has_connection;
    std::function<bool(std::uint64_t workspace, std::uint64_t plugin)> has_plugin;
};

// The workspace a register_connection's config names: its "workspaceId",
// else "workspace_id" (the ledger's stored shape); none when it has neither.
const json::Value* connection_config_workspace(const json::Value& config);

// Refused with kTargetOutside when the action reaches beyond the workspace.
Result<void> check_target_in_workspace(const manager::ManagerSnapshot& state, std::uint64_t workspace,
                                       const workspace_net::Action& action, const WorkspaceTargets& targets);

}  // namespace vantoril::document_sync
