#include "manager/manager_export.h"

namespace vantoril::manager {
namespace {

template <class T, class Keep>
std::vector<const T*> select(const std::vector<T>& records, Keep keep) {
    std::vector<const T*> out;
    for (const T& r : records)
        if (keep(r)) out.push_back(&r);
    return out;
}

bool task_of(const ManagerSnapshot& s, std::uint64_t id, std::uint64_t w) {
    for (const ManagedTask& t : s.tasks)
        if (t.id == id && t.workspace_id == w) return true;
    return false;
}

bool agent_of(const ManagerSnapshot& s, std::uint64_t id, std::uint64_t w) {
    for (const AgentRecord& a : s.agents)
        if (a.id == id && a.workspace_id == w) return true;
    return false;
}

bool room_of(const ManagerSnapshot& s, std::uint64_t id, std::uint64_t w) {
    for (const GroupRecord& g : s.groups)
        if (g.id == id && g.workspace_id == w) return true;
    return false;
}

template <class T>
std::vector<T> copies(const std::vector<const T*>& refs) {
    std::vector<T> out;
    out.reserve(refs.size());
    for (const T* r : refs) out.push_back(*r);
    return out;
}

}  // namespace

std::vector<const ManagedTask*> collect_workspace_tasks(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.tasks, [&](const ManagedTask& t) { return t.workspace_id == w; });
}
std::vector<const AgentRecord*> collect_workspace_agents(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.agents, [&](const AgentRecord& a) { return a.workspace_id == w; });
}
std::vector<const Delivery*> collect_workspace_deliveries(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.deliveries, [&](const Delivery& d) { return d.workspace_id == w; });
}
std::vector<const WorkerTemplate*> collect_workspace_templates(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.templates, [&](const WorkerTemplate& t) { return t.workspace_id == w; });
}
std::vector<const ManagerRecord*> collect_workspace_managers(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.managers, [&](const ManagerRecord& m) {
        if (const auto* ws = std::get_if<WorkspaceScope>(&m.scope.value)) return ws->workspace_id == w;
        return std::get<GroupScope>(m.scope.value).workspace_id == w;
    });
}
std::vector<const HandoffReceipt*> collect_workspace_handoffs(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.handoffs.receipts, [&](const HandoffReceipt& r) { return task_of(s, r.task_id, w); });
}
std::vector<const TaskStepJournal*> collect_workspace_task_step_journals(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.task_step_journals, [&](const TaskStepJournal& j) { return task_of(s, j.task_id, w); });
}
bool launch_in_workspace(const ManagerSnapshot& s, const LaunchIntent& l, std::uint64_t w) {
    const auto* effect = std::get_if<CommandEffect::LaunchWorker>(&l.effect.value);
    return effect && room_of(s, effect->group_id, w);
}
std::vector<const LaunchIntent*> collect_workspace_launches(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.launches, [&](const LaunchIntent& l) { return launch_in_workspace(s, l, w); });
}
std::vector<const CommandOutcome*> collect_workspace_outcomes(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.outcomes, [&](const CommandOutcome& o) { return agent_of(s, o.manager_id, w); });
}

const json::RecordDesc& json_record(WorkspaceManagerExport*) {
    using R = WorkspaceManagerExport;
    static const json::FieldDesc fields[] = {
        json::field<&R::tasks>("tasks"),         json::field<&R::agents>("agents"),
        json::field<&R::deliveries>("deliveries"), json::field<&R::templates>("templates"),
        json::field<&R::roles>("roles"),         json::field<&R::handoffs>("handoffs"),
        json::field<&R::steps>("steps"),         json::field<&R::launches>("launches"),
        json::field<&R::outcomes>("outcomes"),
    };
    static const json::RecordDesc desc{"struct WorkspaceManagerExport", fields};
    return desc;
}

}  // namespace vantoril::manager
