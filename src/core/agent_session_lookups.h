#pragma once
// Finders and positions over the window's agent desks, by identity and
// generation, workspace and name. Desks name their workspace by id, so "in
// workspace W" is a compare of that id. A closed desk is gone for all of them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/desk_facts.h"
#include "storage/workspace.h"

namespace vantoril::window {

// Not exited, with that identity and generation, in the workspace.
const AgentDeskFacts* find_running_agent_session_in_workspace(std::span<const AgentDeskFacts> sessions,
                                                              std::uint64_t agent, std::uint64_t generation,
                                                              storage::WorkspaceId workspace);
// Provider-setting changes (mode, model, options): the same rule as above.
const AgentDeskFacts* find_running_agent_session_for_provider_setting(std::span<const AgentDeskFacts> sessions,
                                                                      std::uint64_t agent, std::uint64_t generation,
                                                                      storage::WorkspaceId workspace);
// Account-switch policy edits: exited sessions match too.
const AgentDeskFacts* find_agent_session_for_policy_update(std::span<const AgentDeskFacts> sessions,
                                                           std::uint64_t agent, std::uint64_t generation,
                                                           storage::WorkspaceId workspace);
// Workspace changes of an agent: the same rule as the policy finder.
const AgentDeskFacts* find_agent_session_for_workspace_change(std::span<const AgentDeskFacts> sessions,
                                                              std::uint64_t agent, std::uint64_t generation,
                                                              storage::WorkspaceId workspace);
// Renames and room moves: the policy finder's rule, as a list position.
std::optional<std::size_t> position_agent_session_in_workspace(std::span<const AgentDeskFacts> sessions,
                                                               std::uint64_t agent, std::uint64_t generation,
                                                               storage::WorkspaceId workspace);
// A running, opted-in session of the workspace with exactly that name.
std::optional<std::size_t> position_opted_in_recipient(std::span<const AgentDeskFacts> sessions,
                                                       storage::WorkspaceId workspace, const std::string& name);
// True when a session of the workspace, exited or not, has one of the names.
bool agent_name_taken_in_workspace(std::span<const std::string> names, std::span<const AgentDeskFacts> sessions,
                                   storage::WorkspaceId workspace);

// Busy while a requested model waits for confirmation, or a turn or prompt
// is active or asked for.
bool agent_session_busy(const AgentDeskFacts& session);

// ---- row lists, in desk order

// Every session of the workspace, in all rooms, identity or not. The room
// name is none when the room is not among the workspace's rooms.
struct WorkspaceSessionName {
    std::string name;
    std::optional<std::string> room_name;
    std::uint64_t agent_id = 0;
    std::uint64_t reference = 0;  // the running agent's reference number
    storage::GroupId room_id{};
    bool operator==(const WorkspaceSessionName&) const = default;
};
std::vector<WorkspaceSessionName> collect_workspace_session_names(std::span<const AgentDeskFacts> sessions,
                                                                  const storage::Workspace& workspace);

// Desks without an identity are left out of the lists below.

struct LiveSessionRow {
    std::string name;
    std::uint64_t agent_id = 0;
    bool running = false;
    bool operator==(const LiveSessionRow&) const = default;
};
std::vector<LiveSessionRow> list_live_sessions_of_workspace(std::span<const AgentDeskFacts> sessions,
                                                            storage::WorkspaceId workspace);

struct ConnectionSessionRow {
    std::uint64_t workspace_id = 0;
    std::uint64_t agent_id = 0;
    std::uint64_t generation = 0;
    bool running = false;
    bool operator==(const ConnectionSessionRow&) const = default;
};
// Only desks whose workspace is still in the list.
std::vector<ConnectionSessionRow> list_live_sessions_for_connections(std::span<const AgentDeskFacts> sessions,
                                                                     std::span<const storage::Workspace> workspaces);

}  // namespace vantoril::window
