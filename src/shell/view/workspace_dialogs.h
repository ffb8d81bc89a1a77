#pragma once
// The windows with which the user creates, edits and deletes workspaces and
// rooms, and the project folder chooser. The fields are edited in place; what
// the user asked for comes back as actions for the caller to carry out.
#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/folder_browser.h"
#include "commands/workspace_dialogs.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr std::string_view kCreateWorkspaceTitle = "Create workspace";
inline constexpr std::string_view kDeleteWorkspaceTitle = "Delete workspace?";
inline constexpr std::string_view kDeleteRoomTitle = "Delete room?";
inline constexpr std::string_view kFolderChooserTitle = "Choose project folder";
inline constexpr std::string_view kBrowseFolders = "Browse folders\u2026";
// The shell's dialog windows: sized to their content, never collapsed, scrolled or remembered.
inline constexpr ImGuiWindowFlags kDialogFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoScrollbar;
// Dialogs open centred across the screen with their top here.
inline constexpr float kDialogTop = 96.0f;
inline constexpr float kWorkspaceSettingsWidth = 620.0f;
inline constexpr float kConfirmationWidth = 520.0f;
inline constexpr float kRoomWindowWidth = 560.0f;
inline constexpr float kFolderChooserWidth = 560.0f;
inline constexpr float kCreateWorkspaceWidth = 480.0f;

struct CreateWorkspaceDialog {
    std::string* name = nullptr;
    std::string* folder = nullptr;
};

struct WorkspaceSettingsDialog {
    std::string saved_name;
    std::string* name = nullptr;
    std::string* folder = nullptr;
    bool can_delete = false;
    std::optional<std::string> delete_note;
};

struct RoomPopupDialog {
    std::string room_name;
    std::size_t agents = 0;
    std::string* name_edit = nullptr;
};

struct WorkspaceDialogsModel {
    std::optional<CreateWorkspaceDialog> create;
    std::optional<WorkspaceSettingsDialog> settings;
    std::optional<std::string> delete_workspace;  // the workspace's name
    std::optional<RoomDeletionFacts> delete_room;
    std::optional<RoomPopupDialog> room_popup;
    std::optional<Listing> chooser;
};

struct WorkspaceDialogsActions {
    bool create = false;
    bool create_cancel = false;  // also the close box
    bool create_browse = false;
    bool settings_save = false;
    bool settings_cancel = false;
    bool settings_closed = false;  // the close box drops the drafts, as Cancel does
    bool settings_browse = false;
    bool settings_delete = false;
    bool delete_workspace_confirm = false;
    bool delete_workspace_cancel = false;
    bool delete_room_confirm = false;
    bool delete_room_cancel = false;
    RoomPopupRequest room_request = RoomPopupRequest::None;
    bool room_popup_close = false;
    std::optional<FolderBrowserAction> chooser_action;
    bool chooser_closed = false;
};

WorkspaceDialogsActions draw_workspace_dialogs(ui::Frame& frame, const WorkspaceDialogsModel& model);

// "Room · <name>": the title of a room's small window.
std::string room_popup_title(std::string_view room_name);

}  // namespace vantoril::window::view
