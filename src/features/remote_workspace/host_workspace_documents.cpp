#include "features/remote_workspace/host_workspace_documents.h"

#include "json/record.h"
#include "plans/plan_files.h"
#include "plans/plan_lifecycle.h"
#include "plans/plans_index.h"

namespace vantoril::app {

json::Value build_notifications_document(const DeskFacts& desks, const std::vector<std::size_t>& approvals,
                                         std::size_t workspace_index, const manager::ManagerSnapshot& state,
                                         std::uint64_t workspace) {
    json::Array agents;
    for (std::size_t i = 0; i < desks.agents.size(); ++i) {
        const window::AgentDeskFacts& a = desks.agents[i];
        if (a.workspace_index != workspace_index || a.closed) continue;
        json::Object o;
        o.set("id", json::Value(a.agent_id));
        o.set("generation", json::Value(a.generation));
        o.set("name", json::Value(a.name));
        o.set("activity", a.activity.empty() ? json::Value(nullptr) : json::Value(a.activity));
        o.set("stopped", json::Value(a.exited));
        o.set("approvals", json::Value(static_cast<std::uint64_t>(i < approvals.size() ? approvals[i] : 0)));
        agents.push_back(json::Value(std::move(o)));
    }
    json::Array tasks;
    for (const manager::ManagedTask& t : state.tasks) {
        if (t.workspace_id != workspace) continue;
        json::Object o;
        o.set("id", json::Value(t.id));
        o.set("revision", json::Value(t.revision));
        o.set("state", json::write_to_value(t.state));
        tasks.push_back(json::Value(std::move(o)));
    }
    json::Object o;
    o.set("agents", json::Value(std::move(agents)));
    o.set("tasks", json::Value(std::move(tasks)));
    return json::Value(std::move(o));
}

Result<json::Value> build_plans_document(const storage::Workspace& workspace) {
    auto listing = plans::list_workspace_plans(workspace.directory);
    if (!listing.ok()) return listing.failure();
    json::Array list;
    for (const plans::PlanSummary& p : listing.value().entries) {
        json::Object o;
        o.set("name", json::Value(p.name));
        o.set("title", json::Value(p.title));
        o.set("bytes", json::Value(p.size));
        o.set("updated", json::Value(p.modified));
        o.set("revision", p.revision ? json::Value(*p.revision) : json::Value(nullptr));
        list.push_back(json::Value(std::move(o)));
    }
    json::Object o;
    o.set("plans", json::Value(std::move(list)));
    o.set("truncated", json::Value(listing.value().truncated));
    return json::Value(std::move(o));
}

Result<json::Value> build_plan_document(const storage::Workspace& workspace, const manager::ManagerSnapshot& state,
                                        std::string_view name, const ManagerStateChange& change) {
    auto plan = plans::read_plan(workspace.directory, name);
    if (!plan.ok()) return plan.failure();
    const plans::PlanDocument& p = plan.value();
    // A viewer reads a plan every 1.5 s: only an observation the index lacks is written.
    const manager::PlanMetadata* seen = plans::find_plan_index_entry(state.plans, workspace.id, p.name);
    const bool recorded = seen && !seen->orphaned && seen->last_seen_title == p.title &&
                          seen->last_seen_content_revision == p.revision;
    json::Value observation_error(nullptr);
    if (!recorded) {
        Result<void> observed = fail("Wait for saving, or resolve the manager storage error");
        if (change)
            observed = change([&](manager::ManagerSnapshot& s) -> Result<void> {
                auto entry = plans::observe_plan_metadata(s.plans, workspace.id, p.name, p.title, p.revision);
                if (!entry.ok()) return entry.failure();
                return {};
            });
        if (!observed.ok()) observation_error = json::Value(observed.error());
    }
    json::Object o;
    o.set("name", json::Value(p.name));
    o.set("title", json::Value(p.title));
    o.set("revision", json::Value(p.revision));
    o.set("content", json::Value(p.content));
    o.set("observation_error", std::move(observation_error));
    return json::Value(std::move(o));
}

}  // namespace vantoril::app
