/*
 * Backs the workspace managers section with plain functions over a manager snapshot and the
 * section's kept fields. Some turn records into row texts and filtered lists; others build
 * requests, which reach the manager only through the ManagerSectionActions host. Requests about
 * existing roles carry a role revision read from the snapshot or remembered by the policy editor.
 * Failures come back as text in the shared status field. Many lists return pointers or views into
 * the snapshot, so it must outlive them.
 */
#include "features/tasks/managers_section.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "features/tasks/delivery_queue_rows.h"
#include "manager/manager_export.h"
#include "providers/provider_table.h"

namespace vantoril::window {
namespace {

using manager::ManagerRecord;
using workspace_net::Action;

std::optional<std::uint64_t> room_of(const manager::ManagerScope& scope) {
    if (const auto* g = std::get_if<manager::GroupScope>(&scope.value)) return g->group_id;
    return std::nullopt;
}

bool in_workspace(const manager::ManagerScope& scope, std::uint64_t workspace_id) {
    if (const auto* w = std::get_if<manager::WorkspaceScope>(&scope.value)) return w->workspace_id == workspace_id;
    // A scope that is not a whole workspace must be a room scope here; std::get throws on anything
    // else.
    return std::get<manager::GroupScope>(scope.value).workspace_id == workspace_id;
}

std::optional<std::string> room_name(const storage::Workspace& w, std::uint64_t room) {
    // Ids and names are parallel lists matched by position; stopping at the shorter one keeps both
    // lookups in range.
    for (std::size_t i = 0; i < w.group_ids.size() && i < w.groups.size(); ++i)
        if (w.group_ids[i].value() == room) return w.groups[i];
    return std::nullopt;
}

}  // namespace

std::vector<const ManagerRecord*> workspace_managers(const manager::ManagerSnapshot& state,
                                                     std::uint64_t workspace_id) {
    std::vector<const ManagerRecord*> out;
    for (const ManagerRecord& m : state.managers)
        if (in_workspace(m.scope, workspace_id)) out.push_back(&m);
    return out;
}

std::string scope_closed_text(const storage::Workspace& workspace, std::optional<std::uint64_t> room) {
    // An id that the workspace doesn't have reads the same as no room at all.
    if (room)
        if (auto name = room_name(workspace, *room)) return *name;
    return std::string(kWholeWorkspace);
}

std::string_view run_state_name(manager::ManagerRunState state) {
    switch (state) {
        case manager::ManagerRunState::Running: return "Running";
        case manager::ManagerRunState::NeedsAttention: return "NeedsAttention";
        // Shares the return below with values outside the enumerators, so an unknown state reads
        // as paused.
        case manager::ManagerRunState::Paused: break;
    }
    return "Paused";
}

std::string_view mode_name(manager::ManagerMode mode) {
    switch (mode) {
        case manager::ManagerMode::UntilComplete: return "UntilComplete";
        case manager::ManagerMode::AlwaysAvailable: return "AlwaysAvailable";
        case manager::ManagerMode::OnDemand: break;
    }
    return "OnDemand";
}

std::string role_header(const ManagerRecord& role, const manager::ManagerSnapshot& state,
                        const storage::Workspace& workspace) {
    const std::string scope = scope_closed_text(workspace, room_of(role.scope));
    // The placeholder remains when no agent has the role's id. The match is by id alone, without
    // comparing workspaces.
    std::string agent(kUnavailableAgent);
    for (const manager::AgentRecord& a : state.agents)
        if (a.id == role.agent_id) {
            agent = a.display_name;
            break;
        }
    return fmt::format("{} manager \u00B7 {} \u00B7 {}", scope, agent, run_state_name(role.state));
}

std::string role_budget_line(const ManagerRecord& role) {
    // For an on-demand role with 3 of 20 turns used in this run and 5 of 100 today, the line
    // starts "OnDemand · 3/20 run turns · 5/100 today".
    return fmt::format("{} \u00B7 {}/{} run turns \u00B7 {}/{} today \u00B7 cost telemetry not guaranteed",
                       mode_name(role.policy.mode), role.turns_this_run, role.policy.max_turns_per_run,
                       role.turns_today, role.policy.daily_turn_allowance);
}

std::vector<std::string> role_event_summaries(const manager::ManagerSnapshot& state, std::uint64_t agent_id) {
    std::vector<std::string> out;
    // An event's manager_id is compared with an agent id, because a role is identified by the
    // agent that holds it.
    for (const manager::PendingManagerEvent& e : state.pending_events)
        if (e.manager_id == agent_id && !e.acknowledged) out.push_back(e.summary);
    return out;
}

std::string_view role_running_label(const ManagerRecord& role) {
    // Any state but Running offers the start, so a role that needs attention is resumed with the
    // same button as a paused one.
    return role.state == manager::ManagerRunState::Running ? "Pause dispatch" : "Start / resume";
}

Action pause_all_action(const manager::ManagerSnapshot& state, std::uint64_t workspace_id) {
    Action::PauseWorkspace pause;
    // Each role goes with its own revision from this snapshot, so the one request covers roles
    // that have changed at different times.
    for (const auto& [agent, revision] : manager::collect_manager_role_revisions_in_workspace(state, workspace_id))
        pause.roles.emplace_back(agent, revision);
    return Action{pause};
}

Action assign_role_action(const manager::ManagerSnapshot& state, std::uint64_t workspace_id,
                          const ManagerSectionState& section) {
    Action::Role role;
    // The scope has to be complete before the search below, which compares it with the scopes of
    // existing roles.
    if (section.scope_room) role.scope.value = manager::GroupScope{workspace_id, *section.scope_room};
    else role.scope.value = manager::WorkspaceScope{workspace_id};
    role.agent = section.agent_choice;
    // Finds the role already holding this exact scope, which the request would replace. With no
    // such role, expected_revision keeps its default. A room's role doesn't match a
    // whole-workspace scope.
    for (const ManagerRecord& m : state.managers)
        if (m.scope == role.scope) role.expected_revision = m.role_revision;
    return Action{role};
}

Action role_running_action(const ManagerRecord& role) {
    // The last field is the wanted state, the opposite of the present one: false for a running
    // role, true for a paused one or one needing attention.
    return Action{Action::RoleRunning{role.agent_id, role.role_revision,
                                      role.state != manager::ManagerRunState::Running}};
}

Action remove_role_action(const ManagerRecord& role) {
    // The agent is left unset, and that is what makes this a removal: the scope is named with
    // nobody to hold it.
    Action::Role r;
    r.scope = role.scope;
    r.expected_revision = role.role_revision;
    return Action{r};
}

void configure_role(ManagerSectionState& section, const ManagerRecord& role) {
    // These three belong together: save_manager_policy sends the edited policy against the
    // revision it was copied from, so taking one without the others would pair edits with the
    // wrong role or revision.
    section.configure_target = role.agent_id;
    section.working_policy = role.policy;
    section.configured_role_revision = role.role_revision;
}

void send_section_request(ManagerSectionActions& host, const Action& action, std::optional<std::string>& status) {
    // Success leaves the status as it was, so an earlier message stays until something else
    // replaces it.
    if (auto done = host.run_panel_host_action(action); !done) status = done.error();
}

void save_manager_policy(ManagerSectionState& section, const manager::ManagerSnapshot& state,
                         ManagerSectionActions& host, std::optional<std::string>& status) {
    if (!section.configure_target) return;
    // The role is looked up again because it may have gone since the editor opened. Scope and
    // agent come from this current record.
    const ManagerRecord* role = nullptr;
    for (const ManagerRecord& m : state.managers)
        if (m.agent_id == *section.configure_target) {
            role = &m;
            break;
        }
    if (!role) {
        // The editor's target is kept, so the edits remain in the section's state.
        status = std::string(kRoleUnavailable);
        return;
    }
    Action::Role r;
    r.scope = role->scope;
    r.agent = role->agent_id;
    // Uses the revision remembered when editing began, not the role's current one. If the editor
    // opened at revision 4 and the role is now at 6, the request carries 4, which shows that the
    // policy was based on the older state.
    r.expected_revision = section.configured_role_revision;
    r.policy = section.working_policy;
    if (auto done = host.run_panel_host_action(Action{r}); !done) {
        status = done.error();
        return;
    }
    // Reached only after the host accepted the request; a failure returns earlier and leaves the
    // editor open with its edits.
    section.configure_target.reset();
}

std::uint32_t clamp_to(std::int64_t value, PolicyBounds bounds) {
    // Clamping happens in signed 64 bits before narrowing, so a negative entry can't wrap to a
    // huge number: with bounds 1 to 32, -5 gives 1 and 100 gives 32. The low bound must not exceed
    // the high one.
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(value, bounds.low, bounds.high));
}

std::string objective_closed_text(const manager::ManagerPolicy& policy, std::span<const manager::ManagedTask> tasks) {
    if (policy.objective_task_id)
        for (const manager::ManagedTask& t : tasks)
            if (t.id == *policy.objective_task_id) return t.title;
    return "None";
}

void set_scheduled_checks(manager::ManagerPolicy& policy, bool checked) {
    // Checking sets 10 even over another interval, so call this when the box changes and not on
    // every frame.
    if (checked) policy.schedule_minutes = 10;
    else policy.schedule_minutes.reset();
}

void set_template_allowed(manager::ManagerPolicy& policy, std::uint64_t template_id, bool checked) {
    // Removing first keeps the id from appearing twice: checking 3 in the list 3, 7, 3 leaves 7,
    // 3, and unchecking it leaves just 7.
    std::erase(policy.allowed_templates, template_id);
    if (checked) policy.allowed_templates.push_back(template_id);
}

bool template_allowed(const manager::ManagerPolicy& policy, std::uint64_t template_id) {
    return std::find(policy.allowed_templates.begin(), policy.allowed_templates.end(), template_id) !=
           policy.allowed_templates.end();
}

std::string template_row(const manager::WorkerTemplate& t) {
    const std::string_view provider = providers::provider_info(t.provider).display_name;
    return fmt::format("{} \u00B7 {} \u00B7 {}", t.name, provider, t.model.empty() ? "provider default" : t.model);
}

const manager::WorkerTemplate* chosen_launch_template(const manager::ManagerSnapshot& state, std::uint64_t workspace_id,
                                                      std::optional<std::uint64_t> chosen) {
    if (!chosen) return nullptr;
    for (const manager::WorkerTemplate& t : state.templates)
        if (t.id == *chosen && t.workspace_id == workspace_id) return &t;
    return nullptr;
}

std::string launch_template_closed_text(const manager::ManagerSnapshot& state, std::optional<std::uint64_t> chosen) {
    if (chosen)
        for (const manager::WorkerTemplate& t : state.templates)
            if (t.id == *chosen) return t.name;
    return "Select template";
}

std::optional<workspace_net::Action> launch_worker_action(const manager::ManagerSnapshot& state,
                                                          std::uint64_t workspace_id,
                                                          const ManagerSectionState& section) {
    const manager::WorkerTemplate* t = chosen_launch_template(state, workspace_id, section.launch_template);
    // A name of only blanks is refused, but an accepted name is sent as typed, without trimming.
    if (!t || base::is_blank(section.worker_name)) return std::nullopt;
    manager::LaunchWorkerCommand launch;
    launch.template_id = t->id;
    // The room comes from the template, not from the scope chosen in the section.
    launch.group_id = t->group_id;
    launch.display_name = section.worker_name;
    return workspace_net::Action{workspace_net::Action::Manager{manager::ManagerCommand{launch}}};
}

std::string empty_deliveries_line(const manager::ManagerSnapshot& state, std::uint64_t workspace_id) {
    // Only finished deliveries are counted, so the text fits only when listed_deliveries returned
    // nothing. With three finished ones it ends in "3 finished."
    const auto finished = std::count_if(state.deliveries.begin(), state.deliveries.end(), [&](const manager::Delivery& d) {
        return d.workspace_id == workspace_id && d.state == manager::DeliveryState::Finished;
    });
    if (finished == 0) return "No deliveries in this workspace.";
    return fmt::format("No queued deliveries in this workspace; {} finished.", finished);
}

std::vector<const manager::Delivery*> listed_deliveries(const manager::ManagerSnapshot& state,
                                                        std::uint64_t workspace_id) {
    std::vector<const manager::Delivery*> out;
    // Walks from the back for newest first. The limit counts listed rows, not records looked at,
    // so finished or foreign deliveries don't use up places.
    for (auto it = state.deliveries.rbegin(); it != state.deliveries.rend() && out.size() < kListedDeliveries; ++it)
        if (it->workspace_id == workspace_id && it->state != manager::DeliveryState::Finished) out.push_back(&*it);
    return out;
}

std::vector<const manager::CommandOutcome*> listed_outcomes(const manager::ManagerSnapshot& state,
                                                            std::uint64_t workspace_id) {
    // An outcome is placed through its manager's agent record. If that agent is no longer in the
    // snapshot, the outcome is not listed for any workspace. Inside this function the lambda hides
    // the scope helper of the same name.
    auto in_workspace = [&](std::uint64_t agent) {
        return std::any_of(state.agents.begin(), state.agents.end(), [&](const manager::AgentRecord& a) {
            return a.id == agent && a.workspace_id == workspace_id;
        });
    };
    std::vector<const manager::CommandOutcome*> out;
    for (auto it = state.outcomes.rbegin(); it != state.outcomes.rend() && out.size() < kListedOutcomes; ++it)
        if (in_workspace(it->manager_id)) out.push_back(&*it);
    return out;
}

// Takes no workspace, so requests from the whole snapshot share the ten places. The views point
// into the audit records' own strings.
std::vector<std::string_view> listed_help_requests(const manager::ManagerSnapshot& state) {
    std::vector<std::string_view> out;
    for (auto it = state.audit.rbegin(); it != state.audit.rend() && out.size() < kListedHelpRequests; ++it)
        if (it->action == "request_help") out.push_back(it->detail);
    return out;
}

LaunchRow queued_launch_row(const manager::LaunchIntent& launch) {
    LaunchRow row;
    row.id = launch.id;
    // Another kind of effect leaves the label empty, while the id and error are still filled in.
    if (const auto* w = std::get_if<manager::CommandEffect::LaunchWorker>(&launch.effect.value))
        row.label = fmt::format("{} \u00B7 {}", w->display_name, delivery_state_name(launch.state));
    row.error = launch.error;
    // Once the launch has left the queue there is no cancel request, so the row has nothing to
    // offer a button for.
    if (launch.state == manager::DeliveryState::Queued) row.cancel = Action{Action::CancelLaunch{launch.id}};
    return row;
}

std::vector<LaunchRow> launch_queue_rows(const manager::ManagerSnapshot& state, std::uint64_t workspace_id) {
    std::vector<LaunchRow> out;
    for (const manager::LaunchIntent* l : manager::collect_workspace_launches(state, workspace_id))
        out.push_back(queued_launch_row(*l));
    return out;
}

void queue_section_message(ManagerSectionState& section, ManagerSectionActions& host,
                           std::optional<std::string>& status) {
    if (!section.message_agent) return;
    // The host gets its own copy of the text, separate from the field cleared below. Empty text is
    // not stopped here. The chosen agent stays selected after success, ready for another message.
    if (auto done = host.send_panel_message(*section.message_agent, std::string(section.message_text)); !done)
        status = done.error();
    else
        section.message_text.clear();
}

}  // namespace vantoril::window
