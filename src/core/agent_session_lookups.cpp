/*
 * Answers questions about agent desks by scanning the caller's span from the front, keeping no
 * state of its own. The single-desk finders share one identity test and differ in whether an
 * exited desk still counts. They return the first match as a pointer into that span or as an
 * index, so a result holds only while the span's storage and order stay unchanged. The row lists
 * copy what they need and keep the span's order.
 */
#include "core/agent_session_lookups.h"

#include <algorithm>

#include "core/campus_entry_reference.h"
#include "storage/workspace_operations.h"

namespace vantoril::window {

namespace {

// An agent id alone is not enough: a desk with the same id but another generation is a different
// run and doesn't match. Exited desks pass, so a caller that needs a running one must test that
// itself.
bool same_incarnation(const AgentDeskFacts& s, std::uint64_t agent, std::uint64_t generation,
                      storage::WorkspaceId workspace) {
    return !s.closed && s.agent_id == agent && s.generation == generation && s.workspace_id == workspace;
}

// Turns a position into a pointer, with null for no match. The position must come from a scan of
// the same span, since it is not checked against the size here.
const AgentDeskFacts* at(std::span<const AgentDeskFacts> sessions, std::optional<std::size_t> position) {
    return position ? &sessions[*position] : nullptr;
}

}  // namespace

const AgentDeskFacts* find_running_agent_session_in_workspace(std::span<const AgentDeskFacts> sessions,
                                                              std::uint64_t agent, std::uint64_t generation,
                                                              storage::WorkspaceId workspace) {
    // An exited match doesn't end the scan, so a running desk with the same identity further on is
    // still found.
    for (const AgentDeskFacts& s : sessions)
        if (same_incarnation(s, agent, generation, workspace) && !s.exited) return &s;
    return nullptr;
}

const AgentDeskFacts* find_running_agent_session_for_provider_setting(std::span<const AgentDeskFacts> sessions,
                                                                      std::uint64_t agent, std::uint64_t generation,
                                                                      storage::WorkspaceId workspace) {
    return find_running_agent_session_in_workspace(sessions, agent, generation, workspace);
}

const AgentDeskFacts* find_agent_session_for_policy_update(std::span<const AgentDeskFacts> sessions,
                                                           std::uint64_t agent, std::uint64_t generation,
                                                           storage::WorkspaceId workspace) {
    // Takes the first match even if it has exited. If an exited desk and a running one share the
    // identity, this can return the exited one while the running finder returns the other.
    return at(sessions, position_agent_session_in_workspace(sessions, agent, generation, workspace));
}

const AgentDeskFacts* find_agent_session_for_workspace_change(std::span<const AgentDeskFacts> sessions,
                                                              std::uint64_t agent, std::uint64_t generation,
                                                              storage::WorkspaceId workspace) {
    return find_agent_session_for_policy_update(sessions, agent, generation, workspace);
}

std::optional<std::size_t> position_agent_session_in_workspace(std::span<const AgentDeskFacts> sessions,
                                                               std::uint64_t agent, std::uint64_t generation,
                                                               storage::WorkspaceId workspace) {
    for (std::size_t i = 0; i < sessions.size(); ++i)
        if (same_incarnation(sessions[i], agent, generation, workspace)) return i;
    return std::nullopt;
}

std::optional<std::size_t> position_opted_in_recipient(std::span<const AgentDeskFacts> sessions,
                                                       storage::WorkspaceId workspace, const std::string& name) {
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const AgentDeskFacts& s = sessions[i];
        // Names are compared byte for byte, so case matters. When two desks qualify, the one
        // earlier in the span gets the position.
        if (!s.closed && s.workspace_id == workspace && s.name == name && s.coordination && !s.exited) return i;
    }
    return std::nullopt;
}

bool agent_name_taken_in_workspace(std::span<const std::string> names, std::span<const AgentDeskFacts> sessions,
                                   storage::WorkspaceId workspace) {
    // An exited desk keeps its name taken until it is closed. An empty list of names is never
    // taken.
    return std::any_of(sessions.begin(), sessions.end(), [&](const AgentDeskFacts& s) {
        return !s.closed && s.workspace_id == workspace && std::find(names.begin(), names.end(), s.name) != names.end();
    });
}

// An unconfirmed model counts as busy even when the desk's own busy flag is off.
bool agent_session_busy(const AgentDeskFacts& session) { return !session.model_confirmed || session.busy; }

std::vector<WorkspaceSessionName> collect_workspace_session_names(std::span<const AgentDeskFacts> sessions,
                                                                  const storage::Workspace& workspace) {
    std::vector<WorkspaceSessionName> rows;
    // The index runs over the whole span, not only this workspace's desks, because the reference
    // number below is made from it.
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const AgentDeskFacts& s = sessions[i];
        if (s.workspace_id != workspace.id) continue;
        const std::optional<std::size_t> room = storage::room_position(workspace, s.room_id);
        std::optional<std::string> room_name;
        // The position is checked against the group count before indexing; a room that isn't found
        // leaves the name empty while the row still carries its room id.
        if (room && *room < workspace.groups.size()) room_name = workspace.groups[*room];
        // The desk at index 2 gets reference 64 + 2 = 66, even if it is the first row of this
        // workspace.
        rows.push_back({s.name, std::move(room_name), s.agent_id,
                        campus_entry_reference_id({CampusEntryKind::RunningAgent, i}), s.room_id});
    }
    return rows;
}

std::vector<LiveSessionRow> list_live_sessions_of_workspace(std::span<const AgentDeskFacts> sessions,
                                                            storage::WorkspaceId workspace) {
    std::vector<LiveSessionRow> rows;
    // Closed and exited desks still give a row here, with running set to false.
    for (const AgentDeskFacts& s : sessions)
        if (s.agent_id != 0 && s.workspace_id == workspace) rows.push_back({s.name, s.agent_id, !s.exited && !s.closed});
    return rows;
}

std::vector<ConnectionSessionRow> list_live_sessions_for_connections(std::span<const AgentDeskFacts> sessions,
                                                                     std::span<const storage::Workspace> workspaces) {
    std::vector<ConnectionSessionRow> rows;
    for (const AgentDeskFacts& s : sessions) {
        // The identity test comes first, so desks without one skip the search through the
        // workspaces.
        if (s.agent_id == 0) continue;
        const bool known = std::any_of(workspaces.begin(), workspaces.end(),
                                       [&](const storage::Workspace& w) { return w.id == s.workspace_id; });
        if (known) rows.push_back({s.workspace_id.value(), s.agent_id, s.generation, !s.exited && !s.closed});
    }
    return rows;
}

}  // namespace vantoril::window
