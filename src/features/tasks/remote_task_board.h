#pragma once
// The task board and the managers page of a remote workspace without a
// window: the sinks that turn their changes into commands for the host
// (queued only while the host allows administration), the manager state
// read from the host's Manager document once per document, and what they
// take from the records of the other documents they draw from.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "document_sync/remote_documents.h"
#include "features/tasks/managers_section.h"
#include "features/tasks/task_board_model.h"
#include "json/value.h"
#include "manager/runtime/manager_projection.h"
#include "plans/plans_refresher.h"
#include "storage/workspace.h"
#include "workspace_net/remote_actions.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window {

inline constexpr std::string_view kRemoteCommandQueued = "Sent to host; awaiting its receipt";
inline constexpr std::string_view kRemoteCommandRefused = "Host is offline or administration is disabled";
inline constexpr std::string_view kRemoteGenerationUnavailable = "Agent generation unavailable";
inline constexpr std::string_view kRemoteProviderLoading =
    "Loading selected agent configuration; wait for its state before saving a template";
inline constexpr std::string_view kRemoteRevisionUnavailable = "Agent configuration revision unavailable";

// Appends the action when allowed: the queued text, else the refusal (nothing appended).
Result<std::string> queue_remote_host_command(std::vector<workspace_net::Action>& actions, bool allowed,
                                              workspace_net::Action action);

// The task board's commands for the host.
class RemoteTaskBoardSink final : public ManagerViewHost {
public:
    RemoteTaskBoardSink(std::vector<workspace_net::Action>& actions, bool allowed)
        : actions_(actions), allowed_(allowed) {}

    Result<void> send_remote_archive_completed();
    Result<void> send_remote_recover_field_plan(std::string name, std::string plan_revision, bool relink);
    Result<std::string> send_remote_action(workspace_net::Action action);
    Result<std::string> send_remote_task_field(std::uint64_t task, std::uint64_t expected_revision,
                                               manager::TaskField field, std::string title);
    Result<std::string> send_remote_task_field(std::uint64_t task, std::uint64_t expected_revision,
                                               manager::TaskField field);
    Result<void> send_remote_link_existing_plan(std::uint64_t task, std::uint64_t expected_revision, std::string name,
                                                manager::PlanLinkRole role, manager::PlanLinkRequirement requirement);

    // The board's own requests; the host works in its own workspace and folder.
    Result<void> archive_completed(std::uint64_t workspace_id) override;
    Result<std::string> submit_manager_command(manager::ManagerCommand command) override;
    Result<void> move_task_field_to_plan(const std::string& directory, std::uint64_t task_id,
                                         std::uint64_t expected_revision, manager::TaskField field,
                                         const std::string& title) override;
    Result<void> reinline_task_field(const std::string& directory, std::uint64_t task_id,
                                     std::uint64_t expected_revision, manager::TaskField field) override;
    Result<void> recover_field_plan(const std::string& directory, std::uint64_t workspace_id,
                                    const manager::FieldMoveOrphan& orphan, bool relink) override;
    Result<void> link_existing_plan(const std::string& directory, std::uint64_t workspace_id, std::uint64_t task_id,
                                    std::uint64_t expected_revision, const std::string& name,
                                    manager::PlanLinkRole role, manager::PlanLinkRequirement requirement) override;

private:
    std::vector<workspace_net::Action>& actions_;
    bool allowed_;
};

// What the managers page's senders work with: the frame's command list, the
// host's documents, whether administration is allowed and the Manager
// document's record (null while none reads).
struct RemoteAgentHandle {
    std::vector<workspace_net::Action>& actions;
    const document_sync::RemoteDocumentsSnapshot& snapshot;
    bool allowed = false;
    const workspace_net::ManagerDocument* manager = nullptr;
};
Result<void> send_remote_host_action(RemoteAgentHandle& handle, workspace_net::Action action);
// A message with the agent's generation from the host's Manager document
// (busy while none reads, not found for an agent it does not list).
Result<void> send_remote_message(RemoteAgentHandle& handle, std::uint64_t agent, std::string text);
// A template from the agent, against its Provider document's generation and
// revision; a Provider document that does not read says why.
Result<void> send_remote_template_from_agent(RemoteAgentHandle& handle, std::uint64_t agent, std::string name);

// The managers page's changes for the host.
class RemoteManagerSectionActions final : public ManagerSectionActions {
public:
    explicit RemoteManagerSectionActions(RemoteAgentHandle handle) : handle_(handle) {}
    Result<void> run_panel_host_action(const workspace_net::Action& action) override;
    Result<void> create_template_from_session(std::uint64_t agent_id, const std::string& name) override;
    Result<void> send_panel_message(std::uint64_t agent_id, const std::string& text) override;

private:
    RemoteAgentHandle handle_;
};

// The host's manager state as its Manager document gives it, read again only
// when the document's handle changes.
class RemoteManagerProjection {
public:
    std::shared_ptr<const manager::runtime::ManagerView> refresh(std::shared_ptr<const json::Value> document);
    std::uint64_t builds() const { return cache_.builds; }

private:
    manager::runtime::StreamedViewCache cache_;
};

// The Manager document's "gauge"; none: no bytes, not pending, no limit.
manager::SnapshotGauge read_remote_snapshot_gauge(const workspace_net::ManagerDocument* manager);

// The Workspace document's workspace record; none without the document or
// when the document has none.
std::optional<storage::Workspace> read_remote_workspace_record(const workspace_net::WorkspaceDocument* workspace);

// The Manager document's "field_move_orphans" as the board lists them (empty without one).
std::vector<manager::FieldMoveOrphan> read_remote_field_move_orphans(
    const workspace_net::ManagerDocument* manager);

// The Plans document's "plans" as the board's plan list (empty without one).
plans::PlansSnapshot read_remote_plan_list(const workspace_net::PlansDocument* plans);

}  // namespace vantoril::window
