#pragma once
// The workspace commands that touch a workspace's plan files and the
// manager's tasks: plan files, plan links and lifecycle, task fields moved
// into plans and back, and orphaned field plans recovered.
#include <cstdint>
#include <filesystem>

#include "commands/workspace_commands.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::manager::runtime {
struct ManagerRuntime;
}

namespace vantoril::window {

// `folder` is the workspace's project folder; the gates and the workspace
// lookup are the executor's. A null runtime refuses like a closed gate.
WorkspaceCommandOutcome run_plan_command(manager::runtime::ManagerRuntime* runtime, const std::filesystem::path& folder,
                                         std::uint64_t workspace_id, const workspace_net::Action::Plan& action);
WorkspaceCommandOutcome run_manager_plan_command(manager::runtime::ManagerRuntime* runtime,
                                                 const std::filesystem::path& folder, std::uint64_t workspace_id,
                                                 const workspace_net::Action::Manager& action);
WorkspaceCommandOutcome run_link_existing_plan(manager::runtime::ManagerRuntime* runtime,
                                               const std::filesystem::path& folder, std::uint64_t workspace_id,
                                               const workspace_net::Action::LinkExistingPlan& action);
WorkspaceCommandOutcome run_task_field(manager::runtime::ManagerRuntime* runtime, const std::filesystem::path& folder,
                                       std::uint64_t workspace_id, const workspace_net::Action::TaskField& action);
WorkspaceCommandOutcome run_recover_field_plan(manager::runtime::ManagerRuntime* runtime,
                                               const std::filesystem::path& folder, std::uint64_t workspace_id,
                                               const workspace_net::Action::RecoverFieldPlan& action);

}  // namespace vantoril::window
