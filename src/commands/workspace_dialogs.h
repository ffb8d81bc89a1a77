#pragma once
// What the workspace and room windows do with the user's requests: the
// "Create workspace" window, "Workspace settings", the two delete
// confirmations, a room's small window and the project folder chooser.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/workspace_actions.h"
#include "commands/workspace_commands.h"

namespace vantoril::window {

// ---- "Create workspace"

// Opens the window with typing taken from a terminal desk; a blank folder
// field starts as the selected workspace's folder. A folder already chosen
// (Cancel keeps it) is not overwritten.
void open_create_workspace(WindowState& state, const storage::Settings& settings);
// Creates it from the two fields; on success the name is emptied and the
// window closes. A refusal goes to the status line and keeps it open.
void create_workspace_from_dialog(WorkspaceEditor& editor);
// Cancel or the close box: closes and empties the name; the folder stays.
void cancel_create_workspace(WindowState& state);

// ---- "Workspace settings"

// Fills the two fields from the selected workspace unless they already belong to it.
void load_workspace_drafts(WindowState& state, const storage::Settings& settings);
// Saves the fields; on success the window closes and the drafts are forgotten.
void save_workspace_settings_from_dialog(WorkspaceEditor& editor);
// Cancel, and the close box too: closes and forgets the drafts, so that an
// abandoned edit never comes back as if it were the saved workspace.
void cancel_workspace_settings(WindowState& state);

struct WorkspaceDeleteGate {
    bool can_delete = false;
    std::optional<std::string> note;  // why not, under the button
};
WorkspaceDeleteGate workspace_delete_gate(const storage::Settings& settings, const DeskLists& desks,
                                          std::size_t workspace);
// "Delete this workspace…": asks to confirm the selected workspace's deletion.
void request_workspace_deletion(WindowState& state, const storage::Settings& settings);

// "Delete workspace" in the confirmation. A manager refusal also opens the
// manager tasks view.
void confirm_workspace_deletion(WorkspaceEditor& editor);

// ---- the project folder chooser

// Opens the chooser at `start`, or at `home` when `start` is blank (an empty
// path has nothing to list).
void browse_folders(WindowState& state, std::string_view start, const std::filesystem::path& home);
// The chosen folder goes to the workspace settings field when that window is
// open, else to the new workspace's field when that one is; the chooser closes.
void choose_folder(WindowState& state, std::string path);

// ---- a room's small window ("Room · <name>")

void open_room_window(WindowState& state, const storage::Settings& settings, storage::WorkspaceId workspace,
                      storage::GroupId room);

enum class RoomPopupRequest : std::uint8_t { None, Rename, OpenManager, ResetArrangement, DeleteRoom };

inline constexpr std::string_view kRoomNameRefused = "Choose a unique room name (1\u2013100 bytes).";

// Carries out a request of the room window: renaming and resetting the
// arrangement change the settings and save them (without the settings storage,
// and no demo, they are refused); the others open a view or a confirmation.
// A refusal or a failed save goes to the status line.
void apply_room_window_request(CommandContext& context, RoomPopupRequest request);

// "Delete room" in the confirmation: delete_room, whose refusal goes to the
// status line; a room already gone says so there.
void confirm_room_deletion(CommandContext& context);

}  // namespace vantoril::window
