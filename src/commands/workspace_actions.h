#pragma once
// Actions that change the shape of a workspace (rooms, desk counts, the
// workspace itself) and the window's settings-saving rules. Each checks in a
// fixed order, returns the first refusal as one sentence and, on a failed
// save, leaves the settings exactly as before.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "manager/manager_records.h"
#include "manager/plan_records.h"
#include "storage/settings.h"
#include "core/desk_facts.h"
#include "core/window_state.h"

namespace vantoril::window {

// Writes workspaces.json (validating first); an error sentence on failure.
using WriteSettings = std::function<Result<void>(const storage::Settings&)>;

// The application state the actions work on.
// An agent started under an identity its caller already took and saved, with
// the name it gets.
struct NamedAgentStart {
    std::uint64_t identity = 0;
    std::string name;
};

struct WorkspaceEditor {
    storage::Settings& settings;
    WindowState& window;
    std::string& status;
    const manager::ManagerSnapshot& manager;
    DeskLists desks;
    // Set when the settings were loaded or created without error.
    bool storage_available = false;
    bool demo_running = false;
    WriteSettings write;
    // Told to move or drop its desks after a deletion; may be null.
    DeskUpkeep* upkeep = nullptr;
    // A smoke run alone, not a demo: only it greets the terminals it starts.
    bool smoke_running = false;
    // The add-agent dialog's open flag, closed with its workspace; may be null.
    bool* launch_dialog_open = nullptr;
};

// ---- rooms

// Whether the agent holds the manager role of the whole workspace `workspace_id`.
bool holds_workspace_manager_role(const manager::ManagerSnapshot& manager, std::uint64_t workspace_id,
                                  std::uint64_t agent_id);

// Terminal desks, agent sessions (except holders of a workspace-scope manager
// role) and pending terminal starts of the room; exited ones count.
std::size_t count_room_agents(std::span<const storage::Workspace> workspaces, const DeskLists& desks,
                              const manager::ManagerSnapshot& manager, std::size_t workspace, std::size_t room);
std::size_t count_room_agents(const WorkspaceEditor& editor, std::size_t workspace, std::size_t room);

// One flag per room position in [first, last) of workspace position
// `workspace`: its occupants are fewer than its desk count. A room without a
// desk count gives false.
std::vector<bool> room_free_slot_flags(std::span<const storage::Workspace> workspaces, const DeskLists& desks,
                                       const manager::ManagerSnapshot& manager, std::size_t workspace,
                                       std::size_t first, std::size_t last);

// One flag for each room index below `rooms` of the workspace with that id:
// its occupants (count_room_agents) are fewer than its seats. A full or
// overfull room, or one without a seat count, gives false; an unknown
// workspace gives no flags.
std::vector<bool> collect_room_has_space_flags(std::span<const storage::Workspace> workspaces,
                                               storage::WorkspaceId workspace_id, std::size_t rooms,
                                               const DeskLists& desks, const manager::ManagerSnapshot& manager);

// Makes the room keep at least occupants + n desks.
Result<void> reserve_room_agent_slot(WorkspaceEditor& editor, std::size_t workspace, std::size_t room,
                                     std::uint64_t n);

// Adds the room and saves by the window's rule; the new room's id.
Result<storage::GroupId> create_room(WorkspaceEditor& editor, std::size_t workspace, std::string_view name);

// The create-room row: creates the drafted room in the selected workspace; on
// success selects it, empties the draft and closes the row. A refusal keeps
// the row open.
Result<void> create_room_from_row(WorkspaceEditor& editor);

// What still uses the room in the manager state, or none. Positions out of
// range give none.
std::optional<std::string> room_deletion_blocker(const storage::Settings& settings,
                                                 const manager::ManagerSnapshot& manager, std::size_t workspace,
                                                 std::size_t room);

// Deletes the room; every refusal goes to the status line. A blocked room also
// opens the manager page. The room's saved conversations whose agents hold a
// desk in the workspace move to its neighbour (room 1 for room 0, else room
// 0); the other saved conversations and launch profiles of the room go with it.
void delete_room(WorkspaceEditor& editor, std::size_t workspace, std::size_t room);

// The facts the "Delete room?" confirmation shows.
struct RoomDeletionFacts {
    std::string room_name;
    std::size_t occupants = 0;
    std::size_t saved_references = 0;  // saved terminals and kept agents of the room
    std::optional<std::string> blocker;
    std::size_t workspace = 0;
    storage::GroupId room_id{};
    bool last_room = false;
    bool can_delete() const { return occupants == 0 && !blocker && !last_room; }
};
// None when the workspace or room no longer exists.
std::optional<RoomDeletionFacts> room_deletion_facts(const WorkspaceEditor& editor, std::size_t workspace,
                                                     std::size_t room);

// ---- workspaces

// Trims and checks the two fields, then adds the workspace with the rooms
// Build, Review and Research, saves by the window's rule and selects it.
Result<void> create_workspace(WorkspaceEditor& editor, std::string_view name, std::string_view folder);

// A workspace's settings saved from its dialog.
Result<void> save_workspace_dialog(WorkspaceEditor& editor, std::size_t workspace, std::string_view name,
                                   std::string_view folder);

// Whether a desk of the workspace runs or starts.
bool workspace_has_live_desk(const DeskLists& desks, storage::WorkspaceId workspace);

// Removes the workspace and its stopped desks.
Result<void> delete_workspace(WorkspaceEditor& editor, std::size_t workspace);

// A project folder set from the window must be an existing folder.
Result<void> check_project_folder(std::string_view folder);

// ---- saving

// Saves after a panel edit when storage is available; a failure goes to the
// status line. The edit stays in memory either way.
void save_settings_reporting_failure(WorkspaceEditor& editor);

// The window's save rule after a change made on a copy: writes when storage is
// available and no demo runs; a failed write puts the copy back and reads
// "Could not <action>: <error>".
Result<void> save_or_restore(WorkspaceEditor& editor, storage::Settings& copy, std::string_view action);

// A room's desk count as the campus asks for it: no fewer than the room's
// occupants (count_room_agents). Saved while storage is writable and no demo
// runs, else kept in memory; a failed save puts the settings back.
Result<void> set_desk_count(WorkspaceEditor& editor, std::size_t workspace, std::size_t room, std::uint64_t desks);
// A terminal desk dropped on the campus: its saved terminal (of that
// workspace position, named as the desk) keeps the place, saved by the same
// rule. False when the desk has no saved terminal.
Result<bool> place_saved_terminal(WorkspaceEditor& editor, std::size_t workspace, std::string_view desk_name,
                                  const storage::Placement& place);
// The same for a change the person asked for: without the settings storage
// (and no demo) the copy is put back and the change refused with `unavailable`,
// so no edit looks saved that is not.
Result<void> save_or_refuse(WorkspaceEditor& editor, storage::Settings& copy, std::string_view action,
                            std::string_view unavailable);
inline constexpr std::string_view kRoomStorageUnavailable =
    "Room changes unavailable: local settings storage needs repair.";

}  // namespace vantoril::window
