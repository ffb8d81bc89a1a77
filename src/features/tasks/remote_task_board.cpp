/*
 * Turns requests from the task board and the managers page into actions appended to a command list
 * that the caller owns, and converts received documents into the types the views use. Both senders
 * check an allowed flag before they append. Success therefore means that the action was queued,
 * not that the host carried it out. Commands that need an agent's generation or revision take it
 * from the host's own documents and fail when it cannot be found.
 */
#include "features/tasks/remote_task_board.h"

#include <utility>

#include "document_sync/document_selector.h"
#include "manager/runtime/manager_runtime.h"

namespace vantoril::window {
namespace {

using workspace_net::Action;

// Drops the "sent" text for callers that report just success or failure; a refusal passes through
// with its failure intact.
Result<void> rtb_void(const Result<std::string>& queued) {
    if (!queued.ok()) return queued.failure();
    return {};
}

}  // namespace

// The permission test comes before the append, so a refused action leaves the list as it was.
Result<std::string> queue_remote_host_command(std::vector<Action>& actions, bool allowed, Action action) {
    if (!allowed) return fail(std::string(kRemoteCommandRefused));
    actions.push_back(std::move(action));
    return std::string(kRemoteCommandQueued);
}

Result<void> RemoteTaskBoardSink::send_remote_archive_completed() {
    return rtb_void(queue_remote_host_command(actions_, allowed_, Action{Action::ArchiveCompleted{}}));
}

Result<void> RemoteTaskBoardSink::send_remote_recover_field_plan(std::string name, std::string plan_revision,
                                                                 bool relink) {
    return rtb_void(queue_remote_host_command(
        actions_, allowed_, Action{Action::RecoverFieldPlan{std::move(name), std::move(plan_revision), relink}}));
}

// The host finds the orphan by its plan name and revision, in its own folder.
Result<void> RemoteTaskBoardSink::recover_field_plan(const std::string&, std::uint64_t,
                                                     const manager::FieldMoveOrphan& orphan, bool relink) {
    return send_remote_recover_field_plan(orphan.name, orphan.plan_revision, relink);
}

std::vector<manager::FieldMoveOrphan> read_remote_field_move_orphans(
    const workspace_net::ManagerDocument* manager) {
    // A missing document and a document without orphans give the caller the same empty list.
    if (!manager) return {};
    return manager->field_move_orphans;
}

Result<std::string> RemoteTaskBoardSink::send_remote_action(Action action) {
    return queue_remote_host_command(actions_, allowed_, std::move(action));
}

// The presence of a title tells the two overloads apart: with one the action serves
// move_task_field_to_plan, without one reinline_task_field.
Result<std::string> RemoteTaskBoardSink::send_remote_task_field(std::uint64_t task, std::uint64_t expected_revision,
                                                                manager::TaskField field, std::string title) {
    return queue_remote_host_command(actions_, allowed_,
                                     Action{Action::TaskField{task, expected_revision, field, std::move(title)}});
}

Result<std::string> RemoteTaskBoardSink::send_remote_task_field(std::uint64_t task, std::uint64_t expected_revision,
                                                                manager::TaskField field) {
    // The empty optional marks the action as having no title, which differs from sending an empty
    // string.
    return queue_remote_host_command(actions_, allowed_,
                                     Action{Action::TaskField{task, expected_revision, field, std::nullopt}});
}

Result<void> RemoteTaskBoardSink::send_remote_link_existing_plan(std::uint64_t task, std::uint64_t expected_revision,
                                                                 std::string name, manager::PlanLinkRole role,
                                                                 manager::PlanLinkRequirement requirement) {
    return rtb_void(queue_remote_host_command(
        actions_, allowed_, Action{Action::LinkExistingPlan{task, expected_revision, std::move(name), role, requirement}}));
}

// The host links the plan of that name in its own folder.
Result<void> RemoteTaskBoardSink::link_existing_plan(const std::string&, std::uint64_t, std::uint64_t task_id,
                                                     std::uint64_t expected_revision, const std::string& name,
                                                     manager::PlanLinkRole role,
                                                     manager::PlanLinkRequirement requirement) {
    return send_remote_link_existing_plan(task_id, expected_revision, name, role, requirement);
}

// The workspace id is dropped because the action has no field filled from it.
Result<void> RemoteTaskBoardSink::archive_completed(std::uint64_t) {
    return send_remote_archive_completed();
}

Result<std::string> RemoteTaskBoardSink::submit_manager_command(manager::ManagerCommand command) {
    return send_remote_action(Action{Action::Manager{std::move(command)}});
}

Result<void> RemoteTaskBoardSink::move_task_field_to_plan(const std::string&, std::uint64_t task_id,
                                                          std::uint64_t expected_revision, manager::TaskField field,
                                                          const std::string& title) {
    // The directory stays behind; the task id, the expected revision, the field and the title are
    // what travels.
    return rtb_void(send_remote_task_field(task_id, expected_revision, field, title));
}

Result<void> RemoteTaskBoardSink::reinline_task_field(const std::string&, std::uint64_t task_id,
                                                      std::uint64_t expected_revision, manager::TaskField field) {
    return rtb_void(send_remote_task_field(task_id, expected_revision, field));
}

// Applies the same gate as queue_remote_host_command, but works on the page's handle and returns
// no queued text.
Result<void> send_remote_host_action(RemoteAgentHandle& handle, Action action) {
    if (!handle.allowed) return fail(std::string(kRemoteCommandRefused));
    handle.actions.push_back(std::move(action));
    return {};
}

// The Manager document arrives as its record: one that does not read leaves
// `manager` null, so a generation that is no number is "unavailable" too.
Result<void> send_remote_message(RemoteAgentHandle& handle, std::uint64_t agent, std::string text) {
    // The two failures share one text and differ in code: busy means that there is no document to
    // look in, not_found that the document was read and does not list the agent.
    if (!handle.manager) return fail(FailureCode::busy, std::string(kRemoteGenerationUnavailable));
    for (const manager::AgentRecord& entry : handle.manager->agents)
        if (entry.id == agent)
            return send_remote_host_action(handle, Action{Action::Message{agent, entry.generation, std::move(text)}});
    return fail(FailureCode::not_found, std::string(kRemoteGenerationUnavailable));
}

// The checks run from the outside in: document present, record readable, generation present,
// revision present. Nothing is queued until all four hold, so the action carries both numbers from
// the same Provider document.
Result<void> send_remote_template_from_agent(RemoteAgentHandle& handle, std::uint64_t agent, std::string name) {
    const json::Value* document =
        handle.snapshot.find(document_sync::Document{document_sync::Document::Provider{agent}});
    if (!document) return fail(FailureCode::busy, std::string(kRemoteProviderLoading));
    // Read whole through its record: a member of the wrong type (a numeric
    // "revision" too) fails with the record's reason, naming the key.
    Result<workspace_net::ProviderDocument> provider = workspace_net::read_document<workspace_net::ProviderDocument>(*document);
    if (!provider.ok()) return provider.failure();
    const workspace_net::ProviderDeskFields& desk = provider.value().desk;
    // Both fields are optional and are dereferenced in the action below, so each needs its test
    // first.
    if (!desk.generation) return fail(std::string(kRemoteGenerationUnavailable));
    if (!desk.revision) return fail(std::string(kRemoteRevisionUnavailable));
    return send_remote_host_action(
        handle, Action{Action::TemplateFromAgent{agent, *desk.generation, std::move(name), *desk.revision}});
}

// The handle is held by value, but its list and snapshot members are references: actions land in
// the caller's list, and this object must not outlive either of them. The allowed flag and the
// manager pointer stay as they were at construction.
Result<void> RemoteManagerSectionActions::run_panel_host_action(const Action& action) {
    return send_remote_host_action(handle_, action);
}

Result<void> RemoteManagerSectionActions::create_template_from_session(std::uint64_t agent_id,
                                                                      const std::string& name) {
    return send_remote_template_from_agent(handle_, agent_id, name);
}

Result<void> RemoteManagerSectionActions::send_panel_message(std::uint64_t agent_id, const std::string& text) {
    return send_remote_message(handle_, agent_id, text);
}

std::shared_ptr<const manager::runtime::ManagerView> RemoteManagerProjection::refresh(
    std::shared_ptr<const json::Value> document) {
    return manager::runtime::refresh_manager_projection_cache(cache_, std::move(document));
}

manager::SnapshotGauge read_remote_snapshot_gauge(const workspace_net::ManagerDocument* manager) {
    // A default gauge stands for two cases, no document and a document without a gauge.
    if (!manager || !manager->gauge) return {};
    return *manager->gauge;
}

std::optional<storage::Workspace> read_remote_workspace_record(const workspace_net::WorkspaceDocument* workspace) {
    if (!workspace) return std::nullopt;
    return workspace->workspace;
}

// Copies each entry into a summary and builds the lookup from name to position alongside it,
// keeping the order of the document.
plans::PlansSnapshot read_remote_plan_list(const workspace_net::PlansDocument* plans) {
    plans::PlansSnapshot out;
    if (!plans) return out;
    for (const workspace_net::PlanListEntry& entry : plans->plans) {
        plans::PlanSummary summary;
        summary.name = entry.name;
        summary.title = entry.title;
        summary.revision = entry.revision;
        summary.size = entry.bytes;
        summary.modified = entry.updated;
        // The size before the append is the position the summary is about to take, so the third
        // plan is indexed as 2. This must run before the move below empties summary.name. If a
        // name occurs twice, both plans stay in the list and the index points at the later one.
        out.name_index[summary.name] = out.plans.size();
        out.plans.push_back(std::move(summary));
    }
    // Carried over so that the view can tell a shortened list from a complete one.
    out.truncated = plans->truncated;
    return out;
}

}  // namespace vantoril::window
