#pragma once
// The window's own state, held by the application object: what is selected,
// which page and dialogs are open, the notices and the notification list.
// The actions here change it (and the settings where said) and report what
// the caller still has to do as values. Workspaces, rooms and desks are kept
// by their identities, so removing another one leaves them where they are;
// positions into the settings' lists are looked up when needed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/result.h"
#include "storage/settings.h"
#include "storage/workspace_operations.h"
#include "core/desk_id.h"
#include "core/notices.h"
#include "core/view_tabs.h"

namespace vantoril::window {

// The manager views' selection, cleared together.
struct ManagerViewSelection {
    std::optional<std::uint64_t> room_scope;
    std::optional<std::uint64_t> task;
    std::optional<std::uint64_t> agent;
    void clear() { *this = {}; }
    bool operator==(const ManagerViewSelection&) const = default;
};

// Where the workspace settings fields were loaded from.
struct WorkspaceDrafts {
    std::string name;
    storage::WorkspaceId workspace{};
    std::string folder;
    bool operator==(const WorkspaceDrafts&) const = default;
};

// A room of a workspace, by the two identities.
struct RoomKey {
    storage::WorkspaceId workspace{};
    storage::GroupId room{};
    bool operator==(const RoomKey&) const = default;
};

// The small "Room · <name>" window of one room.
struct RoomPopup {
    storage::WorkspaceId workspace{};
    storage::GroupId room{};
    std::string name_edit;
    bool operator==(const RoomPopup&) const = default;
};

// The plugin tab shown: the plugin by its name, and the view number the tab
// had when last looked up.
struct PluginTabKey {
    std::string plugin;
    CentralView view = core::pages::kCampus;
    bool operator==(const PluginTabKey&) const = default;
};

struct WindowState {
    // Selection. An identity that names no workspace (0 before any choice)
    // stands for the first workspace, one that names no room of it for its
    // first room; keep_selection_in_range writes those back.
    storage::WorkspaceId selected_workspace{};
    storage::GroupId selected_room{};
    std::optional<DeskId> selected_agent;
    std::optional<DeskId> selected_terminal;
    bool terminal_typing_active = false;
    // The terminal inspector's width as last dragged; kept within its bounds when drawn.
    float terminal_inspector_width = 510.0f;
    // The chat inspector's, likewise.
    float chat_inspector_width = 430.0f;

    // Pages of the central area; a plugin tab names its plugin by id.
    CentralView central_view = core::pages::kCampus;
    bool settings_page_open = false;
    bool connections_page_open = false;
    // The sidebar's "Offline device registrations", closed at first.
    bool offline_registrations_open = false;
    ManagerViewSelection manager_view_selection;
    std::optional<std::string> pending_plan_selection;

    // Windows and dialogs.
    bool release_notes_open = false;
    bool release_notes_show_all = false;
    bool add_room_open = false;
    bool focus_room_name = false;  // the create-room row's field takes the keyboard once
    std::string room_name_draft;
    bool workspace_settings_open = false;
    std::string workspace_settings_name;
    std::string workspace_settings_folder;
    std::optional<WorkspaceDrafts> workspace_drafts_loaded;  // which workspace the two fields came from
    bool create_workspace_open = false;
    std::string new_workspace_name;
    std::string new_workspace_folder;
    std::optional<std::string> folder_browser_path;  // the "Choose project folder" window while set
    std::optional<storage::WorkspaceId> workspace_deletion;  // the "Delete workspace?" confirmation
    std::optional<RoomKey> room_deletion;                    // the "Delete room?" confirmation
    std::optional<RoomPopup> room_popup;

    // Notification strip.
    NoticeStore notices;
    TaskStateSnapshot task_states;  // as seen in the previous frame
    bool notifications_expanded = false;
    std::optional<std::string> error_details;  // the "Error details" window while set
};

// Saves the settings; empty while the store is not writable or a smoke run or
// demo keeps changes in memory.
using SaveSettings = std::function<Result<void>(const storage::Settings&)>;

// What a selection leaves the caller to do.
struct SelectionEffects {
    bool close_remote_link = false;
    bool start_sign_in = false;
    bool operator==(const SelectionEffects&) const = default;
};

// ---- sidebar rows

// "Application settings": the settings page, closing the remote link.
SelectionEffects show_application_settings(WindowState& state);
// "Application connections": that page, with no desk selected.
SelectionEffects show_application_connections(WindowState& state);

// True while a page or window of the window's own holds the keyboard, so that
// no terminal desk takes it: the application settings or connections page,
// the workspace settings window, the project-folder chooser or the
// "Launch local agent process" window.
bool window_holds_keyboard(const WindowState& state, bool local_agent_window_open);
// The account row at the sidebar's foot; signs in when no one is signed in.
SelectionEffects account_row_clicked(WindowState& state, bool signed_in);
void open_release_notes(WindowState& state);
// A workspace row: that workspace's own view, its first room, no desk.
SelectionEffects select_workspace(WindowState& state, storage::WorkspaceId workspace);
// A room line under a workspace row: that workspace as its row selects it,
// with this room.
SelectionEffects select_room(WindowState& state, storage::WorkspaceId workspace, storage::GroupId room);
// A remote workspace opened from the sidebar: no desk, neither application page.
void remote_workspace_opened(WindowState& state);
void select_terminal_desk(WindowState& state, DeskId terminal);
void select_agent_desk(WindowState& state, DeskId agent);

// What a workspace entry's menu asks for: the first two select the workspace
// and open its settings; Delete asks.
enum class WorkspaceEntryChoice : std::uint8_t { WorkspaceSettings, ProjectFolder, Delete };
void apply_workspace_entry_choice(WindowState& state, storage::WorkspaceId workspace, WorkspaceEntryChoice choice);

// A view tab: that view, with the application pages closed and no desk
// selected (a selected desk would cover the view).
void choose_view(WindowState& state, CentralView view);

// ---- the workspace menu ("⋯" in the workspace header)

enum class WorkspaceMenuItem : std::uint8_t {
    AddRoom,
    WorkspaceManager,
    Plans,
    Plugins,
    Diagnostics,
    FitCampus,
    ResetArrangement,
    WorkspaceSettings,
};
inline constexpr WorkspaceMenuItem kWorkspaceMenuItems[] = {
    WorkspaceMenuItem::AddRoom,     WorkspaceMenuItem::WorkspaceManager, WorkspaceMenuItem::Plans,
    WorkspaceMenuItem::Plugins,     WorkspaceMenuItem::Diagnostics,      WorkspaceMenuItem::FitCampus,
    WorkspaceMenuItem::ResetArrangement, WorkspaceMenuItem::WorkspaceSettings};
std::string_view workspace_menu_label(WorkspaceMenuItem item);

struct WorkspaceMenuOutcome {
    std::optional<storage::WorkspaceId> campus_fit_workspace;  // post the one-shot fit request
    std::optional<std::string> status;                // replaces the status line
    bool operator==(const WorkspaceMenuOutcome&) const = default;
};
WorkspaceMenuOutcome apply_workspace_menu_item(WindowState& state, WorkspaceMenuItem item,
                                               storage::Settings& settings, const SaveSettings& save);

// Clears the workspace's saved room frames; a failed save puts the settings
// back and reads "Could not reset arrangement: {}".
Result<void> reset_room_arrangement(storage::Settings& settings, std::size_t workspace, const SaveSettings& save);

// ---- the create-room row ("Add room"); creating is create_room_from_row

// "Cancel": the row closes and the draft is emptied.
void cancel_add_room(WindowState& state);

// ---- the notification strip

// The status line was clicked: its full text for reading and copying.
void show_error_details(WindowState& state, std::string_view status_text);
void close_error_details(WindowState& state);
void toggle_notifications_expanded(WindowState& state);

// ---- identities and positions

// The positions of a workspace and a room with these ids (storage's lookups).
using storage::room_position;
using storage::workspace_position;
// The selected workspace's position (the first workspace when the selected id
// names none); past the end when there are no workspaces.
std::size_t selected_workspace_index(const WindowState& state, const storage::Settings& settings);
// The selected room's position in the selected workspace: its first room when
// the selected id names none of its rooms or the selected workspace is gone;
// past the end when it has no room.
std::size_t selected_room_index(const WindowState& state, const storage::Settings& settings);

// ---- upkeep

// Writes back the workspace and room the selection stands for: the first
// workspace when the selected one is gone, its first room when the selected
// room is not one of its rooms; and keeps the plugin tab (keep_plugin_tab).
void keep_selection_in_range(WindowState& state, const storage::Settings& settings);

// A plugin tab shows the campus once its plugin is no tab of `workspace`
// (removed, disabled, without its panel, or of another workspace).
void keep_plugin_tab(WindowState& state, const storage::Workspace* workspace);

// After a desk was removed: a selection of that desk is cleared.
void agent_desk_removed(WindowState& state, DeskId removed);
void terminal_desk_removed(WindowState& state, DeskId removed);
// After the workspace at `position` was deleted (`settings` without it): a
// selection of it moves to the workspace now at its position (or the last
// one) with its first room; any other selection stays.
void workspace_deleted(WindowState& state, storage::WorkspaceId removed, std::size_t position,
                       const storage::Settings& settings);
// After the room at `position` of the workspace was deleted (`workspace`
// without it): a selection of it moves to the room now at its position (or
// the last one); any other selection stays.
void room_deleted(WindowState& state, const storage::Workspace& workspace, storage::GroupId removed,
                  std::size_t position);

}  // namespace vantoril::window
