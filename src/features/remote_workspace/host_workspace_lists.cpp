/*
 * Fills the parts of a workspace document that show who sits in each room and what the settings
 * keep for the workspace. The last function drives the rest: it counts what is active, then calls
 * the campus, history, kept agent and profile builders with the same settings, desks and manager
 * state. The campus builder merges terminals, live agent sessions and saved agents into one
 * occupant form. Entry references are made from list positions, so all inputs of one call must
 * describe the same moment. The functions only read their inputs and keep no state.
 */
#include "features/remote_workspace/host_workspace_lists.h"

#include <algorithm>
#include <variant>

#include "commands/record_revisions.h"
#include "commands/workspace_actions.h"
#include "commands/workspace_document_rows.h"
#include "core/agent_session_lookups.h"
#include "core/campus_rows.h"
#include "core/room_agents.h"
#include "json/record.h"
#include "providers/accounts.h"
#include "storage/settings_json.h"
#include "ui/color.h"
#include "workspace_net/agent_summary.h"

namespace vantoril::app {
namespace {

// A room manager goes out as "GroupManager", the spelling viewers receive. Worker and any value
// outside the enumeration end at the final return.
std::string_view write_campus_role_name(window::AgentRole role) {
    switch (role) {
    case window::AgentRole::RoomManager: return "GroupManager";
    case window::AgentRole::WorkspaceManager: return "WorkspaceManager";
    case window::AgentRole::Worker: break;
    }
    return "Worker";
}

// The view of one occupant of a campus room, as a remote viewer reads it.
workspace_net::CampusOccupant write_campus_agent_entry(std::uint64_t id, std::optional<std::uint64_t> agent,
                                                      std::optional<std::uint64_t> terminal, std::string_view role,
                                                      campus::CampusAgentState state, ui::Color32 color,
                                                      std::string name, std::string status, std::string bubble,
                                                      std::string model_provider) {
    // The quota flag is derived from the state here, so the two cannot disagree. The last value
    // leaves the summary empty: terminals keep it that way, and both agent paths fill it
    // afterwards.
    return {id,
            agent,
            terminal,
            std::string(role),
            std::string(campus::write_campus_state_name(state)),
            {color.r, color.g, color.b, color.a},
            state == campus::CampusAgentState::Quota,
            std::move(name),
            std::move(status),
            std::move(bubble),
            std::move(model_provider),
            std::nullopt};
}

// A saved agent's role: its first manager record in the workspace, whichever room it names.
window::AgentRole saved_agent_role(const manager::ManagerSnapshot& state, std::uint64_t agent,
                                   storage::WorkspaceId workspace) {
    // Records of other agents or other workspaces are passed over, so an agent managing a room in
    // workspace 7 and nothing else is a Worker when asked about workspace 4.
    for (const manager::ManagerRecord& m : state.managers) {
        if (m.agent_id != agent) continue;
        // The else branch belongs to this outer test: a room scope of another workspace moves on
        // to the next record and never reaches `std::get`, which would throw on it.
        if (const auto* room = std::get_if<manager::GroupScope>(&m.scope.value)) {
            if (room->workspace_id == workspace.value()) return window::AgentRole::RoomManager;
        } else if (std::get<manager::WorkspaceScope>(m.scope.value).workspace_id == workspace.value()) {
            return window::AgentRole::WorkspaceManager;
        }
    }
    return window::AgentRole::Worker;
}

}  // namespace

// The result is indexed from `first_room`, not from room 0. With four rooms and the range [2, 5),
// the end is clamped to 4 and the result holds two arrays, the first for room 2. A workspace
// position beyond the settings gives an empty result.
CampusRooms collect_room_campus_figures(const storage::Settings& settings, std::size_t workspace,
                                        const DeskFacts& desks, const manager::ManagerSnapshot& state,
                                        std::size_t first_room, std::size_t end_room) {
    CampusRooms rooms;
    if (workspace >= settings.workspaces.size()) return rooms;
    const storage::Workspace& w = settings.workspaces[workspace];
    // Collected once for the whole workspace and filtered by room inside the loop.
    const std::vector<window::WorkspaceSessionName> session_names =
        window::collect_workspace_session_names(desks.agents, w);
    for (std::size_t room = first_room; room < std::min(end_room, w.groups.size()); ++room) {
        // The array is added before anything is filtered, so an empty room keeps its place and the
        // positions still match the rooms. The reference stays valid because `rooms` does not grow
        // again until the next pass.
        std::vector<workspace_net::CampusOccupant>& list = rooms.emplace_back();
        for (std::size_t i = 0; i < desks.terminals.size(); ++i) {
            const window::TerminalDeskFacts& t = desks.terminals[i];
            if (!window::desk_in_room(t, w, room)) continue;
            const auto s = t.exited ? campus::CampusAgentState::Offline : campus::CampusAgentState::Terminal;
            // The reference combines the entry kind with the position in the desk list, so a
            // terminal and an agent at the same position are told apart by kind.
            list.push_back(write_campus_agent_entry(
                window::campus_entry_reference_id({window::CampusEntryKind::Terminal, i}), std::nullopt, t.terminal_id,
                "Worker", s, campus::campus_agent_state_color(s), t.name,
                std::string(campus::campus_agent_state_label(s)), t.activity, "Terminal"));
        }
        // The room's agents with a summary, by the workspace's session rows.
        const std::vector<window::RoomAgentSummary> summaries =
            window::collect_room_agent_summaries(desks.agents, state, settings, workspace, room);
        for (const window::WorkspaceSessionName& row : session_names) {
            // `group_ids` may be shorter than `groups`. A room without an id gets no agents,
            // running or saved, but can still show its terminals.
            if (room >= w.group_ids.size() || row.room_id != w.group_ids[room]) continue;
            // The row's reference is turned back into a position in `desks.agents`. It is used
            // unchecked, which holds because the rows were built from this same list.
            const window::AgentDeskFacts& a = desks.agents[window::read_campus_entry_reference(row.reference).position];
            // Joins the two views of an agent by desk. The session rows decide the order, and the
            // summaries only supply the details.
            const auto found = std::find_if(summaries.begin(), summaries.end(),
                                            [&](const window::RoomAgentSummary& s) { return s.desk == a.desk; });
            // A session without a summary in this room is left out.
            if (found == summaries.end()) continue;
            const window::RoomAgentSummary& s = *found;
            // An exit outranks the last reported status, so an agent that stopped while busy shows
            // as offline.
            const auto st = a.exited ? campus::CampusAgentState::Offline : campus::campus_agent_state_of(s.status);
            workspace_net::CampusOccupant o =
                write_campus_agent_entry(row.reference, row.agent_id, std::nullopt, write_campus_role_name(s.role), st,
                                        s.provider_color, s.name, std::string(campus::campus_agent_state_label(st)),
                                        s.activity, s.model_line);
            workspace_net::AgentSummary& summary = o.summary.emplace();
            summary.model = a.model_label;
            summary.provider = window::provider_short_name(a.provider);
            summary.effort = a.effort_label;
            summary.room = s.room;
            summary.tasks = s.task_lines;
            summary.additional_tasks = s.further_tasks;
            // Without a protocol session these two fields stay as the new summary has them, so no
            // permission is reported that no session has stated.
            if (a.has_protocol_session) {
                summary.allow_edits = a.edits_allowed;
                summary.coordination = a.coordination;
            }
            summary.context_used = a.context_used;
            summary.context_size = a.context_window;
            summary.context_percent = a.context_percent;
            summary.limits = a.rate_limits;
            summary.credits = a.latest_credits;
            list.push_back(std::move(o));
        }
        // Kept agents that do not run sit at their desks, offline.
        for (std::size_t k = 0; k < settings.conversations.size(); ++k) {
            const storage::ConversationProfile& kept = settings.conversations[k];
            // Both the workspace and the room must match, and the bounds test has to come before
            // `group_ids[room]` is read.
            if (kept.workspace_id != w.id.value() || room >= w.group_ids.size() || kept.group_id != w.group_ids[room].value()) continue;
            // A retired session that lingers in the list no longer holds the agent.
            const bool running = std::any_of(desks.agents.begin(), desks.agents.end(),
                                             [&](const window::AgentDeskFacts& a) { return a.agent_id == kept.agent_id && !a.closed; });
            // The test covers desks in any room or workspace, so an agent running elsewhere is not
            // also shown as saved here. An exited desk that is not closed counts as running too:
            // the session loop above handles it, and a second entry is avoided.
            if (running) continue;
            // A saved agent has no desk to take a role from, so the manager records decide.
            const window::AgentRole role = saved_agent_role(state, kept.agent_id, w.id);
            const std::string& model = kept.runtime.model;
            const std::string provider(window::provider_display_name(kept.provider));
            workspace_net::CampusOccupant& o =
                list.emplace_back(write_campus_agent_entry(
                    window::campus_entry_reference_id({window::CampusEntryKind::SavedAgent, k}), kept.agent_id,
                    std::nullopt, write_campus_role_name(role), campus::CampusAgentState::Offline, ui::Color32::rgb(0xA0A0AA),
                    kept.name, "Saved", "Saved \u00B7 Not running", model + " \u00B7 " + provider));
            // What a saved agent says of itself: its model and provider, nothing of a run.
            workspace_net::AgentSummary& summary = o.summary.emplace();
            summary.model = model;
            summary.provider = provider;
        }
    }
    return rooms;
}

// Each revision is the record's digest as it stands now, so an edit that
// names it is refused once the record changes.
std::vector<workspace_net::TerminalProfileEntry> list_terminal_profiles_json(const storage::Settings& settings,
                                                                            storage::WorkspaceId workspace) {
    std::vector<workspace_net::TerminalProfileEntry> rows;
    // Profiles point to their workspace by position, unlike the other records, which hold its id.
    // The position is therefore checked before it is used and then compared through the id found
    // there.
    for (const storage::LaunchProfile& p : settings.profiles)
        if (p.workspace < settings.workspaces.size() && settings.workspaces[p.workspace].id == workspace)
            rows.push_back({p, window::launch_profile_json_digest_hex(p)});
    return rows;
}

std::vector<workspace_net::KeptAgentEntry> list_kept_agents_json(const storage::Settings& settings,
                                                                 storage::WorkspaceId workspace) {
    std::vector<workspace_net::KeptAgentEntry> rows;
    // The revision is computed from the record on each call, so two reads of an unchanged record
    // give the same value.
    for (const storage::ConversationProfile& p : settings.conversations)
        if (p.workspace_id == workspace.value()) rows.push_back({p, window::conversation_profile_json_digest_hex(p)});
    return rows;
}

std::vector<workspace_net::SessionHistoryEntry> list_host_session_history_json(const storage::Settings& settings,
                                                                               storage::WorkspaceId workspace) {
    std::vector<workspace_net::SessionHistoryEntry> rows;
    for (const storage::ProviderSessionRecord& r : settings.session_history)
        if (r.workspace_id == workspace.value()) rows.push_back({window::provider_session_json_digest_hex(r), r});
    return rows;
}

void add_workspace_view_lists(workspace_net::WorkspaceDocument& document, const storage::Settings& settings,
                              std::size_t workspace, const DeskFacts& desks, const manager::ManagerSnapshot& state) {
    // An unknown workspace leaves the document untouched, including lists it already holds.
    if (workspace >= settings.workspaces.size()) return;
    const storage::Workspace& w = settings.workspaces[workspace];
    // Counts across the whole host, because the capacity is shared by its workspaces, and
    // terminals count as well. Three agents of which one has exited, plus two live terminals, give
    // 4.
    std::uint64_t active = 0;
    for (const window::AgentDeskFacts& a : desks.agents)
        if (!a.exited && !a.closed) ++active;
    for (const window::TerminalDeskFacts& t : desks.terminals)
        if (!t.exited) ++active;
    document.agent_capacity = kAgentCapacity;
    document.active_agents = active;
    document.agent_placement = true;
    // This list is appended to below, so it is emptied first; otherwise a reused document would
    // carry old flags ahead of the new ones.
    document.room_has_space.clear();
    const window::DeskLists lists{desks.terminals, desks.agents, desks.pending_starts};
    for (bool flag : window::collect_room_has_space_flags(settings.workspaces, w.id, w.groups.size(), lists, state))
        document.room_has_space.emplace_back(flag);
    // The full range is requested, so position i in the campus is room i of the workspace.
    document.campus = collect_room_campus_figures(settings, workspace, desks, state, 0, w.groups.size());
    document.history = list_host_session_history_json(settings, w.id);
    document.kept_agents = list_kept_agents_json(settings, w.id);
    document.terminal_profiles = list_terminal_profiles_json(settings, w.id);
    // The provider accounts that may run for the workspace's folder: names and kinds, no credentials.
    document.accounts.clear();
    for (const storage::ProviderAccount* account :
         providers::collect_workspace_accounts(settings, settings.accounts, w.directory))
        document.accounts.push_back(*account);
}

}  // namespace vantoril::app
