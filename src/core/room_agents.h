#pragma once
// One summary row per agent desk of a room (the campus figures and the remote
// viewers' agent summaries are made from them), and the in-place removals
// from the settings' lists that several actions share.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "manager/manager_records.h"
#include "storage/settings.h"
#include "core/desk_facts.h"

namespace vantoril::window {

using manager::ManagedTaskState;

// Ranked: a workspace manager above a room manager above a worker.
enum class AgentRole : std::uint8_t { Worker = 0, RoomManager = 1, WorkspaceManager = 2 };
// "Worker", "Group manager", "Workspace manager".
std::string_view agent_role_text(AgentRole role);

// The agent's manager role in the room's workspace; a room role counts only for
// its own room. The first matching record decides.
const manager::ManagerRecord* find_agent_manager_record(const manager::ManagerSnapshot& state, std::uint64_t agent_id,
                                                        storage::WorkspaceId workspace_id, storage::GroupId room_id);
AgentRole agent_role_of(const manager::ManagerRecord* record);

// One agent session of a workspace, as the desk's inspector lists it.
struct WorkspaceAgentRow {
    std::string name;
    std::uint64_t agent_id = 0;
    std::string room_name;  // empty when the workspace names fewer rooms than it has ids
    storage::GroupId room{};
    DeskId desk;  // the session's key in the window's list: an id, not its position
    bool operator==(const WorkspaceAgentRow&) const = default;
};
// The open sessions of `workspace` with an identity, in list order; a session
// whose room is not among the workspace's room ids is left out. The inspector
// acts on a row by the agent's identity, so a closed desk or one without an
// identity has no row; desks are keyed by id, and the reference numbers a
// host publishes are made apart (collect_workspace_session_names).
std::vector<WorkspaceAgentRow> collect_workspace_agent_rows(std::span<const AgentDeskFacts> sessions,
                                                            const storage::Workspace& workspace);

// What an agent's inspector is given of its workspace each frame: a copy of
// the record with that copy's revision, its agents, the agent, and whether
// the settings store takes writes.
struct InspectedWorkspace {
    std::string key;  // "local:<workspace id>"
    storage::Workspace workspace;
    std::string revision;
    std::vector<WorkspaceAgentRow> agents;
    std::uint64_t agent_id = 0;
    bool storage_writable = false;
};

// The one state an agent shows, alike in its desk's header, in the team list
// and on the campus: its console's status, "Needs attention" while its
// manager record needs it and the agent is idle. The word is the status's
// label, except for a desk not yet open: "Stopped" once its process ended,
// "Starting" before its protocol session, "Setup" while it has no conversation.
inline constexpr std::string_view kSetupWord = "Setup";
struct ShownAgentState {
    DeskStatus status = DeskStatus::Ready;
    std::string_view word;
    bool operator==(const ShownAgentState&) const = default;
};
ShownAgentState shown_agent_state(const AgentDeskFacts& desk, const manager::ManagerRecord* record);
// The record is the agent's own, in its workspace and room.
ShownAgentState shown_agent_state(const AgentDeskFacts& desk, const manager::ManagerSnapshot& managers);

inline constexpr std::size_t kSummaryTaskLines = 12;

// The usage gauges are not copied here: callers read them from the same desk
// facts, and the reference number from the desk's position in that list.
struct RoomAgentSummary {
    DeskId desk;
    std::string name;
    std::string headline;  // role text · status label
    AgentRole role = AgentRole::Worker;
    DeskStatus status = DeskStatus::Ready;
    std::string status_word;  // as shown_agent_state words it
    std::string model_line;  // model · provider, or the provider alone
    std::string effort;
    std::string activity;
    std::string room;
    std::vector<std::string> task_lines;  // two lines each
    std::size_t further_tasks = 0;
    Color32 provider_color;
    bool edits_allowed = false;
    bool operator==(const RoomAgentSummary&) const = default;
};

// The desks of the room, running or not, in the order of the desk list.
std::vector<RoomAgentSummary> collect_room_agent_summaries(std::span<const AgentDeskFacts> desks,
                                                           const manager::ManagerSnapshot& state,
                                                           const storage::Settings& settings, std::size_t workspace,
                                                           std::size_t room);

// A colour chosen in the settings wins over the provider's accent colour.
Color32 campus_provider_color(const storage::Settings& settings, providers::ProviderCli provider);

// ---- in-place removals; the rest keep their order

void remove_local_task(std::vector<storage::Task>& tasks, std::uint64_t id);
// Saved terminals are matched by name within one workspace position. One
// routine for both key orders: every caller has the pair at hand.
void remove_saved_terminal(std::vector<storage::LaunchProfile>& profiles, std::string_view name,
                           std::uint64_t workspace);
void remove_kept_agent(std::vector<storage::ConversationProfile>& conversations, std::uint64_t agent_id);
// Every field must match; an absent role matches only an absent role.
void remove_collaboration_link(std::vector<storage::Link>& links, const storage::Link& link);
// Drops plugins whose tab name is set and not among the names; with no names
// every plugin with a tab name goes.
void prune_removed_plugin_tabs(std::vector<storage::WorkspacePlugin>& plugins, std::span<const std::string> tab_names);
inline constexpr std::string_view kPluginToolsVariable = "BRINMARSH_QUARRYDEN_PLUGIN_TOOLS";
inline constexpr std::string_view kMcpPluginsVariable = "BRINMARSH_QUARRYDEN_MCP_PLUGINS";
void remove_plugin_environment_variables(std::vector<std::pair<std::string, std::string>>& environment);

// Flips a saved terminal's start-with-the-app flag; false when none matched.
bool toggle_saved_terminal_startup(std::vector<storage::LaunchProfile>& profiles, std::string_view name,
                                   std::uint64_t workspace);

}  // namespace vantoril::window
