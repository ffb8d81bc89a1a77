/*
 * Builds the JSON that a remote viewer reads about one workspace: its agent desks and managed
 * tasks, its plan list, and a single plan. The two row functions filter host-wide lists down to
 * the workspace, and the notifications document joins their results. Plan documents are read from
 * the workspace's folder during the call, and a failed read is returned in place of a document.
 * Nothing is kept between calls.
 */
#include "features/remote_workspace/host_workspace_documents.h"

#include "json/record.h"
#include "plans/plan_files.h"
#include "manager/runtime/manager_runtime.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::app {

std::vector<workspace_net::NotificationAgent> list_host_agents_json(const DeskFacts& desks,
                                                                   const std::vector<std::size_t>& approvals,
                                                                   std::uint64_t workspace) {
    std::vector<workspace_net::NotificationAgent> rows;
    // Walks by index because `approvals` runs parallel to the unfiltered desk list, so `i` must
    // count skipped desks too.
    for (std::size_t i = 0; i < desks.agents.size(); ++i) {
        const window::AgentDeskFacts& a = desks.agents[i];
        // A closed desk is dropped, while one that has only exited stays in the list with its flag
        // set.
        if (a.workspace_id.value() != workspace || a.closed) continue;
        // An empty activity is sent as no value. A desk beyond the end of `approvals` reports 0:
        // with three desks and counts {2, 1}, the third gets 0.
        rows.push_back({a.agent_id, a.generation, a.name,
                        a.activity.empty() ? std::nullopt : std::optional<std::string>(a.activity), a.exited,
                        static_cast<std::uint64_t>(i < approvals.size() ? approvals[i] : 0)});
    }
    return rows;
}

std::vector<workspace_net::NotificationTask> list_host_tasks_json(const manager::ManagerSnapshot& state,
                                                                 std::uint64_t workspace) {
    std::vector<workspace_net::NotificationTask> rows;
    // Tasks are listed whatever their state, so the viewer also sees state changes that end a
    // task.
    for (const manager::ManagedTask& t : state.tasks)
        if (t.workspace_id == workspace) rows.push_back({t.id, t.revision, t.state});
    return rows;
}

json::Value build_notifications_document(const DeskFacts& desks, const std::vector<std::size_t>& approvals,
                                         const manager::ManagerSnapshot& state, std::uint64_t workspace) {
    // The rows are written by their record declarations, keys in order.
    const workspace_net::NotificationsDocument out{list_host_agents_json(desks, approvals, workspace),
                                                   list_host_tasks_json(state, workspace)};
    return json::write_to_value(out);
}

json::Value project_plan_list_entries(std::span<const plans::PlanSummary> plans) {
    json::Array entries;
    entries.reserve(plans.size());
    for (const plans::PlanSummary& p : plans) {
        json::Object o;
        o.set("name", json::Value(p.name));
        o.set("title", json::Value(p.title));
        o.set("bytes", json::Value(p.size));
        o.set("updated", json::Value(p.modified));
        // The key is written even without a revision.
        o.set("revision", p.revision ? json::Value(*p.revision) : json::Value(nullptr));
        entries.push_back(json::Value(std::move(o)));
    }
    return json::Value(std::move(entries));
}

Result<json::Value> build_plans_document(const storage::Workspace& workspace) {
    auto listing = plans::list_workspace_plans(workspace.directory);
    if (!listing.ok()) return listing.failure();
    json::Object out;
    out.set("plans", project_plan_list_entries(listing.value().entries));
    out.set("truncated", json::Value(listing.value().truncated));
    return json::Value(std::move(out));
}

Result<json::Value> build_plan_document(const storage::Workspace& workspace, std::string_view name,
                                        const PlanObservationRecorder& record) {
    auto plan = plans::read_plan(workspace.directory, name);
    if (!plan.ok()) return plan.failure();
    const plans::PlanDocument& p = plan.value();
    workspace_net::PlanDocument out{p.name, p.title, p.revision, p.content, std::nullopt};
    // A viewer reads a plan every 1.5 s: the recorder writes only an observation the index lacks.
    Result<void> observed = fail(std::string(manager::runtime::kGateClosed));
    // With an empty recorder `observed` keeps the gate-closed failure set above, so the plan is
    // still delivered and carries that text as its observation error.
    if (record) observed = record({workspace.id.value(), p.name, p.title, p.revision});
    if (!observed.ok()) out.observation_error = observed.error();
    return json::write_to_value(out);
}

}  // namespace vantoril::app
