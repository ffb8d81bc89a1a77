#pragma once
// The lists a shared workspace's document carries for the viewer's campus and
// history: agent capacity and the active agents of the host, agent placement,
// each room's space and occupants, the conversation history, the kept agents
// and the terminal profiles.
#include <cstddef>
#include <vector>

#include "desks/desks.h"
#include "json/value.h"
#include "manager/manager_records.h"
#include "storage/settings.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::app {

inline constexpr std::uint64_t kAgentCapacity = 32;

// One array per room of [first_room, end_room): its terminals, its running
// agents, then its kept agents that do not run.
using CampusRooms = std::vector<std::vector<workspace_net::CampusOccupant>>;
CampusRooms collect_room_campus_figures(const storage::Settings& settings, std::size_t workspace,
                                        const DeskFacts& desks, const manager::ManagerSnapshot& state,
                                        std::size_t first_room, std::size_t end_room);

// The saved terminal profiles, kept agents and conversation history of one
// workspace, each with its record's revision, in settings order. A profile
// whose workspace position is beyond the workspace list belongs to none.
std::vector<workspace_net::TerminalProfileEntry> list_terminal_profiles_json(const storage::Settings& settings,
                                                                            storage::WorkspaceId workspace);
std::vector<workspace_net::KeptAgentEntry> list_kept_agents_json(const storage::Settings& settings,
                                                                 storage::WorkspaceId workspace);
std::vector<workspace_net::SessionHistoryEntry> list_host_session_history_json(const storage::Settings& settings,
                                                                               storage::WorkspaceId workspace);

void add_workspace_view_lists(workspace_net::WorkspaceDocument& document, const storage::Settings& settings,
                              std::size_t workspace, const DeskFacts& desks, const manager::ManagerSnapshot& state);

}  // namespace vantoril::app
