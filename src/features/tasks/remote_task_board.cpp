#include "features/tasks/remote_task_board.h"

#include <utility>

#include "document_sync/document_selector.h"

namespace vantoril::window {
namespace {

using workspace_net::Action;

std::optional<std::uint64_t> rtb_unsigned(const json::Value* v, std::string_view key) {
    const json::Value* m = v ? v->find(key) : nullptr;
    if (!m || m->kind() != json::Kind::Unsigned) return std::nullopt;
    return m->as_u64();
}

std::optional<std::string> rtb_text(const json::Value* v, std::string_view key) {
    const json::Value* m = v ? v->find(key) : nullptr;
    if (!m || !m->is_string()) return std::nullopt;
    return std::string(m->as_string());
}

const json::Array* rtb_array(const json::Value* v, std::string_view key) {
    const json::Value* m = v ? v->find(key) : nullptr;
    return m && m->is_array() ? &m->as_array() : nullptr;
}

std::optional<std::string> rtb_failure(const Result<std::string>& queued) {
    if (queued.ok()) return std::nullopt;
    return queued.error();
}

Result<void> rtb_void(const Result<std::string>& queued) {
    if (!queued.ok()) return fail(queued.error());
    return {};
}

Result<void> rtb_void(const std::optional<std::string>& failure) {
    if (failure) return fail(*failure);
    return {};
}

}  // namespace

Result<std::string> queue_remote_task_command(std::vector<Action>& actions, bool allowed, Action action) {
    if (!allowed) return fail(std::string(kRemoteCommandRefused));
    actions.push_back(std::move(action));
    return std::string(kRemoteCommandQueued);
}

std::optional<std::string> RemoteTaskBoardSink::send_remote_archive_completed() {
    return rtb_failure(queue_remote_task_command(actions_, allowed_, Action{Action::ArchiveCompleted{}}));
}

std::optional<std::string> RemoteTaskBoardSink::send_remote_recover_field_plan(std::string name,
                                                                               std::string plan_revision, bool relink) {
    return rtb_failure(queue_remote_task_command(
        actions_, allowed_, Action{Action::RecoverFieldPlan{std::move(name), std::move(plan_revision), relink}}));
}

Result<std::string> RemoteTaskBoardSink::send_remote_action(Action action) {
    return queue_remote_task_command(actions_, allowed_, std::move(action));
}

Result<std::string> RemoteTaskBoardSink::send_remote_task_field(std::uint64_t task, std::uint64_t expected_revision,
                                                                manager::TaskField field, std::string title) {
    return queue_remote_task_command(actions_, allowed_,
                                     Action{Action::TaskField{task, expected_revision, field, std::move(title)}});
}

Result<std::string> RemoteTaskBoardSink::send_remote_task_field(std::uint64_t task, std::uint64_t expected_revision,
                                                                manager::TaskField field) {
    return queue_remote_task_command(actions_, allowed_,
                                     Action{Action::TaskField{task, expected_revision, field, std::nullopt}});
}

std::optional<std::string> RemoteTaskBoardSink::send_remote_link_existing_plan(
    std::uint64_t task, std::uint64_t expected_revision, std::string name, manager::PlanLinkRole role,
    manager::PlanLinkRequirement requirement) {
    return rtb_failure(queue_remote_task_command(
        actions_, allowed_, Action{Action::LinkExistingPlan{task, expected_revision, std::move(name), role, requirement}}));
}

std::optional<std::string> RemoteTaskBoardSink::archive_completed(std::uint64_t) {
    return send_remote_archive_completed();
}

Result<std::string> RemoteTaskBoardSink::submit_manager_command(manager::ManagerCommand command) {
    return send_remote_action(Action{Action::Manager{std::move(command)}});
}

Result<void> RemoteTaskBoardSink::move_task_field_to_plan(const std::string&, std::uint64_t task_id,
                                                          std::uint64_t expected_revision, manager::TaskField field,
                                                          const std::string& title) {
    return rtb_void(send_remote_task_field(task_id, expected_revision, field, title));
}

Result<void> RemoteTaskBoardSink::reinline_task_field(const std::string&, std::uint64_t task_id,
                                                      std::uint64_t expected_revision, manager::TaskField field) {
    return rtb_void(send_remote_task_field(task_id, expected_revision, field));
}

std::optional<std::string> send_remote_host_action(RemoteAgentHandle& handle, Action action) {
    if (!handle.allowed) return std::string(kRemoteCommandRefused);
    handle.actions.push_back(std::move(action));
    return std::nullopt;
}

std::optional<std::string> send_remote_message(RemoteAgentHandle& handle, std::uint64_t agent, std::string text) {
    const json::Value* manager = handle.snapshot.find(document_sync::Document{document_sync::Document::Manager{}});
    const json::Array* agents = rtb_array(manager, "agents");
    if (!agents) return std::string(kRemoteGenerationUnavailable);
    for (const json::Value& entry : *agents) {
        if (rtb_unsigned(&entry, "id") != agent) continue;
        const std::optional<std::uint64_t> generation = rtb_unsigned(&entry, "generation");
        if (!generation) return std::string(kRemoteGenerationUnavailable);
        return send_remote_host_action(handle, Action{Action::Message{agent, *generation, std::move(text)}});
    }
    return std::string(kRemoteGenerationUnavailable);
}

std::optional<std::string> send_remote_template_from_agent(RemoteAgentHandle& handle, std::uint64_t agent,
                                                           std::string name) {
    const json::Value* provider =
        handle.snapshot.find(document_sync::Document{document_sync::Document::Provider{agent}});
    if (!provider) return std::string(kRemoteProviderLoading);
    const std::optional<std::uint64_t> generation = rtb_unsigned(provider, "generation");
    if (!generation) return std::string(kRemoteGenerationUnavailable);
    std::optional<std::string> revision = rtb_text(provider, "revision");
    if (!revision) return std::string(kRemoteRevisionUnavailable);
    return send_remote_host_action(
        handle, Action{Action::TemplateFromAgent{agent, *generation, std::move(name), std::move(*revision)}});
}

Result<void> RemoteManagerSectionHost::apply_host_operation(const Action& action) {
    return rtb_void(send_remote_host_action(handle_, action));
}

Result<void> RemoteManagerSectionHost::create_template_from_agent(std::uint64_t agent_id, const std::string& name) {
    return rtb_void(send_remote_template_from_agent(handle_, agent_id, name));
}

Result<void> RemoteManagerSectionHost::send_user_instruction(std::uint64_t agent_id, const std::string& text) {
    return rtb_void(send_remote_message(handle_, agent_id, text));
}

std::shared_ptr<const manager::runtime::ManagerView> RemoteManagerProjection::refresh(
    std::shared_ptr<const json::Value> document) {
    return manager::runtime::refresh_manager_projection_cache(cache_, std::move(document));
}

RemoteSnapshotGauge read_remote_snapshot_gauge(const json::Value* manager) {
    const json::Value* gauge = manager ? manager->find("gauge") : nullptr;
    const json::Value* pending = gauge ? gauge->find("pending") : nullptr;
    const std::optional<std::uint64_t> limit = rtb_unsigned(gauge, "limit");
    if (!pending || !pending->is_bool() || !limit) return {};
    const json::Value* bytes = gauge->find("bytes");
    if (!bytes || (!bytes->is_null() && bytes->kind() != json::Kind::Unsigned)) return {};
    RemoteSnapshotGauge out;
    if (!bytes->is_null()) out.bytes = bytes->as_u64();
    out.pending = pending->as_bool();
    out.limit = *limit;
    return out;
}

std::optional<storage::Workspace> read_remote_workspace_record(const json::Value* workspace,
                                                               const manager::ManagerSnapshot* projection) {
    const json::Value* record = workspace ? workspace->find("workspace") : nullptr;
    if (!record || !record->is_object()) return std::nullopt;
    storage::Workspace w;
    w.name = rtb_text(record, "name").value_or("");
    w.directory = rtb_text(record, "directory").value_or("");
    const json::Array* ids = rtb_array(record, "group_ids");
    const json::Array* names = rtb_array(record, "groups");
    if (ids && names && ids->size() == names->size())
        for (std::size_t i = 0; i < ids->size(); ++i) {
            const json::Value& id = (*ids)[i];
            const json::Value& name = (*names)[i];
            if (id.kind() != json::Kind::Unsigned || !name.is_string()) {
                w.group_ids.clear();
                w.groups.clear();
                break;
            }
            w.group_ids.push_back(id.as_u64());
            w.groups.push_back(std::string(name.as_string()));
        }
    if (const json::Array* seats = rtb_array(record, "seats"))
        for (const json::Value& n : *seats)
            if (n.kind() == json::Kind::Unsigned) w.seats.push_back(n.as_u64());
    if (const std::optional<std::uint64_t> id = rtb_unsigned(record, "id")) {
        w.id = *id;
    } else if (projection) {
        if (!projection->groups.empty()) w.id = projection->groups.front().workspace_id;
        else if (!projection->tasks.empty()) w.id = projection->tasks.front().workspace_id;
    }
    return w;
}

plans::PlansSnapshot read_remote_plan_list(const json::Value* plans) {
    plans::PlansSnapshot out;
    const json::Array* list = rtb_array(plans, "plans");
    if (!list) return out;
    for (const json::Value& entry : *list) {
        std::optional<std::string> name = rtb_text(&entry, "name");
        if (!name) continue;
        plans::PlanSummary summary;
        summary.name = std::move(*name);
        summary.title = rtb_text(&entry, "title").value_or("");
        summary.revision = rtb_text(&entry, "revision");
        summary.size = rtb_unsigned(&entry, "bytes").value_or(0);
        summary.modified = rtb_unsigned(&entry, "updated").value_or(0);
        out.name_index[summary.name] = out.plans.size();
        out.plans.push_back(std::move(summary));
    }
    if (const json::Value* truncated = plans->find("truncated"); truncated && truncated->is_bool())
        out.truncated = truncated->as_bool();
    return out;
}

}  // namespace vantoril::window
