/*
 * Decides whether an action requested for one workspace names only targets that belong to it. The
 * entry point wraps the manager snapshot and the workspace id in a Scope, then dispatches on the
 * action's type to a rule built from the Scope's lookups. Connections, plugins and terminals are
 * looked up through the WorkspaceTargets callbacks instead of the snapshot. Manager commands,
 * roles and plugin forms have helpers of their own, and every failed rule ends in the same error
 * text.
 */
#include "document_sync/target_containment.h"

#include <algorithm>
#include <type_traits>

#include "collaboration/collaboration_graph.h"
#include "plans/plan_files.h"

namespace vantoril::document_sync {
namespace {

using manager::AgentRecord;
using workspace_net::Action;

// Holds a reference to the snapshot, so it must not outlive it; the entry point creates one for a
// single check. Each lookup compares the workspace as well as the id, so an id from another
// workspace counts as not found.
struct Scope {
    const manager::ManagerSnapshot& state;
    std::uint64_t w;

    // A condition holds when some record of the state satisfies all of it.
    template <class Pred>
    bool any_agent(std::uint64_t id, Pred pred) const {
        return std::any_of(state.agents.begin(), state.agents.end(),
                           [&](const AgentRecord& a) { return a.id == id && a.workspace_id == w && pred(a); });
    }
    bool agent_of(std::uint64_t id) const {
        return any_agent(id, [](const AgentRecord&) { return true; });
    }
    // Accepts an inactive or stopped agent as long as the generation matches: a request naming
    // generation 3 fails once the record says 4.
    bool agent_at(std::uint64_t id, std::uint64_t generation) const {
        return any_agent(id, [&](const AgentRecord& a) { return a.generation == generation; });
    }
    bool active_at(std::uint64_t id, std::uint64_t generation) const {
        return any_agent(id, [&](const AgentRecord& a) { return a.generation == generation && a.active; });
    }
    // While status_revision is 0 the active flag decides. After that only the phase counts, so an
    // agent whose active flag is false is still live unless its phase is Stopped or SessionLost.
    bool live_at(std::uint64_t id, std::uint64_t generation) const {
        return any_agent(id, [&](const AgentRecord& a) {
            if (a.generation != generation) return false;
            if (a.status.status_revision == 0) return a.active;
            return a.status.phase != manager::AgentPhase::Stopped &&
                   a.status.phase != manager::AgentPhase::SessionLost;
        });
    }
    // Compares the agent's group id only; the caller checks separately that the room itself is in
    // the workspace.
    bool agent_in_room(std::uint64_t id, std::uint64_t group) const {
        return any_agent(id, [&](const AgentRecord& a) { return a.group_id == group; });
    }
    bool room(std::uint64_t id) const {
        return std::any_of(state.groups.begin(), state.groups.end(),
                           [&](const auto& g) { return g.id == id && g.workspace_id == w; });
    }
    bool task(std::uint64_t id) const {
        return std::any_of(state.tasks.begin(), state.tasks.end(),
                           [&](const auto& t) { return t.id == id && t.workspace_id == w; });
    }
    bool delivery(std::uint64_t id) const {
        return std::any_of(state.deliveries.begin(), state.deliveries.end(),
                           [&](const auto& d) { return d.id == id && d.workspace_id == w; });
    }
    // Without a group, a template from any room of the workspace will do; with one, it must belong
    // to exactly that room.
    bool worker_template(std::uint64_t id, std::optional<std::uint64_t> group = std::nullopt) const {
        return std::any_of(state.templates.begin(), state.templates.end(), [&](const manager::WorkerTemplate& t) {
            return t.id == id && t.workspace_id == w && (!group || t.group_id == *group);
        });
    }
    // The launch is tied to the workspace through the room its worker would join, so a launch with
    // any other kind of effect never matches.
    bool launch_into_room(std::uint64_t id) const {
        for (const auto& l : state.launches) {
            if (l.id != id) continue;
            const auto* worker = std::get_if<manager::CommandEffect::LaunchWorker>(&l.effect.value);
            if (worker && room(worker->group_id)) return true;
        }
        return false;
    }
};

// Checks form only: exactly 64 hexadecimal digits in either case. The explicit ranges keep the
// result independent of the locale.
bool hex64(std::string_view s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Optional ids are checked only when present, so leaving one out passes, while a present id must
// resolve inside the workspace.
bool manager_command_inside(const Scope& s, const manager::ManagerCommand& command) {
    using M = manager::ManagerCommand;
    return std::visit(
        [&](const auto& c) -> bool {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, M::CreateTask>) {
                if (!s.room(c.group_id)) return false;
                if (c.reviewer_id && !s.agent_of(*c.reviewer_id)) return false;
                if (c.parent_task_id && !s.task(*c.parent_task_id)) return false;
                // An empty dependency list passes, because all_of is true for an empty range.
                return std::all_of(c.dependencies.begin(), c.dependencies.end(),
                                   [&](std::uint64_t t) { return s.task(t); });
            } else if constexpr (std::is_same_v<T, M::AssignTask>) {
                return s.task(c.task_id) && s.agent_of(c.agent_id);
            } else if constexpr (std::is_same_v<T, M::LaunchWorker>) {
                if (!s.room(c.group_id)) return false;
                if (c.task_id && !s.task(*c.task_id)) return false;
                // The template must come from the room being launched into: one from room 4 cannot
                // start a worker in room 5, even within the same workspace.
                return s.worker_template(c.template_id, c.group_id);
            } else if constexpr (std::is_same_v<T, M::SendMessage> || std::is_same_v<T, M::SubmitResult> ||
                                 std::is_same_v<T, M::RequestHelp>) {
                return false;  // these belong to agents, not to viewers
            } else if constexpr (std::is_same_v<T, M::PlanStatus>) {
                if (c.workspace_id != s.w) return false;
                return !c.owner_group_id || s.room(*c.owner_group_id);
            } else {
                // Every remaining command is judged by its task alone. A new command type without
                // a task_id member fails to compile here and so needs its own branch.
                return s.task(c.task_id);
            }
        },
        command.value);
}

bool role_inside(const Scope& s, const Action::Role& r) {
    // Stays empty for a workspace-wide role, which lets its policy name templates from any room. A
    // role scoped to a group sets it, and each allowed template must then belong to that room.
    std::optional<std::uint64_t> scope_room;
    if (const auto* ws = std::get_if<manager::WorkspaceScope>(&r.scope.value)) {
        if (ws->workspace_id != s.w) return false;
    } else {
        // A scope holding anything but these two alternatives would make std::get throw, so a
        // third kind needs its own branch first.
        const auto& gs = std::get<manager::GroupScope>(r.scope.value);
        if (gs.workspace_id != s.w || !s.room(gs.group_id)) return false;
        scope_room = gs.group_id;
    }
    if (r.agent && !s.agent_of(*r.agent)) return false;
    if (r.policy) {
        if (r.policy->objective_task_id && !s.task(*r.policy->objective_task_id)) return false;
        for (std::uint64_t id : r.policy->allowed_templates)
            if (!s.worker_template(id, scope_room)) return false;
    }
    return true;
}

// Bounds the form before the plugin is looked up: at most 24 entries, each a string of at most
// 32,768 bytes, which limits the values to 786,432 bytes together. An empty form is allowed.
bool plugin_form_inside(const Action::PluginPanel& p) {
    if (p.plugin == 0 || p.action.size() > 256 || p.form.size() > 24) return false;
    return std::all_of(p.form.begin(), p.form.end(), [](const auto& entry) {
        return entry.second.is_string() && entry.second.as_string().size() <= 32768;
    });
}

// The branch is chosen at compile time by the action's type. The rules differ in how strict they
// are about an agent: some need only its id, others its generation, an active flag or a live
// status.
bool inside(const Scope& s, const Action& action, const WorkspaceTargets& targets) {
    using workspace_net::ConnectionAction;
    using workspace_net::RoomAction;
    return std::visit(
        [&](const auto& a) -> bool {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, Action::AgentSpecialties> || std::is_same_v<T, Action::AgentStartup> ||
                          std::is_same_v<T, Action::RoleRunning>) {
                return s.agent_of(a.agent);
            } else if constexpr (std::is_same_v<T, Action::AgentPlacement>) {
                // Both tests are needed: the first places the room in the workspace, the second
                // places the agent in that room.
                return s.room(a.group) && s.agent_in_room(a.agent, a.group);
            } else if constexpr (std::is_same_v<T, Action::Collaboration>) {
                // Lets the graph validator ask whether an agent id belongs to this workspace.
                auto member = [&](storage::AgentId id) { return s.agent_of(id.value()); };
                return campus::validate_collaboration_graph(a.graph, nullptr, member).ok();
            } else if constexpr (std::is_same_v<T, Action::AccountPolicy> ||
                                 std::is_same_v<T, Action::ProviderSession>) {
                // Requires the active flag itself, unlike the live_at rule used further down,
                // which goes by the phase once a status has been reported.
                return s.active_at(a.agent, a.generation);
            } else if constexpr (std::is_same_v<T, Action::SavedAgent> ||
                                 std::is_same_v<T, Action::ForgetTerminalProfile> ||
                                 std::is_same_v<T, Action::DeleteWorkspace> ||
                                 std::is_same_v<T, Action::ArchiveCompleted> ||
                                 std::is_same_v<T, Action::RecoverFieldPlan> ||
                                 std::is_same_v<T, Action::WorkspaceSettings>) {
                // Accepted without reading any field. If one of these types gains an id of a room,
                // task or agent, it needs a branch that checks it.
                return true;
            } else if constexpr (std::is_same_v<T, Action::AgentPresentation>) {
                // The agent and the room are checked independently, so the agent need not be in
                // that room, unlike for AgentPlacement.
                return s.room(a.group) && s.agent_at(a.agent, a.generation);
            } else if constexpr (std::is_same_v<T, Action::LinkExistingPlan> || std::is_same_v<T, Action::TaskField>) {
                return s.task(a.task);
            } else if constexpr (std::is_same_v<T, Action::PauseWorkspace>) {
                // Up to 128 roles are accepted, none included, and a single agent from elsewhere
                // rejects the whole action.
                if (a.roles.size() > 128) return false;
                return std::all_of(a.roles.begin(), a.roles.end(), [&](const auto& r) { return s.agent_of(r.first); });
            } else if constexpr (std::is_same_v<T, Action::TemplateFromAgent> ||
                                 std::is_same_v<T, Action::SwitchAccount> ||
                                 std::is_same_v<T, Action::ProviderMaintenance> ||
                                 std::is_same_v<T, Action::EnableQueuedWork> ||
                                 std::is_same_v<T, Action::ProviderSetting> || std::is_same_v<T, Action::Message> ||
                                 std::is_same_v<T, Action::AgentControl> || std::is_same_v<T, Action::TaskControl> ||
                                 std::is_same_v<T, Action::Approval>) {
                return s.live_at(a.agent, a.generation);
            } else if constexpr (std::is_same_v<T, Action::RegisterConnection>) {
                const json::Value* id = connection_config_workspace(a.config);
                // The kind is tested before the number is read, so a config without an id, or with
                // the id written as a string such as "7", is refused.
                return id && id->kind() == json::Kind::Unsigned && id->as_u64() == s.w;
            } else if constexpr (std::is_same_v<T, Action::RetireAgent>) {
                // The agent does not have to be live, so one that has already stopped can still be
                // retired.
                return s.agent_at(a.agent, a.generation);
            } else if constexpr (std::is_same_v<T, Action::StartTerminal> || std::is_same_v<T, Action::StartAgent>) {
                return s.room(a.group);
            } else if constexpr (std::is_same_v<T, Action::Delivery>) {
                return s.delivery(a.delivery);
            } else if constexpr (std::is_same_v<T, Action::CancelLaunch>) {
                return s.launch_into_room(a.launch);
            } else if constexpr (std::is_same_v<T, Action::ResumeHistory>) {
                // Only the form of the record id is checked; it is not looked up in the snapshot.
                return hex64(a.record);
            } else if constexpr (std::is_same_v<T, Action::Connection>) {
                if (a.connection.empty() || a.connection.size() > 256) return false;
                // An unset callback counts as not found, which also avoids calling an empty
                // std::function. The plugin and terminal branches do the same.
                if (!targets.has_connection || !targets.has_connection(s.w, a.connection)) return false;
                return std::visit(
                    [&](const auto& c) -> bool {
                        using C = std::decay_t<decltype(c)>;
                        // These four also name an agent, which must be in the workspace too; for
                        // the others the connection check above is enough.
                        if constexpr (std::is_same_v<C, ConnectionAction::CloseSession> ||
                                      std::is_same_v<C, ConnectionAction::Deny> ||
                                      std::is_same_v<C, ConnectionAction::Regrant> ||
                                      std::is_same_v<C, ConnectionAction::Remove>) {
                            return s.agent_of(c.agent);
                        } else {
                            return true;
                        }
                    },
                    a.action.value);
            } else if constexpr (std::is_same_v<T, Action::Room>) {
                return std::visit(
                    [&](const auto& r) -> bool {
                        using R = std::decay_t<decltype(r)>;
                        if constexpr (std::is_same_v<R, RoomAction::Create> || std::is_same_v<R, RoomAction::Tidy>) {
                            return true;
                        } else {
                            return s.room(r.group);
                        }
                    },
                    a.action.value);
            } else if constexpr (std::is_same_v<T, Action::Plan>) {
                return plans::validate_plan_name(a.name).ok();
            } else if constexpr (std::is_same_v<T, Action::PluginPanel>) {
                // The form test comes first, so the callback is never asked about plugin 0 or an
                // oversized form.
                return plugin_form_inside(a) && targets.has_plugin && targets.has_plugin(s.w, a.plugin);
            } else if constexpr (std::is_same_v<T, Action::Terminal>) {
                return a.terminal != 0 && targets.has_terminal && targets.has_terminal(s.w, a.terminal);
            } else if constexpr (std::is_same_v<T, Action::Manager>) {
                return manager_command_inside(s, a.command);
            } else {
                // Stops the build when an action type is added without a rule, instead of letting
                // it fall into the role check.
                static_assert(std::is_same_v<T, Action::Role>);
                return role_inside(s, a);
            }
        },
        action.value);
}

}  // namespace

// Returns a pointer into the config, so it is valid only while the config lives unchanged, or null
// when there is no such field. "workspaceId" wins if both spellings are present, even when its
// value is not a usable number; judging the value is left to the caller.
const json::Value* connection_config_workspace(const json::Value& config) {
    if (!config.is_object()) return nullptr;
    if (const json::Value* id = config.as_object().find("workspaceId")) return id;
    return config.as_object().find("workspace_id");
}

Result<void> check_target_in_workspace(const manager::ManagerSnapshot& state, std::uint64_t workspace,
                                       const workspace_net::Action& action, const WorkspaceTargets& targets) {
    // The temporary Scope lives until the whole condition has been evaluated, which covers every
    // lookup made through it.
    if (inside(Scope{state, workspace}, action, targets)) return {};
    return fail(std::string(kTargetOutside));
}

}  // namespace vantoril::document_sync
